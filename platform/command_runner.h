// The command interpreter: the sysop's shell, the built-in type, and other programs.
#pragma once

#include <string_view>

namespace dankmire {

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Empty: an interactive shell on the local terminal. "type FILE": the file to the local
  // console. Otherwise a program found DOS-style and started without a shell. Returns when
  // it has ended; its result is not looked at.
  virtual void RunCommand(std::string_view command_line) = 0;
};

}  // namespace dankmire
