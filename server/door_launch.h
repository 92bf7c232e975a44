// Starting the door for one call: `dankmire N` in the game directory, in a session of its own,
// with the caller's socket as the descriptor DOOR32.SYS names and nothing else of the
// server's open.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/charset.h"
#include "platform/result.h"

namespace dankmire::server {

// The door's environment: the server's own, less what would give every door the same line or
// console, plus what this call's socket speaks and the caller's character set.
std::vector<std::string> DoorEnvironment(char* const* server_environment,
                                         std::string_view telnet_setting, Charset charset);

struct DoorCommand {
  std::string binary;  // a path that does not depend on the current directory
  int node = 0;
  int socket_fd = -1;  // the caller, given to the door as kDoorSocketFd
  int stderr_fd = -1;  // the door's standard error
  int null_fd = -1;    // /dev/null, its standard input and output
  std::vector<std::string> environment;
};

// The door's process id, or the system's reason it could not start. `mask` is the signal mask
// the door starts with; SIGHUP and SIGPIPE start with their default actions, whatever the
// server does with them.
Result<pid_t> StartDoor(const DoorCommand& command, const sigset_t& mask);

// The door to run: `given` when not empty, else `dankmire` in the directory of this program,
// else on PATH. Made absolute, so a later change of directory keeps it; failed, saying what to
// do, when there is none that can be run.
Result<std::string> FindDoor(std::string_view given);

}  // namespace dankmire::server
