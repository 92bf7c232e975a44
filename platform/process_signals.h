// The signal handling of a Linux process.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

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

  // A crash adds a line to the call log at `log_path` before it dies: the local time, then
  // `words` (" node 1 -: crashed: "), then the signal's name. Everything but the time is made
  // here, beforehand, as a crash handler may make only async-signal-safe calls; the time is
  // the clock's then, shifted by the UTC offset of now (it cannot ask for the time zone).
  // Only this process writes it, not a child forked from it.
  void SetCrashLog(const std::string& log_path, std::string_view words);
  // The words again, once the call knows its caller.
  void SetCrashLogWords(std::string_view words) override;
};

// The file a crash removes on its way out, the door's watch socket, which would otherwise stay
// behind for watchers to find; one at a time. Forgotten again by ForgetOnCrash (the same path).
void RemoveOnCrash(const std::string& path);
void ForgetOnCrash(const std::string& path);

// `local_seconds` (seconds since 1970 in local time) as the call log writes a time,
// "2026-12-25 18:30:00", into `out`, which holds 20 bytes with the NUL. Arithmetic only, so a
// crash handler may use it.
void FormatLogTime(std::int64_t local_seconds, char* out);

}  // namespace dankmire
