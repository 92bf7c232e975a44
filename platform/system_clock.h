// The real clock of a Linux process.
#pragma once

#include <chrono>
#include <ctime>

#include "platform/clock.h"

namespace dankmire {

// The one reading of the monotonic clock, for the platform's own timeouts as for the door's.
std::chrono::nanoseconds MonotonicNow();
// The same in seconds.
double MonotonicSeconds();
// A timeout in seconds as poll() takes it: whole milliseconds, rounded up so a wait never ends
// early, 0 for none or a negative one.
int MillisecondsUpTo(double seconds);

class SystemClock : public Clock {
 public:
  double Now() override;
  std::chrono::nanoseconds Monotonic() override;

 private:
  std::time_t second_ = -1;   // the last whole second read
  double second_of_day_ = 0;  // its local time of day
};

}  // namespace dankmire
