// The sysop's terminal goes away: during a caller's call the game goes on without it; in a
// local game, where the terminal is the only player, the program ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(ConsoleE2E, CallGoesOnHeadlessWhenTheConsoleCloses) {
  struct Case {
    const char* name;
    Line line;
  } cases[] = {
      {"console named by DANKMIRE_CONSOLE, caller on stdio", Line::kStdio},
      {"console on stdio, caller on a device", Line::kDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(c.line);
    call.Start();
    ASSERT_TRUE(call.WaitConsole("Dankmire v1.6Beta", 5s));
    ASSERT_TRUE(call.PlayIntro());
    call.console().CloseMaster();
    // The caller plays on: every key is answered.
    ASSERT_TRUE(call.Choose("Y"));
    EXPECT_EQ(call.Where(), Place::kPause);
    EXPECT_NE(call.Screen().find("Bud"), std::string_view::npos);
    ASSERT_TRUE(call.Choose(" "));
    EXPECT_EQ(call.Where(), Place::kMainMenu);
    ASSERT_TRUE(call.Choose("H"));
    EXPECT_EQ(call.Where(), Place::kHospital);
    EXPECT_TRUE(call.Quit());
    call.ExpectLeftNothingBehind();
  }
}

TEST(ConsoleE2E, ClosingTheTerminalEndsALocalGame) {
  struct Case {
    const char* name;
    bool controlling;  // the kernel sends SIGHUP itself when the terminal closes
  } cases[] = {
      {"controlling terminal", true},
      {"SIGHUP from whoever closed it", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    Launch local;
    local.args = {};
    local.console_controls = c.controlling;
    call.Start(local);
    ASSERT_TRUE(call.WaitConsole("Continue", 5s));
    const auto closed = Steady::now();
    if (!c.controlling) call.door().Signal(SIGHUP);
    call.console().CloseMaster();
    EXPECT_EQ(call.Wait(5s), 0);
    EXPECT_LT(Steady::now() - closed, 1500ms);
    call.ExpectLeftNothingBehind();
  }
}

}  // namespace
}  // namespace dankmire::e2e
