// dankmire-server run as a sysop runs it, for the end-to-end tests and the benchmarks: in a
// game directory of the test's, listening on loopback ports it picks itself, and never as
// root (run as root, it becomes nobody, with its programs copied where nobody can reach).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pty_harness.h"

namespace dankmire::e2e {

// Why the server cannot be run here; empty when it can.
std::string ServerUnavailable();
// The directory the server and the door are run from, side by side, so the server finds its
// door as an installed one does.
std::string ServerProgramDir();
// The user the server is told to become: "nobody" when the tests run as root, else none.
std::string ServerUser();

class ServerRun {
 public:
  // Starts the server in `dir` with `args` after --telnet and --rlogin on 127.0.0.1:0 (unless
  // `listen` is false, for tests of what the server refuses at its start). As root the game
  // directory is first given to the user the server becomes.
  // `open_files` above 0 is the server's descriptor limit, as `ulimit -n` sets it.
  ServerRun(const GameDir& dir, std::vector<std::string> args, bool listen = true,
            std::map<std::string, std::string> env = {}, int open_files = 0);

  DoorProcess& process() { return *process_; }
  // Waits until the server serves (true), or has ended, or the time is up.
  bool WaitReady(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  int telnet_port() const { return telnet_port_; }
  int rlogin_port() const { return rlogin_port_; }

  const std::string& log() { return process_->stderr_text(); }
  // How many lines of the log hold `text`.
  int LogLines(const std::string& text);
  // Waits until `count` lines of the log hold `text`.
  bool WaitLog(const std::string& text, std::chrono::milliseconds timeout, int count = 1);
  // The doors' process ids, from the log's "door started" lines, in order.
  std::vector<pid_t> DoorPids();
  // The node each door started on, in order.
  std::vector<int> DoorNodes();

 private:
  std::unique_ptr<DoorProcess> process_;
  int telnet_port_ = 0;
  int rlogin_port_ = 0;
};

}  // namespace dankmire::e2e
