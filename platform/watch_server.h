// The door's side of dankmire-watch: the local screen offered on a Unix socket for the call's
// life, to any number of watchers of the door's own user (or root), and the sysop keys they
// send. It lives inside the door's one wait and never makes the call wait: every send is
// non-blocking, a watcher gets only the newest screen, and one that stops taking them is
// dropped.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sysop_report.h"
#include "platform/unique_fd.h"
#include "platform/watch_hooks.h"
#include "platform/watch_protocol.h"

namespace dankmire {

class WatchServer : public WaitSource, public ScreenSink {
 public:
  // Watchers at once; one more is turned away.
  static constexpr std::size_t kMaxWatchers = 8;
  // Screens published while a watcher took not a byte; then it is dropped.
  static constexpr int kMaxStalledScreens = 64;
  // Sysop keys kept waiting for the door; more are dropped.
  static constexpr std::size_t kMaxKeys = 64;

  using StatusSource = std::function<watch::Status()>;

  // Offers node's screen (node 0: local mode) in directory dir, creating it with mode 0700. A
  // stale socket of a door that is gone is replaced. nullptr when it cannot be offered (the
  // directory is unusable, or another door that is running holds the node): a line to report
  // (without one, stderr) says why, and the call goes on without it.
  static std::unique_ptr<WatchServer> Offer(const std::string& dir, int node,
                                            SysopReport* report = nullptr);
  // Closes the watchers and removes the socket.
  ~WatchServer() override;
  WatchServer(const WatchServer&) = delete;
  WatchServer& operator=(const WatchServer&) = delete;

  // Where a new watcher's hello takes the caller's data from.
  void SetStatusSource(StatusSource source) { status_ = std::move(source); }

  bool Watched() const override { return !watchers_.empty(); }
  void Publish(const Screen& screen) override;
  void SetScreenSource(ScreenSource source) override { screen_source_ = std::move(source); }
  void AddPollFds(std::vector<pollfd>& fds) override;
  void Serve(const pollfd* fds, std::size_t count) override;

  // Sysop keys from watchers, oldest first, as scan codes; 0 when none waits.
  int PeekKey() const { return keys_.empty() ? 0 : keys_.front(); }
  int TakeKey();

  std::size_t watchers() const { return watchers_.size(); }
  const std::string& socket_path() const { return socket_path_; }

 private:
  struct Watcher {
    UniqueFd fd;
    std::string out;  // bytes of frames started, not yet sent
    std::size_t sent = 0;
    bool screen_due = false;      // the newest screen has not been queued yet
    bool waits_for_room = false;  // the wait was last given it with POLLOUT
    int stalled = 0;
    watch::FrameReader in;
  };

  WatchServer(int node, UniqueFd listen_fd, UniqueFd lock_fd, std::string socket_path);
  void Accept();
  // Sends what the socket takes now; false when the watcher is to be dropped.
  bool Pump(Watcher& watcher);
  bool Receive(Watcher& watcher);
  void Drop(std::size_t index);
  // Whether a watcher has bytes to send that the socket did not take.
  static bool Pending(const Watcher& watcher);
  // Tells the wait when a watcher now needs room to send, or no longer does.
  void NoteWaits();

  int node_;
  UniqueFd listen_fd_;
  UniqueFd lock_fd_;  // held for the call: a second door on the node finds it taken
  std::string socket_path_;
  StatusSource status_;
  ScreenSource screen_source_;
  Screen screen_;
  std::string screen_frame_;  // screen_ encoded, once there is a watcher to send it to
  bool frame_current_ = false;
  std::vector<std::unique_ptr<Watcher>> watchers_;
  std::deque<int> keys_;
};

}  // namespace dankmire
