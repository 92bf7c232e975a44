// The local keyboard and the watchers' sysop keys as one keyboard; a local key goes first.
#pragma once

#include <string>
#include <utility>

#include "platform/keyboard.h"
#include "platform/watch_server.h"

namespace dankmire {

class WatchKeyboard : public Keyboard {
 public:
  // server nullptr: the node is not offered, and this is the local keyboard alone. Both must
  // outlive the keyboard.
  WatchKeyboard(Keyboard& local, WatchServer* server) : local_(local), server_(server) {}

  std::string Poll() override;
  int Peek() override;
  int WaitFd() const override { return local_.WaitFd(); }
  void Polled(short revents) override { local_.Polled(revents); }
  double PendingTimeout() override { return local_.PendingTimeout(); }
  bool LastKeyFromWatcher() const override { return from_watcher_; }

 private:
  Keyboard& local_;
  WatchServer* server_;
  bool from_watcher_ = false;
  bool peeked_watcher_ = false;  // the last Peek showed a watcher's key, not yet taken
};

}  // namespace dankmire
