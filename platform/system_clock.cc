#include "platform/system_clock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>

#include "platform/local_time.h"

namespace dankmire {

std::chrono::nanoseconds MonotonicNow() {
  return std::chrono::steady_clock::now().time_since_epoch();
}

double MonotonicSeconds() { return std::chrono::duration<double>(MonotonicNow()).count(); }

int MillisecondsUpTo(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<int>(std::min(std::ceil(seconds * 1000.0), static_cast<double>(INT_MAX)));
}

double SystemClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The door reads the time of day a few times for every key; the local time of one second
  // is worked out once.
  if (ts.tv_sec != second_) {
    second_ = ts.tv_sec;
    const long local = (ts.tv_sec + LocalUtcOffset(ts.tv_sec)) % 86400;
    second_of_day_ = static_cast<double>(local < 0 ? local + 86400 : local);
  }
  return second_of_day_ + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::chrono::nanoseconds SystemClock::Monotonic() { return MonotonicNow(); }

}  // namespace dankmire
