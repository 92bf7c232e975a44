// The one place that changes terminal settings and descriptors' blocking mode. Every terminal
// put into raw mode is recorded here with its settings from before, and put back on every way
// out: a normal end, DoorExit's unwinding, a signal, a crash.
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
  int fd() const { return fd_; }

 private:
  int fd_;
  RawKind kind_;
  int slot_ = -1;
  bool active_ = false;
};

enum class Blocking { kBlocking, kNonBlocking };

// O_NONBLOCK on or off for one descriptor for the guard's lifetime; its file status flags from
// before are put back at the end, for stdin and stdout are shared with whoever started the door.
// Does nothing when fd is not open. Two guards on descriptors that share an open file (stdin
// and stdout on one terminal) must end in the opposite order of their start.
class BlockingMode {
 public:
  BlockingMode(int fd, Blocking blocking);
  ~BlockingMode();
  BlockingMode(const BlockingMode&) = delete;
  BlockingMode& operator=(const BlockingMode&) = delete;

  // Puts the flags from before back now.
  void Restore();
  // Records the flags again and changes them after Restore.
  void Reenter();

 private:
  int fd_;
  Blocking blocking_;
  int before_ = -1;
  bool active_ = false;
};

// Restores every terminal still in raw mode. Async-signal-safe: only tcsetattr.
void RestoreAllTerminals();

}  // namespace dankmire
