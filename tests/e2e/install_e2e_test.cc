// The package a sysop installs: `cmake --install` of this build tree into a fresh prefix, then
// the installed door started from a copy of the installed game directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pty_harness.h"
#include "temp_dir.h"
#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dankmire::testing::TempDir;

const std::string kTitle = "Dankmire v1.6Beta";
const std::string kF8 = "\x1b[19~";

// A man page as installed, gzip-compressed; empty when it is not there or not gzip.
std::string ReadManPage(const fs::path& path) {
  if (!fs::is_regular_file(path)) return "";
  const std::string command = "gzip -dc '" + path.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  return pclose(pipe) == 0 ? text : "";
}

int CountScreens(const fs::path& dir) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".ans") ++n;
  }
  return n;
}

class InstallE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    StartOptions o;
    o.binary = DANKMIRE_CMAKE_COMMAND;
    o.args = {"--install", DANKMIRE_BUILD_DIR, "--prefix", prefix_.path()};
    DoorProcess install(o);
    const std::optional<int> status = install.Wait(120s);
    ASSERT_EQ(status, 0) << install.stderr_text();
  }

  fs::path Installed(const std::string& relative) const {
    return fs::path(prefix_.path()) / relative;
  }

  TempDir prefix_;
};

TEST_F(InstallE2E, PutsEachPieceWhereTheReadmeSays) {
  for (const char* program :
       {"bin/dankmire", "bin/dankmire-nodes", "bin/dankmire-watch", "bin/dankmire-server"}) {
    EXPECT_EQ(access(Installed(program).c_str(), X_OK), 0) << program;
  }
  const fs::path game = Installed("share/dankmire");
  EXPECT_EQ(CountScreens(game), 23);
  for (const char* file : {"BBSDOOR.CFG", "DANKMIRE.INF", "README.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(game / file)) << file;
  }
  // No node is set up: the sysop writes the records for the BBS.
  EXPECT_EQ(fs::file_size(game / "DANKMIRE.INF"), 0u);
  for (const auto& entry : fs::directory_iterator(game)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
  }
  const std::string door_page = ReadManPage(Installed("share/man/man6/dankmire.6.gz"));
  EXPECT_NE(door_page.find(".TH DANKMIRE 6"), std::string::npos);
  for (const char* topic :
       {"DANKMIRE_COM", "DANKMIRE_CONSOLE", "BBSDOOR.CFG", "104", "PgUp", "EXIT STATUS"}) {
    EXPECT_NE(door_page.find(topic), std::string::npos) << topic;
  }
  EXPECT_NE(
      ReadManPage(Installed("share/man/man6/dankmire-nodes.6.gz")).find(".TH DANKMIRE-NODES 6"),
      std::string::npos);
  const std::string watch_page = ReadManPage(Installed("share/man/man6/dankmire-watch.6.gz"));
  EXPECT_NE(watch_page.find(".TH DANKMIRE-WATCH 6"), std::string::npos);
  for (const char* topic : {"0700", "0600", "XDG_RUNTIME_DIR", "Ctrl-]", "\\-\\-list"}) {
    EXPECT_NE(watch_page.find(topic), std::string::npos) << topic;
  }
  EXPECT_NE(
      ReadManPage(Installed("share/man/man6/dankmire-server.6.gz")).find(".TH DANKMIRE-SERVER 6"),
      std::string::npos);
  // The server's unit names this installation's server and game directory.
  std::ifstream unit_file(Installed("lib/systemd/system/dankmire-server.service"));
  const std::string unit((std::istreambuf_iterator<char>(unit_file)),
                         std::istreambuf_iterator<char>());
  EXPECT_NE(unit.find("ExecStart=" + Installed("bin/dankmire-server").string() + " "),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("cp -R " + Installed("share/dankmire").string() + "/. ."), std::string::npos)
      << unit;
}

TEST_F(InstallE2E, InstalledDoorRunsFromACopyOfTheInstalledGameDirectory) {
  TempDir play;
  fs::copy(Installed("share/dankmire"), play.path(), fs::copy_options::recursive);
  Call call(Line::kNone, GameFiles::kAsShipped);
  Launch installed;
  installed.binary = Installed("bin/dankmire").string();
  installed.cwd = play.path();
  installed.args.clear();
  call.Start(installed);
  Pty& local = call.console();
  DoorProcess& door = call.door();
  ASSERT_TRUE(local.WaitFor(kTitle, 5s)) << door.stderr_text();
  ASSERT_TRUE(local.WaitFor("Continue", 5s)) << StripAnsi(local.output());
  local.Send(kF8);
  EXPECT_EQ(WaitReading(door, 10s, {&local}), 0);
}

// A sysop trying `dankmire 1` in a fresh copy gets no call for a made-up caller on their own
// terminal: node 1 has no record yet, and the door says so and ends.
TEST_F(InstallE2E, NodeOneInAFreshCopyStartsNoCall) {
  TempDir play;
  fs::copy(Installed("share/dankmire"), play.path(), fs::copy_options::recursive);
  Call call(Line::kNone, GameFiles::kShippedOnly);
  Launch installed;
  installed.binary = Installed("bin/dankmire").string();
  installed.cwd = play.path();
  call.Start(installed);
  Pty& terminal = call.console();
  DoorProcess& door = call.door();
  EXPECT_EQ(WaitReading(door, 10s, {&terminal}), 0);
  EXPECT_NE(door.stderr_text().find("Could not find your"), std::string::npos)
      << door.stderr_text();
  const std::string shown = StripAnsi(terminal.output());
  EXPECT_EQ(shown.find("Continue"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("rolled into town"), std::string::npos) << shown;
}

}  // namespace
}  // namespace dankmire::e2e
