// SystemClock: the local time of day and the monotonic reading.
#include "platform/system_clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dankmire {
namespace {

TEST(SystemClockTest, GivesTheLocalTimeOfDayWithFractions) {
  SystemClock clock;
  const std::time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const double expected = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  const double got = clock.Now();
  ASSERT_GE(got, 0.0);
  ASSERT_LT(got, 86401.0);
  // Allow for a tick of the second, and for midnight passing between the two readings.
  const double diff = std::min(std::abs(got - expected), 86400.0 - std::abs(got - expected));
  EXPECT_LT(diff, 2.0);

  bool saw_fraction = false;
  for (int i = 0; i < 20 && !saw_fraction; ++i) {
    const double t = clock.Now();
    saw_fraction = t != std::floor(t);
    usleep(1000);
  }
  EXPECT_TRUE(saw_fraction);
}

// ---- signals: each case runs in a child, so the test binary keeps its own handlers ----

}  // namespace
}  // namespace dankmire
