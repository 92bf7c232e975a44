// The server's one thread: an epoll loop over the listeners, the connections, the doors'
// standard errors and a signalfd, which brings the doors' ends and the stop as readable bytes.
// Nothing wakes it while nothing happens. The stop: no more accepting, SIGTERM to each door,
// SIGKILL to what is left after a while.
#pragma once

#include <signal.h>

#include <string>

#include "platform/result.h"
#include "platform/unique_fd.h"
#include "server/connections.h"
#include "server/deadlines.h"
#include "server/door_children.h"
#include "server/listeners.h"
#include "server/options.h"
#include "server/poller.h"

namespace dankmire::server {

class ServerLoop {
 public:
  // `door`: the program, as FindDoor found it; `listeners`: bound already.
  ServerLoop(ServerOptions options, std::string door, Listeners listeners);
  // Its parts hold on to its options and to each other.
  ServerLoop(const ServerLoop&) = delete;
  ServerLoop& operator=(const ServerLoop&) = delete;

  // Everything the loop watches made and put on it: the doors' /dev/null, the spare
  // descriptor, the epoll set, the signals, the listeners.
  Status Open();
  // Until the stop has ended every door; the exit status.
  int Serve();

 private:
  Status WatchSignals();
  int Timeout() const;
  void OnEvent(const epoll_event& event);
  void OnSignals();
  void RunTimers();
  void Stop();
  void KillDoors();

  ServerOptions options_;
  DoorChildren doors_;
  Listeners listeners_;
  Poller poller_;
  Connections connections_;
  UniqueFd signals_;

  bool stopping_ = false;
  Millis stop_deadline_ = 0;
  Millis kill_deadline_ = 0;
};

}  // namespace dankmire::server
