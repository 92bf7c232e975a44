// The two places the watch service hangs on: the door's one wait, and the console's flush.
#pragma once

#include <poll.h>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "platform/screen.h"

namespace dankmire {

// Descriptors the door's wait watches besides the line, the keyboard and the signals. The wait
// registers them with the kernel once, so a source says when they change.
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // Appends what to wait for; nothing when there is nothing to do. Asked when the source joins
  // the wait and again after each DescriptorsChanged.
  virtual void AddPollFds(std::vector<pollfd>& fds) = 0;
  // Handles what the wait found, given the same entries with their revents filled in; called
  // after every wait, whether or not anything was found.
  virtual void Serve(const pollfd* fds, std::size_t count) = 0;
  // Whether AddPollFds may give something else than when the wait last asked; clears it.
  bool TakeChange() { return std::exchange(changed_, false); }

 protected:
  // AddPollFds would now give other descriptors or events, or one of the same number may now be
  // another file: the wait asks again before it next blocks.
  void DescriptorsChanged() { changed_ = true; }

 private:
  bool changed_ = true;
};

// Takes the local screen after each burst of writes while anyone watches it.
class ScreenSink {
 public:
  // The screen as it is now.
  using ScreenSource = std::function<const Screen&()>;

  virtual ~ScreenSink() = default;
  // Whether a screen published now would reach anyone; while not, none need be.
  virtual bool Watched() const = 0;
  virtual void Publish(const Screen& screen) = 0;
  // Where a watcher that comes while none watches gets the screen from, when it may have
  // changed since the last one published; empty: the last one published.
  virtual void SetScreenSource(ScreenSource source) = 0;
};

}  // namespace dankmire
