// dankmire-server: the door served to callers over telnet and rlogin with no BBS in between.
// One thread and one epoll loop: every socket is non-blocking, every handshake has a deadline
// and a bounded buffer, the doors' ends come in through a signalfd, and nothing wakes the loop
// while nothing happens.
#pragma once

#include <string>
#include <vector>

namespace dankmire::server {

// The whole program: args without the program name; the exit status (0 after SIGTERM or
// SIGINT, 1 when it cannot start, 2 for a command line it does not understand).
int RunServer(const std::vector<std::string>& args);

}  // namespace dankmire::server
