// The sysop's terminal smaller than the 80x25 screen: a local game says so and ends before it
// draws; a caller's game goes on regardless, and the terminal follows its size.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <string>

#include "pty_harness.h"
#include "tests/e2e/call_driver.h"
#include "vt_model.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kTitle = "Dankmire v1.6Beta";
const std::string kF8 = "\x1b[19~";
const std::string kTooSmall =
    "Dankmire needs a terminal of at least 80x25; this one is 70x20. Make the window larger, "
    "then start it again.";

bool Shows(const Screen& screen, const std::string& text) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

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

// What a sysop who attaches dankmire-watch to node 1 now sees on a fresh 80x25 terminal, once
// it shows text.
Screen FreshWatcherView(Call& call, const std::string& text) {
  Pty pty;
  StartOptions o;
  o.binary = DANKMIRE_WATCH_BINARY;
  o.args = {"1"};
  o.cwd = call.dir().path();
  o.env["XDG_RUNTIME_DIR"] = "";
  o.stdin_fd = pty.slave();
  o.stdout_fd = pty.slave();
  o.controlling_tty = pty.slave();
  DoorProcess watcher(o);
  testing::VtModel view;
  for (int i = 0; i < 50 && !Shows(view.screen(), text); ++i) {
    pty.WaitQuiet(100ms, 1s);
    call.Pump();
    view = testing::VtModel();
    view.Feed(pty.output());
  }
  EXPECT_TRUE(Shows(view.screen(), text)) << StripAnsi(pty.output());
  pty.Send("\x1d");  // Ctrl-]: detach
  EXPECT_EQ(WaitReading(watcher, 10s, {&pty}), 0);
  return view.screen();
}

// A terminal smaller than the screen would wrap its rows into nonsense: it shows a note
// instead, and the whole screen once it is large enough. Only the door's controlling terminal
// tells it of a change (SIGWINCH); another is looked at again while it shows the note.
TEST(SmallTerminalE2E, AConsoleFollowsItsSizeAndShowsWhatAFreshWatcherShows) {
  const std::string kNote = "This terminal is 70x20, smaller than the 80x25 screen";
  struct Case {
    const char* name;
    Line line;  // kStdio: the console named by DANKMIRE_CONSOLE; kDevice: on stdio
    bool console_controls;
    ConsoleSize before, after;
  } cases[] = {
      {"named console, 70x20 to 80x25", Line::kStdio, false, {20, 70}, {25, 80}},
      {"controlling terminal, 70x20 to 80x25", Line::kDevice, true, {20, 70}, {25, 80}},
      {"controlling terminal, 80x25 to 100x30", Line::kDevice, true, {25, 80}, {30, 100}},
  };
  Screen junk;
  for (int row = 1; row <= Screen::kRows; ++row) junk.at(row, 33).ch = '#';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(c.line, GameFiles::kRemoteCaller, c.before);
    Launch launch;
    launch.env["XDG_RUNTIME_DIR"] = "";
    launch.console_controls = c.console_controls;
    call.Start(launch);
    Pty& console = call.console();
    ASSERT_TRUE(call.WaitLine("Continue", 10s));
    console.WaitQuiet(200ms, 2s);
    const bool small = c.before.rows < 25;
    if (small) {
      const std::string shown = StripAnsi(console.output());
      EXPECT_NE(shown.find(kNote), std::string::npos) << shown.substr(0, 240);
      EXPECT_EQ(shown.find("Continue"), std::string::npos) << "the screen, wrapped, under the note";
      EXPECT_NE(call.door().stderr_text().find("the sysop's terminal is 70x20"), std::string::npos)
          << call.door().stderr_text();
    }

    const std::size_t from = console.output().size();
    winsize size{};
    size.ws_row = c.after.rows;
    size.ws_col = c.after.cols;
    ASSERT_EQ(ioctl(console.master(), TIOCSWINSZ, &size), 0);
    // Nothing else happens meanwhile: the caller and the sysop wait at the pause, and the
    // watcher is asked only once the console has been drawn again.
    for (int i = 0; i < 50 && console.output().size() == from; ++i) console.WaitQuiet(100ms, 1s);
    console.WaitQuiet(200ms, 2s);
    testing::VtModel sysop(junk);  // whatever the terminal made of what it showed before
    sysop.Feed(std::string_view(console.output()).substr(from));
    const Screen watched = FreshWatcherView(call, "Continue");
    EXPECT_TRUE(sysop.screen() == watched) << sysop.screen().RowText(23) << "\n"
                                           << watched.RowText(23);

    console.Send(kF8);
    EXPECT_EQ(call.Wait(10s), 0);
    call.ExpectLeftNothingBehind();
  }
}

}  // namespace
}  // namespace dankmire::e2e
