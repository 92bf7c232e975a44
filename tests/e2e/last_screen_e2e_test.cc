// What the sysop's terminal shows once the door has ended: the last screen, unscrolled while the
// terminal has a free row below it, with the cursor on that row for the shell's prompt.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pty_harness.h"
#include "tests/e2e/call_driver.h"
#include "vt_model.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;

dankmire::testing::VtModel ViewOf(const Pty& console) {
  dankmire::testing::VtModel view;
  view.Feed(console.output());
  return view;
}

TEST(LastScreenE2E, LostCarrierMessageStaysOnRowOne) {
  Call call(Line::kStdio);
  call.Start();
  ASSERT_TRUE(call.WaitLine("Continue", 10s)) << StripAnsi(call.line().output());
  call.line().CloseMaster();
  EXPECT_EQ(call.Wait(10s), 0);
  call.console().WaitQuiet(200ms, 2s);
  const auto view = ViewOf(call.console());
  const Screen& screen = view.screen();
  EXPECT_EQ(screen.RowTrimmed(1), "Loss of Carrier has been detected.");
  EXPECT_EQ(screen.RowTrimmed(13), "Shutting door down after lost carrier...");
  // The first free row below the messages.
  EXPECT_EQ(screen.cursor_row, 14);
  EXPECT_EQ(screen.cursor_col, 1);
  call.ExpectLeftNothingBehind();
}

// The sysop's F8 at the first pause leaves the opening screen with the status bar on rows 24
// and 25: a taller terminal has room below it, an 80x25 one has none and scrolls once.
TEST(LastScreenE2E, FullScreenScrollsOnlyWhenTheTerminalHasNoRowBelowIt) {
  struct Case {
    unsigned short rows;
    std::string tail;  // the door's last bytes to the terminal
    bool scrolled;
  } cases[] = {
      {30, "\x1b[0m\x1b[26;1H", false},
      {25, "\x1b[0m\x1b[25;1H\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    Call call(Line::kStdio, GameFiles::kRemoteCaller, {c.rows, 80});
    call.Start();
    Pty& line = call.line();
    Pty& console = call.console();
    DoorProcess& door = call.door();
    while (!line.WaitFor("Continue", 100ms)) {
      console.Drain();
      ASSERT_TRUE(door.Running()) << door.stderr_text();
    }
    console.WaitQuiet(300ms, 5s);
    line.WaitQuiet(300ms, 5s);
    const Screen before = ViewOf(console).screen();
    ASSERT_EQ(before.RowText(24).substr(1, 5), "User:");
    console.Send(std::string(kF8));
    EXPECT_EQ(WaitReading(door, 10s, {&line, &console}), 0);
    console.Drain();
    const std::string& out = console.output();
    ASSERT_GE(out.size(), c.tail.size());
    EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail);
    const Screen after = ViewOf(console).screen();
    for (int row = 1; row <= Screen::kRows; ++row) {
      const int shown = c.scrolled ? row + 1 : row;
      const std::string expected = shown <= Screen::kRows ? before.RowText(shown) : "";
      EXPECT_EQ(after.RowTrimmed(row), expected.substr(0, expected.find_last_not_of(' ') + 1))
          << "row " << row;
    }
  }
}

}  // namespace
}  // namespace dankmire::e2e
