// What the process has been told by signals: SIGHUP is a lost carrier, SIGTERM (and any other
// signal that would end the process) ends the call as the sysop's F8 does.
#pragma once

#include <string>

namespace dankmire {

class Signals {
 public:
  virtual ~Signals() = default;
  virtual bool HangupSeen() const = 0;
  virtual bool TerminateSeen() const = 0;
  // The name of the first signal that asked for the end ("SIGTERM", "SIGUSR1"); empty when
  // none did.
  virtual std::string TerminateName() const { return TerminateSeen() ? "SIGTERM" : ""; }
};

}  // namespace dankmire
