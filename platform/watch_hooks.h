// The two places the watch service hangs on: the door's one wait, and the console's flush.
#pragma once

#include <poll.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/screen.h"

namespace dankmire {

// Descriptors the door's wait watches besides the line, the keyboard and the signals.
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // Appends what to wait for; nothing when there is nothing to do.
  virtual void AddPollFds(std::vector<pollfd>& fds) = 0;
  // Handles what the wait found, given the same entries with their revents filled in.
  virtual void Serve(const pollfd* fds, std::size_t count) = 0;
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
