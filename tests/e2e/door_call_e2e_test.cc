// A door call from start to end, driven over real ptys: as a sysop starts it locally, as a BBS
// starts it with the caller on a pty of its own, and with the caller on stdin and stdout.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include "pty_harness.h"
#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kF8 = "\x1b[19~";
const std::string kTitle = "Dankmire v1.6Beta";
const std::string kRip = "!|1K|*|w0000270M02|#|#|#";

// Node 1's caller with an hour left on COM1; the rest of the directory as Call sets it up.
void CallerWithAnHour(const Call& call, const std::string& caller = "Remote Caller") {
  call.dir().Write("node1/DOOR.SYS", DoorSys("COM1:", caller, 60));
}

std::string ClsBytes(const std::string& colour) {
  return "\x1b[1;1H\r\n" + kRip + "\r\n\x1b[2J\x1b[1;1H\x1b[24;40H\x1b[1;1H" + colour + "\x1b[1;1H";
}

// The sysop's terminal on stdin/stdout, the caller on a second pty named by DANKMIRE_COM1.
struct RemoteCall {
  RemoteCall() {
    CallerWithAnHour(call);
    call.Start();
  }
  Call call;
  Pty& local = call.console();
  Pty& line = call.line();
  DoorProcess& door() { return call.door(); }
};

TEST(DoorCallE2E, LocalStartShowsTheStatusBarOnlyLocallyAndF8Ends) {
  Call call(Line::kNone, GameFiles::kAsShipped);
  Launch local_game;
  local_game.args.clear();
  call.Start(local_game);
  Pty& local = call.console();
  DoorProcess& door = call.door();
  ASSERT_TRUE(local.WaitFor(kTitle, 5s)) << local.output();
  EXPECT_TRUE(local.WaitFor("Time Left:", 2s));
  local.Send(kF8);
  EXPECT_EQ(WaitReading(door, 6s, {&local}), 0);
  EXPECT_TRUE(IsCooked(local.slave()));
}

TEST(DoorCallE2E, RemoteStartSendsTheCallerExactlyTheOpeningBytes) {
  RemoteCall call;
  ASSERT_TRUE(call.line.WaitFor("\x1b[2J", 5s));
  call.line.WaitQuiet(300ms, 3s);
  const std::string white = "\x1b[0m\x1b[1;37m\x1b[40m";
  const std::string opening =
      "\x1b[=3h\x1b[0m" + ClsBytes("") + "\x1b[1;1H\x1b[24;40H\x1b[1;1H" + white + ClsBytes(white);
  EXPECT_EQ(call.line.output().substr(0, opening.size()), opening);
  // The status bar is the sysop's: the caller never sees it.
  EXPECT_EQ(call.line.output().find("Time Left:"), std::string::npos);
  EXPECT_TRUE(call.local.WaitFor(kTitle, 2s));
  EXPECT_TRUE(call.local.WaitFor("Remote Caller", 2s));
  call.local.Send(kF8);
  EXPECT_EQ(WaitReading(call.door(), 6s, {&call.local, &call.line}), 0);
}

TEST(DoorCallE2E, CallerHangUpAtAPromptEndsWithinASecond) {
  RemoteCall call;
  ASSERT_TRUE(call.line.WaitFor("Continue", 5s));
  call.line.WaitQuiet(200ms, 2s);
  const auto hung_up = std::chrono::steady_clock::now();
  call.line.CloseMaster();
  EXPECT_EQ(WaitReading(call.door(), 3s, {&call.local, &call.line}), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 1500ms);
  call.local.Drain();
  EXPECT_NE(call.local.output().find("Loss of Carrier has been detected."), std::string::npos);
  EXPECT_TRUE(IsCooked(call.local.slave()));
}

TEST(DoorCallE2E, TerminateSignalEndsTheCall) {
  RemoteCall call;
  ASSERT_TRUE(call.line.WaitFor("Continue", 5s));
  call.door().Signal(SIGTERM);
  EXPECT_EQ(WaitReading(call.door(), 5s, {&call.local, &call.line}), 0);
  EXPECT_TRUE(IsCooked(call.line.slave()));
}

