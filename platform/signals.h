// What the process has been told by signals: SIGHUP is a lost carrier, SIGTERM (and any other
// signal that would end the process) ends the call as the sysop's F8 does. And the guard on the
// break keys, which the door sets itself.
#pragma once

#include <string>
#include <string_view>

namespace dankmire {

class Signals {
 public:
  virtual ~Signals() = default;
  virtual bool HangupSeen() const = 0;
  virtual bool TerminateSeen() const = 0;
  // The name of the first signal that asked for the end ("SIGTERM", "SIGUSR1"); empty when
  // none did.
  virtual std::string TerminateName() const { return TerminateSeen() ? "SIGTERM" : ""; }
  // The break keys, Ctrl-C and Ctrl-\. The first call of either remembers what they did then;
  // IgnoreBreakKeys makes both do nothing, RestoreBreakKeys puts back what was remembered.
  virtual void IgnoreBreakKeys() = 0;
  virtual void RestoreBreakKeys() = 0;
  // The call log line's words a crash would write between its time and the signal's name
  // (" node 1 Bud: crashed: "); given beforehand, since a crash handler cannot make them.
  virtual void SetCrashLogWords(std::string_view) {}
};

}  // namespace dankmire
