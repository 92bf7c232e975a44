// The one place that changes terminal settings. Every terminal put into raw mode is recorded
// here with its settings from before, and put back on every way out: a normal end, DoorExit's
// unwinding, a signal, a crash.
#pragma once

namespace dankmire {

enum class RawKind {
  kLine,     // the caller's line: 8-bit clean, no echo, no translation, no signal keys
  kConsole,  // the sysop's terminal: the same, output processing kept off too
};

// Raw mode for one descriptor for the guard's lifetime. Does nothing when fd is not a terminal.
class RawMode {
 public:
  RawMode(int fd, RawKind kind);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // Puts the recorded settings back now (before a child gets the terminal, say).
  void Restore();
  // Enters raw mode again after Restore.
  void Reenter();
  bool active() const { return active_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  RawKind kind_;
  int slot_ = -1;
  bool active_ = false;
};

// Restores every terminal still in raw mode. Async-signal-safe: only tcsetattr.
void RestoreAllTerminals();

}  // namespace dankmire
