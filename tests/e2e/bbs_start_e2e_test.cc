// The door started the way Linux BBS packages start a native door, from the drop files they
// really write: the caller on stdin and stdout (a cooked pty that is the door's controlling
// terminal), COM1 in the drop file, and a node record written with dankmire-nodes. The sysop
// watches through DANKMIRE_CONSOLE.
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pty_harness.h"
#include "tests/e2e/call_driver.h"
#include "vt_model.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kF8 = "\x1b[19~";

struct BbsStart {
  const char* name;
  const char* fixture;    // in tests/data/dropfiles
  const char* drop_dir;   // where that BBS writes it, under the game directory's parent
  const char* drop_name;  // the name it gives the file
  bool lf_only;           // LF line ends, as some BBS packages write for native doors
  // What the sysop's status bar shows for the caller.
  const char* caller;
  const char* level;
  const char* baud;
  const char* minutes;
};

// The fixtures all describe caller "Test Caller" on node 1; the time and level are what each
// BBS writes.
const BbsStart kStarts[] = {
    {"SynchronetDoorSys", "synchronet-DOOR.SYS", "sbbs/node1", "DOOR.SYS", false, "Test Caller",
     "90", "38400", "60"},
    {"SynchronetNativeDoorSys", "synchronet-DOOR.SYS", "sbbs/node1", "door.sys", true,
     "Test Caller", "90", "38400", "60"},
    {"SynchronetDorinfo", "synchronet-DORINFO1.DEF", "sbbs/node1", "DORINFO1.DEF", false,
     "TEST CALLER", "90", "38400", "60"},
    {"EnigmaDoorSys", "enigma-DOOR.SYS", "enigma/drop/node1", "DOOR.SYS", false, "Test Caller",
     "100", "57600", "256"},
    // Handle -1: the caller on standard I/O all the same.
    {"EnigmaDoor32Sys", "enigma-door32.sys", "enigma/drop/node1", "door32.sys", false,
     "Test Caller", "100", "115200", "546"},
};

// Test names in failure messages instead of the struct's bytes.
void PrintTo(const BbsStart& bbs, std::ostream* out) { *out << bbs.name; }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Runs dankmire-nodes in the game directory, as the sysop sets the door up.
void SetNode(const GameDir& dir, const std::string& node, const std::string& path,
             const std::string& drop) {
  StartOptions o;
  o.binary = DANKMIRE_NODES_BINARY;
  o.args = {"set", "DANKMIRE.INF", node, "--path", path, "--drop", drop};
  o.cwd = dir.path();
  DoorProcess tool(o);
  ASSERT_EQ(tool.Wait(10s), 0) << tool.stderr_text();
}

// The text of a status bar field: `width` cells from `col` of `row`, trailing blanks dropped.
std::string Field(const Screen& screen, int row, int col, std::size_t width) {
  std::string text = screen.RowText(row).substr(static_cast<std::size_t>(col - 1), width);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Waits for text on the caller's side while reading the sysop's side too, as a sysop's terminal
// does: a console nobody reads would make the door give up drawing on it.
bool WaitOnLine(Pty& line, Pty& console, const std::string& text, std::chrono::milliseconds timeout,
                std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!line.WaitFor(text, 50ms, from)) {
    console.Drain();
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  console.Drain();
  return true;
}

class BbsStartE2E : public ::testing::TestWithParam<BbsStart> {};

TEST_P(BbsStartE2E, CallerReachesTheMainMenuAndTheSysopSeesTheDropFile) {
  const BbsStart& bbs = GetParam();
  GameDir dir;
  const fs::path drop_dir = dir.path() / "bbs" / bbs.drop_dir;
  std::string drop = ReadAll(fs::path(DANKMIRE_SOURCE_DIR) / "tests/data/dropfiles" / bbs.fixture);
  ASSERT_FALSE(drop.empty()) << bbs.fixture;
  if (bbs.lf_only) drop = WithoutCr(drop);
  dir.Write("bbs/" + std::string(bbs.drop_dir) + "/" + bbs.drop_name, drop);
  SetNode(dir, "1", drop_dir.string(), bbs.drop_name);
  // Another node's record, so reading the wrong one shows.
  SetNode(dir, "2", (dir.path() / "bbs/elsewhere").string(), "DOOR.SYS");

  Call call(Line::kStdio, GameFiles::kAsShipped);
  Pty& line = call.line();
  Pty& console = call.console();
  ASSERT_TRUE(IsCooked(line.slave()));
  Launch launch;
  launch.cwd = dir.path();
  call.Start(launch);
  DoorProcess& door = call.door();

  // The three opening screens, then the name prompt.
  auto wait_for = [&](const std::string& text, std::size_t from) {
    return WaitOnLine(line, console, text, 5s, from);
  };
  for (int screen = 0; screen < 3; ++screen) {
    ASSERT_TRUE(wait_for("Continue", line.output().size())) << screen;
    line.WaitQuiet(200ms, 2s);
    line.Send(" ");
  }
  ASSERT_TRUE(wait_for("What is your name?:", 0)) << StripAnsi(line.output());
  line.WaitQuiet(200ms, 2s);
  std::size_t from = line.output().size();
  line.Send("Tester");
  ASSERT_TRUE(wait_for("Tester", from));
  from = line.output().size();
  line.Send("\r");
  ASSERT_TRUE(wait_for("Choose A Option:", from)) << StripAnsi(line.output());
  EXPECT_EQ(StripAnsi(line.output()).find("Time Left:"), std::string::npos) << "the sysop's bar";

  console.WaitQuiet(300ms, 3s);
  dankmire::testing::VtModel view;
  view.Feed(console.output());
  const Screen& screen = view.screen();
  EXPECT_EQ(Field(screen, 24, 8, 16), bbs.caller) << screen.RowText(24);
  EXPECT_EQ(Field(screen, 25, 9, 8), bbs.level) << screen.RowText(25);
  EXPECT_EQ(Field(screen, 25, 24, 8), bbs.baud) << screen.RowText(25);
  EXPECT_EQ(Field(screen, 25, 38, 6), "1") << screen.RowText(25);
  EXPECT_EQ(Field(screen, 25, 56, 6), bbs.minutes) << screen.RowText(25);
  EXPECT_NE(screen.RowText(22).find("Choose A Option:"), std::string::npos);

  console.Send(kF8);
  EXPECT_EQ(WaitReading(door, 10s, {&line, &console}), 0);
  EXPECT_TRUE(IsCooked(line.slave()));
}

INSTANTIATE_TEST_SUITE_P(DropFiles, BbsStartE2E, ::testing::ValuesIn(kStarts),
                         [](const ::testing::TestParamInfo<BbsStart>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dankmire::e2e
