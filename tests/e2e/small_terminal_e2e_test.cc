// The sysop's terminal smaller than the 80x25 screen: a local game says so and ends before it
// draws; a caller's game goes on regardless.
#include <gtest/gtest.h>
#include <termios.h>

#include "pty_harness.h"
#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kTitle = "Dankmire v1.6Beta";
const std::string kF8 = "\x1b[19~";
const std::string kTooSmall =
    "Dankmire needs a terminal of at least 80x25; this one is 70x20. Make the window larger, "
    "then start it again.";

// A local game in data/ as shipped, on a sysop's terminal of the given size.
void StartLocal(Call& call) {
  Launch local_game;
  local_game.args.clear();
  call.Start(local_game);
}

TEST(SmallTerminalE2E, LocalGameOnASmallTerminalSaysSoAndDrawsNothing) {
  Call call(Line::kNone, GameFiles::kAsShipped, {20, 70});
  StartLocal(call);
  Pty& local = call.console();
  DoorProcess* door = &call.door();
  EXPECT_EQ(WaitReading(*door, 5s, {&local}), 0);
  local.Drain();
  EXPECT_NE(local.output().find(kTooSmall), std::string::npos) << local.output();
  // Only the message: no screen, no colours, no cursor moves.
  EXPECT_EQ(local.output().find('\x1b'), std::string::npos) << local.output();
  EXPECT_EQ(local.output().find(kTitle), std::string::npos);
  EXPECT_NE(door->stderr_text().find(kTooSmall), std::string::npos) << door->stderr_text();
  EXPECT_TRUE(IsCooked(local.slave()));
}

TEST(SmallTerminalE2E, ATerminalOfUnknownSizeStillPlays) {
  Call call(Line::kNone, GameFiles::kAsShipped, {0, 0});
  StartLocal(call);
  Pty& local = call.console();
  DoorProcess* door = &call.door();
  ASSERT_TRUE(local.WaitFor(kTitle, 5s)) << local.output();
  local.Send(kF8);
  EXPECT_EQ(WaitReading(*door, 10s, {&local}), 0);
  EXPECT_EQ(door->stderr_text(), "");
}

TEST(SmallTerminalE2E, ASmallSysopConsoleDoesNotStopTheCallersGame) {
  Call call(Line::kStdio, GameFiles::kAsShipped, {20, 70});
  call.Start();
  Pty& line = call.line();
  Pty& console = call.console();
  DoorProcess& door = call.door();
  EXPECT_TRUE(console.WaitFor(kTitle, 5s));
  ASSERT_TRUE(line.WaitFor("Continue", 5s)) << line.output();
  EXPECT_NE(door.stderr_text().find("70x20"), std::string::npos) << door.stderr_text();
  console.Send(kF8);
  EXPECT_EQ(WaitReading(door, 10s, {&line, &console}), 0);
}

}  // namespace
}  // namespace dankmire::e2e
