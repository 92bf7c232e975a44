// A caller whose line stops taking output (a dead link the kernel has not noticed, a client that
// stopped reading): the door gives up on the line and frees the node. Waits out the line's
// 30-second grace, so the suite is a long one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(LongStallE2E, LineThatTakesNoOutputEndsTheCallWithinTheGrace) {
  for (const Line line : {Line::kDevice, Line::kStdio}) {
    SCOPED_TRACE(line == Line::kDevice ? "line on a device" : "line on stdio");
    Call call(line);
    call.Start();
    ASSERT_TRUE(call.PlayIntro());
    const auto stopped_reading = Steady::now();
    call.BackUpLine();
    // The line stays open and unread; the sysop's console is still read.
    EXPECT_EQ(call.Wait(40s, false), 0);
    const auto took = Steady::now() - stopped_reading;
    EXPECT_LT(took, 35s);
    // The grace is the line's, not an accident of the test.
    EXPECT_GT(took, 25s);
    EXPECT_NE(call.door().stderr_text().find("took no output for 30 seconds"), std::string::npos)
        << call.door().stderr_text();
    EXPECT_TRUE(call.WaitConsole("Loss of Carrier has been detected.", 1s));
    call.ExpectLeftNothingBehind();
  }
}

}  // namespace
}  // namespace dankmire::e2e
