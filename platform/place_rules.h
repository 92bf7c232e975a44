// The two questions the local console and the command runner ask about where the call is. The
// call's places (platform/call_places.h) answer both; tests answer with rules of their own.
#pragma once

#include <string>

namespace dankmire {

// Whether stderr is a place of its own just now: neither the console's terminal (a message
// shown there need not be written again) nor the caller's line. Where the caller is becomes
// known during the start, so it is asked each time.
class StderrRule {
 public:
  virtual ~StderrRule() = default;
  virtual bool StderrIsFree() const = 0;
};

// Where F5's shell may open: empty when it may here, else the one line that says why not.
class ShellRule {
 public:
  virtual ~ShellRule() = default;
  virtual std::string ShellRefusal() const = 0;
};

}  // namespace dankmire
