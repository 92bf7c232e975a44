// The signal handling of a Linux process.
#pragma once

#include <csignal>
#include <string>

#include "platform/signals.h"

namespace dankmire {

// Signals Install ignores: Ctrl-C, Ctrl-\, a vanished reader and a door started in the
// background must not stop it; a write over the file size limit fails with EFBIG instead, and
// takes its failure path. A child the door starts gets them back at their defaults.
inline constexpr int kIgnoredSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTTOU, SIGTTIN, SIGXFSZ};

// The process's signal handling. There is one per process: the handlers reach it through a
// global, so a second instance shares the first one's state.
class ProcessSignals : public Signals {
 public:
  // SIGHUP, SIGTERM and every other signal that would end the process are recorded and wake a
  // wait; SIGWINCH only wakes it; the signals above are ignored; a crash restores the
  // terminals before it dies.
  void Install();
  bool HangupSeen() const override;
  bool TerminateSeen() const override;
  std::string TerminateName() const override;
  void IgnoreBreakKeys() override;
  void RestoreBreakKeys() override;
  // Becomes readable when a recorded signal arrives; -1 before Install.
  int WakeFd() const;
  void DrainWake();
};

}  // namespace dankmire
