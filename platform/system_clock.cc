#include "platform/system_clock.h"

#include <ctime>

namespace dankmire {

std::chrono::nanoseconds MonotonicNow() {
  return std::chrono::steady_clock::now().time_since_epoch();
}

double MonotonicSeconds() { return std::chrono::duration<double>(MonotonicNow()).count(); }

double SystemClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(ts.tv_nsec) / 1e9;
}

std::chrono::nanoseconds SystemClock::Monotonic() { return MonotonicNow(); }

}  // namespace dankmire
