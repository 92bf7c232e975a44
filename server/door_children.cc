/*
 * Starts and ends door processes and keeps two tables: nodes_ tells which connection holds a node,
 * doors_ which connection a process belongs to. Start fills both, Reap clears the process entry
 * and reports to its callback, and Release frees the node, which stays taken until then.
 */
#include "server/door_children.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/system_error.h"
#include "server/door_launch.h"
#include "server/node_setup.h"
#include "server/system_failure.h"

extern char** environ;

namespace dankmire::server {
namespace {

struct LogPipe {
  UniqueFd read;  // the server's, non-blocking
  UniqueFd write;
};

Result<LogPipe> OpenLogPipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return SystemFailure("no pipe for the door's messages");
  LogPipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
  // Only the server's end is non-blocking; the door's writes behave as on an ordinary pipe.
  fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK);
  return pipe;
}

}  // namespace

DoorChildren::DoorChildren(const ServerOptions& options, std::string door)
    : options_(options),
      door_(std::move(door)),
      nodes_(static_cast<std::size_t>(options.nodes) + 1, 0) {}

Status DoorChildren::Open() {
  null_.reset(open("/dev/null", O_RDWR | O_CLOEXEC));
  return null_ ? Status::Done() : LastErrnoStatus();
}

Result<StartedDoor> DoorChildren::Start(const DoorCall& call) {
  // Index 0 is unused: with 4 nodes the vector has 5 entries, and the lowest free one of 1 to 4 is
  // taken.
  const auto free = std::find(nodes_.begin() + 1, nodes_.end(), 0);
  if (free == nodes_.end()) {
    return Status::Missing("all " + std::to_string(options_.nodes) + " nodes are busy");
  }
  const int node = static_cast<int>(free - nodes_.begin());
  const Status written = WriteDropFile(
      options_.drop_dir, node, Door32Sys(Door32Call{node, call.name, call.baud, options_.minutes}));
  if (!written.ok()) return written;
  Result<LogPipe> pipe = OpenLogPipe();
  if (!pipe.ok()) return pipe.status();
  DoorCommand command;
  command.binary = door_;
  command.node = node;
  command.socket_fd = call.socket_fd;
  command.stderr_fd = pipe->write.get();
  command.null_fd = null_.get();
  command.environment = DoorEnvironment(environ, call.telnet_setting, call.charset);
  const Result<pid_t> pid = StartDoor(command, mask_);
  // Only a failed fork shows here. A program that cannot be executed exits with status 127 and
  // comes back through Reap.
  if (!pid.ok()) {
    RemoveDropFile(options_.drop_dir, node);
    return Status::Failed("cannot start the door: " + pid.status().reason());
  }
  nodes_[static_cast<std::size_t>(node)] = call.id;
  doors_[*pid] = call.id;
  // The server's copy of the write end closes on return, so the pipe can reach its end once the
  // door's side is closed.
  return StartedDoor{node, *pid, std::move(pipe->read)};
}

void DoorChildren::Reap(const std::function<void(std::uint64_t id, int status)>& ended) {
  int status = 0;
  for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
    const auto found = doors_.find(pid);
    if (found == doors_.end()) continue;
    const std::uint64_t id = found->second;
    // Erased before the callback, so TerminateAll and KillAll no longer signal a collected pid.
    doors_.erase(found);
    ended(id, status);
  }
}

void DoorChildren::Release(int node, pid_t pid) {
  RemoveDropFile(options_.drop_dir, node);
  nodes_[static_cast<std::size_t>(node)] = 0;
  // Whatever the door started still has its group: none of it may outlive the call.
  kill(-pid, SIGKILL);
}

void DoorChildren::TerminateAll() const {
  for (const auto& [pid, id] : doors_) kill(pid, SIGTERM);
}

void DoorChildren::KillAll() const {
  for (const auto& [pid, id] : doors_) {
    kill(-pid, SIGKILL);
    // A child that has not yet reached setsid has no group of its own, so it is also killed by
    // pid.
    kill(pid, SIGKILL);
  }
}

}  // namespace dankmire::server
