// The real clock, signals, wait, speaker and command interpreter of a Linux process.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/linux_line.h"
#include "platform/serial_port.h"
#include "platform/signals.h"
#include "platform/watch_hooks.h"

namespace dankmire {

class SystemClock : public Clock {
 public:
  double Now() override;
  std::chrono::nanoseconds Monotonic() override;
};

// The process's signal handling. There is one per process: the handlers reach it through a
// global, so a second instance shares the first one's state.
class ProcessSignals : public Signals {
 public:
  // SIGHUP, SIGTERM and every other signal that would end the process are recorded and wake a
  // wait; Ctrl-C, Ctrl-\, SIGPIPE, SIGXFSZ and the background-terminal stops are ignored; a
  // crash restores the terminals before it dies.
  void Install();
  bool HangupSeen() const override;
  bool TerminateSeen() const override;
  std::string TerminateName() const override;
  // Becomes readable when a recorded signal arrives; -1 before Install.
  int WakeFd() const;
  void DrainWake();
};

// The Ctrl-Break guard. The first call of RecordBreakHandlers remembers what SIGINT and SIGQUIT
// did; RestoreBreakHandlers puts that back; IgnoreBreakKeys makes both keys do nothing.
void RecordBreakHandlers();
void RestoreBreakHandlers();
void IgnoreBreakKeys();

// Blocks in one poll() on the line, the keyboard and the signal wake-up.
class PollWaiter : public Waiter {
 public:
  PollWaiter(SerialPort& line, Keyboard& keyboard, int wake_fd)
      : line_(line), keyboard_(keyboard), wake_fd_(wake_fd) {}
  void WaitForInput(double max_seconds) override;
  void Sleep(double seconds) override;
  // One more thing for WaitForInput to wait on and serve (the watchers). Not owned.
  void SetSource(WaitSource* source) { source_ = source; }

 private:
  void DrainWake();
  SerialPort& line_;
  Keyboard& keyboard_;
  int wake_fd_;
  WaitSource* source_ = nullptr;
  std::vector<pollfd> fds_;
};

// The PC speaker's tone is the local terminal's bell; the door never waits for it.
class ConsoleSpeaker : public Speaker {
 public:
  explicit ConsoleSpeaker(Console& console) : console_(console) {}
  void Tone(int hertz, double seconds) override;

 private:
  Console& console_;
};

// How a command line is split: the built-in type, an interactive shell, or a program with its
// arguments. Exposed for tests.
struct ParsedCommand {
  enum Kind { kShell, kType, kProgram };
  Kind kind = kShell;
  std::string file;                // kType: the file name as given
  std::vector<std::string> words;  // kProgram: the program's name, then its arguments
};
ParsedCommand ParseCommand(std::string_view command_line);

// The Linux path of the program a DOS-style name stands for: the current directory first
// (exact, else case-insensitively, bare or with .exe, .com or .bat), then PATH for a bare name.
// Empty when nothing executable fits.
std::string FindProgram(std::string_view name);

class SystemCommandRunner : public CommandRunner {
 public:
  SystemCommandRunner(Console& console, const LinuxLine& line, const Signals& signals)
      : console_(console), line_(line), signals_(signals) {}
  void RunCommand(std::string_view command_line) override;
  std::string ShellRefusal() const override;
  // Where the shell may run; without a rule it may not run at all.
  void SetShellRule(std::function<std::string()> rule) { shell_rule_ = std::move(rule); }

 private:
  void TypeFile(const std::string& name);
  // Starts the program on the local terminal and waits for it; false when it could not start.
  bool RunChild(const std::string& path, const std::vector<std::string>& words);
  void WaitForChild(int pid);
  Console& console_;
  const LinuxLine& line_;
  const Signals& signals_;
  std::function<std::string()> shell_rule_;
};

}  // namespace dankmire
