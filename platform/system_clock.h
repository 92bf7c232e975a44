// The real clock of a Linux process.
#pragma once

#include <chrono>

#include "platform/clock.h"

namespace dankmire {

// The one reading of the monotonic clock, for the platform's own timeouts as for the door's.
std::chrono::nanoseconds MonotonicNow();
// The same in seconds.
double MonotonicSeconds();

class SystemClock : public Clock {
 public:
  double Now() override;
  std::chrono::nanoseconds Monotonic() override;
};

}  // namespace dankmire
