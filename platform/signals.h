// What the process has been told by signals: SIGHUP is a lost carrier, SIGTERM ends the call as
// the sysop's F8 does.
#pragma once

namespace dankmire {

class Signals {
 public:
  virtual ~Signals() = default;
  virtual bool HangupSeen() const = 0;
  virtual bool TerminateSeen() const = 0;
};

}  // namespace dankmire
