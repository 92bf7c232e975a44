// The command interpreter: the sysop's shell, the built-in type, and other programs.
#pragma once

#include <string>
#include <string_view>

namespace dankmire {

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Empty: an interactive shell on the local terminal. "type FILE": the file to the local
  // console. Otherwise a program found DOS-style and started without a shell. Returns when
  // it has ended; its result is not looked at.
  virtual void RunCommand(std::string_view command_line) = 0;
  // Empty when the interactive shell may run; otherwise one line for the sysop saying why not
  // and how to allow it. The shell runs as the door's user, so it opens only where the sysop
  // is known to be at the terminal.
  virtual std::string ShellRefusal() const { return {}; }
};

}  // namespace dankmire
