// The doors as the server's children: the pool of nodes, each call's start (its DOOR32.SYS, a
// pipe for the door's standard error, the process), the ended ones collected with their nodes
// given back, and the signals of the stop.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/charset.h"
#include "platform/result.h"
#include "platform/unique_fd.h"
#include "server/options.h"

namespace dankmire::server {

// What a door is started with for one connection.
struct DoorCall {
  std::uint64_t id = 0;  // the connection's
  int socket_fd = -1;
  std::string name;  // CP437
  long baud = 0;
  std::string telnet_setting;  // DANKMIRE_TELNET
  Charset charset = Charset::kCp437;
};

struct StartedDoor {
  int node = 0;
  pid_t pid = -1;
  UniqueFd log;  // the read end of the door's standard error, non-blocking
};

class DoorChildren {
 public:
  // `door`: the program, as FindDoor found it.
  DoorChildren(const ServerOptions& options, std::string door);

  // /dev/null, the doors' standard input and output.
  Status Open();
  // The signal mask each door starts with.
  void SetMask(const sigset_t& mask) { mask_ = mask; }

  // The door of a call on a free node. Missing when every node is busy; failed with the reason
  // when it cannot start.
  Result<StartedDoor> Start(const DoorCall& call);
  // Every child that has ended collected; `ended` gets the connection and the wait status of
  // each of them that was a door.
  void Reap(const std::function<void(std::uint64_t id, int status)>& ended);
  // The node of a door that has ended given back, and whatever it started ended too.
  void Release(int node, pid_t pid);

  const std::string& door() const { return door_; }
  std::size_t running() const { return doors_.size(); }
  // The stop: SIGTERM to each door, which ends its call; then SIGKILL to what is left.
  void TerminateAll() const;
  void KillAll() const;

 private:
  const ServerOptions& options_;
  std::string door_;
  UniqueFd null_;
  sigset_t mask_{};
  std::unordered_map<pid_t, std::uint64_t> doors_;
  std::vector<std::uint64_t> nodes_;  // index: node; 0 when free
};

}  // namespace dankmire::server
