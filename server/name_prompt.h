// --ask-name: the one line a telnet caller types as a handle before the door starts. Printable
// ASCII only, at most kMaxCallerName characters; Backspace takes the last one back, Enter on a
// name ends it, Enter on nothing asks again.
#pragma once

#include <string>
#include <string_view>

#include "server/caller_name.h"

namespace dankmire::server {

class NamePrompt {
 public:
  static constexpr std::string_view kPrompt = "\r\nYour name (up to 30 characters): ";
  static_assert(kMaxCallerName == 30, "the prompt says how long a name may be");

  // Takes the caller's keys; what they show goes to `echo` when the server echoes (else the
  // client shows them itself). True once the name is done; later keys are not taken.
  bool Feed(std::string_view keys, bool echoing, std::string& echo);
  bool done() const { return done_; }
  // The name, blanks at both ends removed.
  std::string name() const;

 private:
  std::string typed_;
  bool done_ = false;
};

}  // namespace dankmire::server
