// Time of day, and the one place the door blocks.
#pragma once

#include <chrono>

namespace dankmire {

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day in seconds since midnight, with fractions.
  virtual double Now() = 0;
  // Time since some fixed point, never set back: the time of day starts again at midnight
  // and jumps when the system's time is set, so lengths of time are measured on this.
  virtual std::chrono::nanoseconds Monotonic() = 0;
};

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

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Tone(int hertz, double seconds) = 0;
};

}  // namespace dankmire
