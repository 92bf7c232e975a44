// The one place the door blocks.
#pragma once

namespace dankmire {

// Blocks until something happens or the time is up; never busy-waits.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Returns when a local key or a received byte (or a hang-up, or a signal) is there, or after
  // at most max_seconds.
  virtual void WaitForInput(double max_seconds) = 0;
  // Waits max_seconds, or less when a signal arrives. Keys and bytes are left waiting.
  virtual void Sleep(double seconds) = 0;
};

}  // namespace dankmire