TEST(DoorCallE2E, FailedStartsSayWhyAndExitZero) {
  struct Case {
    const char* name;
    std::string inf;  // empty: no node record file
    std::string message;
  } cases[] = {
      {"no node record file", "", "Could not find your .INF file."},
      {"unknown drop file", NodeRecord("NODE1", "CHAIN.TXT"),
       "Could not find your CHAIN.TXT file."},
  };
  for (const Case& c : cases) {
    Call call(Line::kDevice, GameFiles::kAsShipped);
    const GameDir& dir = call.dir();
    dir.Write("BBSDOOR.CFG", "Test BBS\r\nLocal Sysop\r\nDANKMIRE.INF\r\n");
    std::filesystem::remove(dir.path() / "DANKMIRE.INF");
    if (!c.inf.empty()) dir.Write("DANKMIRE.INF", c.inf);
    call.Start();
    Pty& local = call.console();
    Pty& line = call.line();
    DoorProcess& door = call.door();
    EXPECT_TRUE(local.WaitFor(c.message, 5s)) << c.name;
    EXPECT_EQ(WaitReading(door, 10s, {&local, &line}), 0) << c.name;
    EXPECT_NE(door.stderr_text().find(c.message), std::string::npos) << c.name;
    line.Drain();
    EXPECT_EQ(line.output(), "") << c.name;
  }
}

// The start that Linux BBS software makes: the caller on stdin/stdout, a cooked pty that is
// the door's controlling terminal, and COM1 in the drop file.
struct StdioCall {
  explicit StdioCall(bool with_console) {
    CallerWithAnHour(call, "Stdio Caller");
    Launch launch;
    launch.console = with_console;
    call.Start(launch);
  }
  Call call{Line::kStdio};
  Pty& line = call.line();
  Pty& console = call.console();
  DoorProcess& door() { return call.door(); }
};

TEST(DoorCallE2E, StdioCallerSeesEachKeyEchoedOnce) {
  StdioCall call(false);
  ASSERT_TRUE(call.line.WaitFor("Continue", 5s));
  EXPECT_FALSE(IsCooked(call.line.slave()));
  for (int screen = 0; screen < 3; ++screen) {
    call.line.WaitQuiet(200ms, 2s);
    const std::size_t from = call.line.output().size();
    call.line.Send(" ");
    ASSERT_TRUE(call.line.WaitFor(screen < 2 ? "Continue" : "What is your name?:", 3s, from));
  }
  call.line.WaitQuiet(200ms, 2s);
  const std::size_t from = call.line.output().size();
  call.line.Send("B");
  call.line.WaitQuiet(300ms, 2s);
  EXPECT_EQ(call.line.output().substr(from), "B");
  call.door().Signal(SIGHUP);
  EXPECT_EQ(WaitReading(call.door(), 2s, {&call.line, &call.console}), 0);
  EXPECT_TRUE(IsCooked(call.line.slave()));
}

TEST(DoorCallE2E, StdioCallWatchedFromAnotherTerminal) {
  StdioCall call(true);
  ASSERT_TRUE(call.console.WaitFor(kTitle, 5s));
  EXPECT_TRUE(call.console.WaitFor("Stdio Caller", 2s));
  EXPECT_EQ(StripAnsi(call.line.output()).find("Time Left:"), std::string::npos);
  EXPECT_FALSE(IsCooked(call.console.slave()));
  call.console.Send(kF8);
  EXPECT_EQ(WaitReading(call.door(), 6s, {&call.line, &call.console}), 0);
  EXPECT_TRUE(IsCooked(call.console.slave()));
}

TEST(DoorCallE2E, HangupSignalOnAStdioCallEndsWithinASecond) {
  StdioCall call(false);
  ASSERT_TRUE(call.line.WaitFor("Continue", 5s));
  const auto sent = std::chrono::steady_clock::now();
  call.door().Signal(SIGHUP);
  EXPECT_EQ(WaitReading(call.door(), 3s, {&call.line, &call.console}), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1500ms);
}

}  // namespace
}  // namespace dankmire::e2e
