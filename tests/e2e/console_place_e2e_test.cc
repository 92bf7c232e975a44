// Where the sysop's console is: stdin and stdout when the drop file says the call uses no line
// (a BBS's local logon), only a terminal when DANKMIRE_CONSOLE names one and only for one door
// at a time, and start-up messages once on the sysop's terminal and never on the caller's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pty_harness.h"
#include "tests/e2e/call_driver.h"
#include "vt_model.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WriteConfig(const GameDir& dir, std::string_view drop_name) {
  dir.Write("BBSDOOR.CFG", "Test BBS\r\nLocal Sysop\r\nDANKMIRE.INF\r\n\r\n\r\n\r\n");
  dir.Write("DANKMIRE.INF", NodeRecord("NODE1", drop_name));
}

// What the terminal shows after the bytes it has been sent so far.
testing::VtModel View(const Pty& pty) {
  testing::VtModel view;
  view.Feed(pty.output());
  return view;
}

bool Shows(const Pty& pty, std::string_view text) {
  const testing::VtModel view = View(pty);
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (view.screen().RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool WaitShows(Pty& pty, std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pty.WaitQuiet(30ms, 300ms);
    if (Shows(pty, text)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

struct NoLine {
  const char* name;
  const char* drop_name;
  std::string drop;
  const char* caller;  // as the status bar shows it
};

TEST(ConsolePlaceE2E, NodeCallWithoutALineDrawsAndReadsOnStdio) {
  const NoLine starts[] = {
      {"DOOR.SYS COM0:", "DOOR.SYS", DoorSys("COM0:", "Local Logon", 60), "Local Logon"},
      {"DORINFO1.DEF COM0", "DORINFO1.DEF",
       "EXAMPLE BBS\r\nJOE\r\nSYSOP\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nLOCAL\r\nLOGON\r\n"
       "ANYTOWN, USA\r\n1\r\n90\r\n60\r\n",
       "LOCAL LOGON"},
      {"TRIBBS.SYS port 0", "TRIBBS.SYS",
       "1\r\nTribbs Sysop\r\npw\r\n90\r\nN\r\nY\r\n60\r\n555-1212\r\nAnytown, USA\r\n"
       "01/01/70\r\n1\r\n0\r\n0\r\nN\r\n8\r\n",
       "Tribbs Sysop"},
  };
  for (const NoLine& s : starts) {
    SCOPED_TRACE(s.name);
    Call call(Line::kStdio, GameFiles::kAsShipped);
    const GameDir& dir = call.dir();
    WriteConfig(dir, s.drop_name);
    dir.Write(std::string("node1/") + s.drop_name, s.drop);
    Launch no_console;
    no_console.console = false;
    call.Start(no_console);
    Pty& terminal = call.line();
    DoorProcess& door = call.door();

    ASSERT_TRUE(WaitShows(terminal, "Continue", 10s)) << StripAnsi(terminal.output());
    const testing::VtModel view = View(terminal);
    EXPECT_NE(view.screen().RowText(24).find("User: " + std::string(s.caller)), std::string::npos)
        << view.screen().RowText(24);
    EXPECT_NE(view.screen().RowText(25).find("Time Left:"), std::string::npos);
    // Keys typed there move the game on: through the three opening pauses to the name prompt.
    for (int pause = 0; pause < 3 && !Shows(terminal, "What is your name?:"); ++pause) {
      terminal.Send(" ");
      terminal.WaitQuiet(300ms, 3s);
    }
    EXPECT_TRUE(WaitShows(terminal, "What is your name?:", 10s));
    terminal.Send(std::string(kF8));
    EXPECT_EQ(WaitReading(door, 15s, {&terminal}), 0);
    EXPECT_TRUE(IsCooked(terminal.slave()));
  }
}

TEST(ConsolePlaceE2E, ConsoleThatIsNoTerminalIsLeftAlone) {
  GameDir scratch;
  const fs::path file = scratch.path() / "console.txt";
  const fs::path fifo = scratch.path() / "console.fifo";
  const std::string text = std::string("keys for the door\r\n") + std::string(kF8) + "Q\r\n";
  scratch.Write("console.txt", text);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The test holds both ends, so the FIFO has a reader and a writer whatever the door does.
  const int fifo_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifo_fd, 0);
  ASSERT_EQ(write(fifo_fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));

  for (const fs::path& console : {file, fifo}) {
    SCOPED_TRACE(console.string());
    Call call(Line::kStdio);
    Launch launch;
    launch.env["DANKMIRE_CONSOLE"] = console.string();
    call.Start(launch);
    // The caller's game goes on, headless; the F8 in the console's text does not end it.
    ASSERT_TRUE(call.PlayIntro());
    EXPECT_TRUE(call.Quit());
    EXPECT_NE(call.door().stderr_text().find("dankmire: the console " + console.string() +
                                             " is not a terminal"),
              std::string::npos)
        << call.door().stderr_text();
    call.ExpectLeftNothingBehind();
  }
  EXPECT_EQ(scratch.Read("console.txt"), text);
  std::string in_fifo(4096, '\0');
  const ssize_t n = read(fifo_fd, in_fifo.data(), in_fifo.size());
  in_fifo.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(in_fifo, text);
  close(fifo_fd);
}

TEST(ConsolePlaceE2E, SecondDoorOnOneConsoleRunsHeadless) {
  Call first(Line::kStdio);
  first.Start();
  ASSERT_TRUE(first.WaitConsole("Continue", 10s));

  Call second(Line::kStdio);
  second.dir().Write("node1/DOOR.SYS", DoorSys("COM1:", "Second Caller", 999));
  Launch on_first;
  on_first.env["DANKMIRE_CONSOLE"] = first.console().slave_path();
  second.Start(on_first);
  ASSERT_TRUE(second.PlayIntro());
  EXPECT_TRUE(second.Quit());
  EXPECT_NE(
      second.door().stderr_text().find("dankmire: the console " + first.console().slave_path() +
                                       " is in use by another door"),
      std::string::npos)
      << second.door().stderr_text();
  second.ExpectLeftNothingBehind();

  // The first door's console has shown nothing of the second call and is still its own.
  first.Pump();
  EXPECT_EQ(StripAnsi(first.console().output()).find("Second Caller"), std::string::npos);
  EXPECT_FALSE(IsCooked(first.console().slave()));
  ASSERT_TRUE(first.PlayIntro());
  first.console().Send("\x1bOP");  // F1: its keys still reach it
  EXPECT_TRUE(first.WaitConsole("F8=Return Caller To BBS", 5s));
  EXPECT_TRUE(first.Quit());
  first.ExpectLeftNothingBehind();
}

struct FailedStart {
  const char* name;
  bool sysop_on_stdio;  // else the caller is on stdio and the sysop on a named console
  bool stderr_on_caller;
  std::string record;  // empty: no node record file
  std::string message;
};

TEST(ConsolePlaceE2E, StartUpErrorOnceForTheSysopAndNeverForTheCaller) {
  const FailedStart starts[] = {
      {"stderr is the console on stdio", true, false, "", "Could not find your .INF file."},
      {"stderr is the named console", false, false, "", "Could not find your .INF file."},
      {"stderr is the caller's line, blank record", false, true, NodeRecord("", ""),
       "Could not find your  file."},
      {"stderr is the caller's line, no record file", false, true, "",
       "Could not find your .INF file."},
  };
  for (const FailedStart& s : starts) {
    SCOPED_TRACE(s.name);
    Call call(s.sysop_on_stdio ? Line::kDevice : Line::kStdio, GameFiles::kAsShipped);
    const GameDir& dir = call.dir();
    dir.Write("BBSDOOR.CFG", "Test BBS\r\nLocal Sysop\r\nDANKMIRE.INF\r\n\r\n\r\n\r\n");
    fs::remove(dir.path() / "DANKMIRE.INF");
    if (!s.record.empty()) dir.Write("DANKMIRE.INF", s.record);
    Launch launch;
    launch.stderr_to = s.stderr_on_caller ? Launch::Stderr::kLine : Launch::Stderr::kConsole;
    call.Start(launch);
    Pty& console = call.console();
    Pty& line = call.line();
    DoorProcess& door = call.door();
    EXPECT_EQ(WaitReading(door, 15s, {&console, &line}), 0);
    console.WaitQuiet(100ms, 1s);
    line.WaitQuiet(100ms, 1s);
    EXPECT_EQ(Count(StripAnsi(console.output()), s.message), 1u) << StripAnsi(console.output());
    EXPECT_EQ(line.output().find("dankmire:"), std::string::npos) << StripAnsi(line.output());
    EXPECT_EQ(line.output().find(s.message), std::string::npos);
  }
}

// A socket door (DOOR32.SYS naming the caller's socket) whose stdin and stdout are a terminal,
// with no DANKMIRE_CONSOLE: that terminal may be the BBS's own console, which every node's
// door shares, so nothing is drawn on it and nothing read from it.
TEST(ConsolePlaceE2E, ASocketDoorLeavesATerminalOnStdioAlone) {
  constexpr int kDoorSocket = 40;
  GameDir dir;
  WriteConfig(dir, "DOOR32.SYS");
  dir.Write("node1/DOOR32.SYS", "2\n" + std::to_string(kDoorSocket) +
                                    "\n38400\nTest BBS\n1\nSocket Caller\nSocket Caller\n90\n60\n"
                                    "1\n1\n");
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const int caller = fds[0];
  ASSERT_EQ(dup2(fds[1], kDoorSocket), kDoorSocket);  // without close-on-exec: inherited
  close(fds[1]);
  Pty bbs_console;
  StartOptions o;
  o.args = {"1"};
  o.cwd = dir.path();
  SysopOnStdio(o, bbs_console);
  o.controlling_tty = bbs_console.slave();
  DoorProcess door(o);
  close(kDoorSocket);

  std::string seen;
  auto wait_caller = [&](const std::string& text, std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (seen.find(text, from) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{caller, POLLIN, 0};
      poll(&p, 1, 50);
      char buffer[4096];
      const ssize_t n = read(caller, buffer, sizeof buffer);
      if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
      bbs_console.Drain();
    }
    return seen.find(text, from) != std::string::npos;
  };
  ASSERT_TRUE(wait_caller("Continue", 0)) << seen;
  // The BBS console's keys are not the sysop's: F8 there ends nothing.
  bbs_console.Send(std::string(kF8));
  std::this_thread::sleep_for(300ms);
  const std::size_t first = seen.size();
  ASSERT_EQ(write(caller, " ", 1), 1);
  EXPECT_TRUE(wait_caller("Continue", first)) << "the caller's key, after F8 on the BBS console";
  close(caller);
  EXPECT_EQ(WaitReading(door, 10s, {&bbs_console}), 0);
  // Only the terminal's own echo of the key (as ^[[19~): nothing drawn, nothing taken raw.
  EXPECT_EQ(bbs_console.output().find('\x1b'), std::string::npos) << bbs_console.output();
  EXPECT_EQ(bbs_console.output().find("Socket Caller"), std::string::npos);
  EXPECT_TRUE(IsCooked(bbs_console.slave()));
}

}  // namespace
}  // namespace dankmire::e2e
