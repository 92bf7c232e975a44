// The sysop's terminal goes away or stops reading: during a caller's call the game goes on
// without it; in a local game, where the terminal is the only player, the program ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ansi_interpreter.h"
#include "tests/e2e/call_driver.h"
#include "vt_model.h"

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

// How long each of `pairs` keys and their erasure take to come back to the caller as echoes;
// only the line is read meanwhile.
std::vector<std::chrono::microseconds> Echoes(Call& call, int pairs) {
  std::vector<std::chrono::microseconds> times;
  for (int i = 0; i < pairs; ++i) {
    for (const auto& [key, echo] : {std::pair{"a", "a"}, std::pair{"\b", "\b \b"}}) {
      const std::size_t before = call.line().output().size();
      const auto sent = Steady::now();
      call.line().Send(key);
      if (!call.line().WaitFor(echo, 10s, before)) {
        ADD_FAILURE() << "no echo after " << times.size() << " keys";
        return times;
      }
      times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - sent));
    }
  }
  return times;
}

std::chrono::microseconds Median(std::vector<std::chrono::microseconds> times) {
  std::sort(times.begin(), times.end());
  return times.empty() ? std::chrono::microseconds(0) : times[times.size() / 2];
}

// Fills the terminal's output buffers, which nobody reads any more, until they take no more,
// with what changes nothing on its screen (a colour reset).
void FillUp(Pty& terminal) {
  const int flags = fcntl(terminal.slave(), F_GETFL);
  fcntl(terminal.slave(), F_SETFL, flags | O_NONBLOCK);
  std::string resets;
  while (resets.size() < 4096) resets += "\x1b[0m";
  // The kernel moves what was written on in the background, making a little room again.
  for (int refused = 0; refused < 20;) {
    if (write(terminal.slave(), resets.data(), resets.size()) > 0) {
      refused = 0;
    } else {
      ++refused;
      std::this_thread::sleep_for(10ms);
    }
  }
  fcntl(terminal.slave(), F_SETFL, flags);
}

// Rows 1 to 23 (the game's, without the status bar) as the caller's terminal shows them.
std::vector<std::string> CallerRows(const std::string& line_output) {
  std::string shown = line_output;
  std::replace(shown.begin(), shown.end(), '\xFF', ' ');
  Screen screen;
  AnsiInterpreter interpreter;
  interpreter.Feed(shown, screen);
  std::vector<std::string> rows;
  for (int row = 1; row <= 23; ++row) rows.push_back(screen.RowText(row));
  return rows;
}

std::vector<std::string> ConsoleRows(const std::string& console_output) {
  testing::VtModel view;
  view.Feed(console_output);
  std::vector<std::string> rows;
  for (int row = 1; row <= 23; ++row) rows.push_back(view.screen().RowText(row));
  return rows;
}

// A sysop's terminal that stops reading (a frozen ssh session, a paused screen): the caller's
// game goes on at full speed, and the terminal catches up once it reads again.
TEST(ConsoleE2E, AConsoleThatStopsReadingCostsTheCallerNothing) {
  Call call(Line::kStdio);
  call.Start();
  ASSERT_TRUE(call.ToNamePrompt());
  call.Settle(300ms, 3s);
  const auto alone = Echoes(call, 50);

  // The kernel still finds room for a few echoes now and then; two hundred keys outlast that.
  FillUp(call.console());
  const auto stalled = Echoes(call, 100);
  ASSERT_FALSE(stalled.empty());
  EXPECT_LT(*std::max_element(stalled.begin(), stalled.end()), 1s) << "one echo waited";
  EXPECT_LT(Median(stalled), Median(alone) * 3 + 20ms)
      << "alone " << Median(alone).count() << " us, stalled " << Median(stalled).count() << " us";

  // Read again: what the console shows comes up to the caller's screen with no key pressed.
  call.line().Send("Bud");
  ASSERT_TRUE(call.line().WaitFor("Bud", 5s));
  call.line().WaitQuiet(100ms, 1s);
  const auto deadline = Steady::now() + 10s;
  while (ConsoleRows(call.console().output()) != CallerRows(call.line().output()) &&
         Steady::now() < deadline) {
    call.console().WaitQuiet(100ms, 1s);
  }
  EXPECT_EQ(ConsoleRows(call.console().output()), CallerRows(call.line().output()));
  ASSERT_TRUE(call.Choose("\r"));
  EXPECT_EQ(call.Where(), Place::kMainMenu);
  EXPECT_TRUE(call.Quit());
  call.ExpectLeftNothingBehind();
}

}  // namespace
}  // namespace dankmire::e2e
