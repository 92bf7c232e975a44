// The two places the watch service hangs on: the door's one wait, and the console's flush.
#pragma once

#include <poll.h>

#include <cstddef>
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

// Takes the local screen after each burst of writes.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  virtual void Publish(const Screen& screen) = 0;
};

}  // namespace dankmire
