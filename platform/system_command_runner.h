// The real command interpreter: the sysop's shell, the built-in type, and other programs, each
// on the local terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/linux_line.h"
#include "platform/place_rules.h"
#include "platform/signals.h"

namespace dankmire {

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
  // shell_rule says where the shell may run; without one it may not run at all.
  SystemCommandRunner(Console& console, const LinuxLine& line, const Signals& signals,
                      const ShellRule* shell_rule = nullptr)
      : console_(console), line_(line), signals_(signals), shell_rule_(shell_rule) {}
  void RunCommand(std::string_view command_line) override;
  std::string ShellRefusal() const override;

 private:
  void TypeFile(const std::string& name);
  // Starts the program on the local terminal and waits for it; false when it could not start.
  bool RunChild(const std::string& path, const std::vector<std::string>& words);
  void WaitForChild(int pid);
  Console& console_;
  const LinuxLine& line_;
  const Signals& signals_;
  const ShellRule* shell_rule_;
};

}  // namespace dankmire
