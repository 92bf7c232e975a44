// F5's shell runs as the door's user, so it opens only where the sysop is known to sit: on a
// terminal named by DANKMIRE_CONSOLE, or on stdin and stdout where DANKMIRE_SYSOP_SHELL=1 says
// so. The BBS starts that land the caller on the door's own console get a line of reason on
// the local screen instead, and the caller's line gets nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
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

const std::string kF5 = "\x1b[15~";
const std::string kRefusal =
    "F5 is off: stdin/stdout may be the caller. DANKMIRE_SYSOP_SHELL=1 turns it on.";

// A shell that leaves a mark and says so, then returns at once.
std::string FakeShell(const GameDir& dir) {
  const fs::path shell = dir.path() / "fake-shell";
  dir.Write("fake-shell",
            "#!/bin/sh\necho SHELL-RAN\ntouch '" + (dir.path() / "shell-ran").string() + "'\n");
  chmod(shell.c_str(), 0755);
  return shell.string();
}

// Waits until the terminal's output, its sequences taken out, holds text.
bool WaitShown(Pty& pty, const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pty.WaitQuiet(20ms, 200ms);
    if (StripAnsi(pty.output()).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

struct Start {
  const char* name;
  std::vector<std::string> args;
  bool com0;  // node 1 from a DOOR.SYS that says COM0:, while DANKMIRE_COM2 names a line
  std::map<std::string, std::string> env;
  bool opens;
};

// The door started as a BBS starts it, the pty on stdin and stdout its controlling terminal;
// the door takes that pty as its console, F5 is pressed there at the first pause.
void PressF5(const Start& s) {
  SCOPED_TRACE(s.name);
  Call call(Line::kStdio);
  const GameDir& dir = call.dir();
  dir.Write("node1/DOOR.SYS", DoorSys(s.com0 ? "COM0:" : "COM1:", "Remote Caller", 60));
  Pty other_line;
  Launch launch;
  launch.args = s.args;
  launch.console = false;
  launch.env["SHELL"] = FakeShell(dir);
  if (s.com0) launch.env["DANKMIRE_COM2"] = other_line.slave_path();
  for (const auto& [key, value] : s.env) launch.env[key] = value;
  call.Start(launch);
  Pty& terminal = call.line();
  DoorProcess& door = call.door();

  ASSERT_TRUE(WaitShown(terminal, "Continue", 10s)) << StripAnsi(terminal.output());
  terminal.WaitQuiet(200ms, 2s);
  terminal.Send(kF5);
  if (s.opens) {
    EXPECT_TRUE(WaitShown(terminal, "Sysop returning from Dos...  Howdy!", 10s))
        << StripAnsi(terminal.output());
    EXPECT_TRUE(fs::exists(dir.path() / "shell-ran"));
    EXPECT_NE(terminal.output().find("SHELL-RAN"), std::string::npos);
  } else {
    testing::VtModel view;
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
      terminal.WaitQuiet(100ms, 1s);
      view = testing::VtModel();
      view.Feed(terminal.output());
      shown = view.screen().RowText(25).find(kRefusal) != std::string::npos;
    }
    EXPECT_TRUE(shown) << view.screen().RowText(25);
    // The pause is still there, and nothing of a shell has come.
    EXPECT_NE(view.screen().RowText(23).find("Continue"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "shell-ran"));
    EXPECT_EQ(terminal.output().find("SHELL-RAN"), std::string::npos);
    EXPECT_EQ(terminal.output().find("Sysop shelling"), std::string::npos);
    // Every other sysop key works as before.
    terminal.Send("\x1bOP");  // F1
    EXPECT_TRUE(WaitShown(terminal, "Return Caller To BBS", 5s));
  }
  terminal.Send(std::string(kF8));
  EXPECT_EQ(WaitReading(door, 15s, {&terminal, &other_line}), 0);
  other_line.Drain();
  EXPECT_EQ(other_line.output(), "");
  EXPECT_TRUE(IsCooked(terminal.slave()));
}

TEST(ShellRuleE2E, NoShellWhereTheCallerMayBeOnTheConsole) {
  const Start starts[] = {
      {"no argument", {}, false, {}, false},
      {"%# left as it was", {"%#"}, false, {}, false},
      {"{node} left as it was", {"{node}"}, false, {}, false},
      {"node1", {"node1"}, false, {}, false},
      {".5", {".5"}, false, {}, false},
      {"COM0: while DANKMIRE_COM2 is set", {"1"}, true, {}, false},
      {"DANKMIRE_SYSOP_SHELL=yes", {}, false, {{"DANKMIRE_SYSOP_SHELL", "yes"}}, false},
      {"DANKMIRE_SYSOP_SHELL=0", {}, false, {{"DANKMIRE_SYSOP_SHELL", "0"}}, false},
      {"DANKMIRE_SYSOP_SHELL=' 1'", {}, false, {{"DANKMIRE_SYSOP_SHELL", " 1"}}, false},
  };
  for (const Start& s : starts) PressF5(s);
}

TEST(ShellRuleE2E, ShellOpensWhereTheSysopHasSwitchedItOn) {
  const Start starts[] = {
      {"local game", {}, false, {{"DANKMIRE_SYSOP_SHELL", "1"}}, true},
      {"%# left as it was", {"%#"}, false, {{"DANKMIRE_SYSOP_SHELL", "1"}}, true},
      {"COM0: while DANKMIRE_COM2 is set", {"1"}, true, {{"DANKMIRE_SYSOP_SHELL", "1"}}, true},
  };
  for (const Start& s : starts) PressF5(s);
}

TEST(ShellRuleE2E, ShellOpensOnANamedConsole) {
  Call call(Line::kStdio);
  const fs::path marker = call.dir().path() / "shell-ran";
  Launch launch;
  launch.env["SHELL"] = FakeShell(call.dir());
  call.Start(launch);
  ASSERT_TRUE(call.ToNamePrompt());
  call.console().Send(kF5);
  ASSERT_TRUE(call.WaitConsole("Sysop returning from Dos...  Howdy!", 10s));
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_NE(call.console().output().find("SHELL-RAN"), std::string::npos);
  EXPECT_EQ(call.line().output().find("SHELL-RAN"), std::string::npos);
  call.console().Send(std::string(kF8));
  EXPECT_EQ(call.Wait(15s), 0);
  call.ExpectLeftNothingBehind();
}

// Whether anything of the sysop's: the status bar, or a shell.
void ExpectTheCallerGotNothingOfTheSysops(Call& call) {
  call.Settle(300ms, 3s);
  const std::string& seen = call.line().output();
  EXPECT_EQ(seen.find("Time Used:"), std::string::npos) << "the status bar reached the caller";
  EXPECT_EQ(seen.find("Sysop shelling"), std::string::npos);
  EXPECT_EQ(seen.find("SHELL-RAN"), std::string::npos);
  EXPECT_FALSE(fs::exists(call.dir().path() / "shell-ran"));
}

// The caller's own terminal named as the console (a start script's mistake, or a BBS's): the
// sysop's view, keys and F5 would all be the caller's. The door says why on stderr and runs
// without a local view.
TEST(ShellRuleE2E, TheCallersTerminalIsNeverTheConsole) {
  struct Case {
    const char* name;
    Line line;
    const char* console;  // nullptr: the line's pty by its name
  } cases[] = {
      {"/dev/tty, the caller on stdio", Line::kStdio, "/dev/tty"},
      {"the caller's pty on stdio, by name", Line::kStdio, nullptr},
      {"/dev/stdin, the caller on stdio", Line::kStdio, "/dev/stdin"},
      {"the pty DANKMIRE_COM1 names", Line::kDevice, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(c.line);
    const std::string console = c.console != nullptr ? c.console : call.line().slave_path();
    Launch launch;
    launch.console = false;
    launch.env["DANKMIRE_CONSOLE"] = console;
    launch.env["SHELL"] = FakeShell(call.dir());
    call.Start(launch);
    ASSERT_TRUE(call.PlayIntro());
    call.line().Send(kF5);
    ExpectTheCallerGotNothingOfTheSysops(call);
    EXPECT_TRUE(call.Quit());
    EXPECT_NE(call.door().stderr_text().find("dankmire: the console " + console +
                                             " is the caller's line; going on without the "
                                             "local view"),
              std::string::npos)
        << call.door().stderr_text();
    call.ExpectLeftNothingBehind();
  }
}

// A door running as root (as some BBSes run doors) takes no other user's terminal as its
// console: F5 there would be root's shell for whoever holds it.
TEST(ShellRuleE2E, ARootDoorTakesNoTerminalOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a pty to another user";
  constexpr uid_t kNobody = 65534;
  Pty theirs;
  ASSERT_EQ(chown(theirs.slave_path().c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  Call call(Line::kStdio);
  Launch launch;
  launch.console = false;
  launch.env["DANKMIRE_CONSOLE"] = theirs.slave_path();
  launch.env["SHELL"] = FakeShell(call.dir());
  call.Start(launch);
  ASSERT_TRUE(call.PlayIntro());
  theirs.Send(kF5);
  ExpectTheCallerGotNothingOfTheSysops(call);
  theirs.WaitQuiet(100ms, 1s);
  // Only the terminal's own echo of the key (as ^[[15~): nothing drawn, nothing taken raw.
  EXPECT_EQ(theirs.output().find('\x1b'), std::string::npos) << "the door drew on it";
  EXPECT_TRUE(IsCooked(theirs.slave()));
  EXPECT_TRUE(call.Quit());
  EXPECT_NE(call.door().stderr_text().find("dankmire: the console " + theirs.slave_path() +
                                           " belongs to uid 65534, not to the door's user (uid "
                                           "0); going on without the local view"),
            std::string::npos)
      << call.door().stderr_text();
}

}  // namespace
}  // namespace dankmire::e2e
