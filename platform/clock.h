// Time of day, and lengths of time.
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

}  // namespace dankmire
