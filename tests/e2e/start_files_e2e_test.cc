// The files the door starts from, as a careless or hostile system leaves them: a drop file or
// configuration of gigabytes without a line end, and files that are there but cannot be read.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// SIGTERM ends the call as the sysop's F8 does, with its two seconds for the caller to read;
// the rest is margin for a loaded machine.
constexpr auto kTerminateLimit = 4500ms;

// A file of `size` bytes that takes no room on disk: all NULs, no line end anywhere.
void MakeSparse(const GameDir& dir, const std::string& name, std::uintmax_t size) {
  const fs::path path = dir.path() / name;
  fs::remove(path);
  { std::ofstream create(path); }
  fs::resize_file(path, size);
}

TEST(StartFilesE2E, SparseFilesWithoutLineEndsStartFastAndEndOnSigterm) {
  struct Case {
    const char* name;
    const char* file;
    // What the sysop sees once the door has read its files.
    const char* shown;
  } cases[] = {
      // Line 1 names no port: a call on the local screen alone.
      {"drop file", "node1/DOOR.SYS", "Dankmire v1.6Beta"},
      // No node record file named: the start fails, and says so.
      {"configuration", "BBSDOOR.CFG", "Could not find your .INF file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    MakeSparse(call.dir(), c.file, 16ull << 30);
    call.Start();
    ASSERT_TRUE(call.WaitConsole(c.shown, 5s)) << StripAnsi(call.console().output());
    const auto start = Steady::now();
    call.door().Signal(SIGTERM);
    EXPECT_EQ(call.Wait(10s), 0);
    EXPECT_LT(Steady::now() - start, kTerminateLimit);
    call.ExpectLeftNothingBehind();
  }
}

// A screen file of gigabytes is read no further than its first megabyte: the call goes on at
// once, the caller is not flooded, and SIGTERM ends the call as ever.
TEST(StartFilesE2E, AHugeScreenIsShownToItsFirstMegabyte) {
  constexpr std::size_t kBound = 1024 * 1024;
  struct Case {
    const char* name;
    bool sparse;  // else lines of text
  } cases[] = {{"ten sparse gigabytes", true}, {"eight megabytes of lines", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    if (c.sparse) {
      MakeSparse(call.dir(), "intro.ans", 10ull << 30);
    } else {
      const std::string line = std::string(78, '#') + "\r\n";
      std::string text;
      while (text.size() < 8 * kBound) text += line;
      call.dir().Write("intro.ans", text);
    }
    call.Start();
    // Seconds at most where reading it all took most of a minute.
    ASSERT_TRUE(call.WaitLine("Continue", 20s)) << call.line().output().size() << " bytes sent";
    EXPECT_LT(call.line().output().size(), kBound + 64 * 1024) << "the bound and the call's own";
    const auto start = Steady::now();
    call.door().Signal(SIGTERM);
    EXPECT_EQ(call.Wait(10s), 0);
    EXPECT_LT(Steady::now() - start, kTerminateLimit);
    call.ExpectLeftNothingBehind();
  }
}

// A link to itself: there, but no open of it ever succeeds (ELOOP, whoever runs the test).
void MakeUnopenable(const GameDir& dir, const std::string& name) {
  fs::remove(dir.path() / name);
  fs::create_symlink(fs::path(name).filename(), dir.path() / name);
}

TEST(StartFilesE2E, AFileThatIsThereButCannotBeReadNamesTheCause) {
  const std::string loop = ": Too many levels of symbolic links";
  struct Case {
    const char* file;
    std::string message;
  } cases[] = {
      {"DANKMIRE.INF", "Could not read DANKMIRE.INF" + loop},
      {"BBSDOOR.CFG", "Could not read BBSDOOR.CFG" + loop},
      {"node1/DOOR.SYS", "Could not read NODE1\\DOOR.SYS" + loop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Call call;
    MakeUnopenable(call.dir(), c.file);
    call.Start();
    EXPECT_TRUE(call.WaitConsole(c.message, 5s)) << StripAnsi(call.console().output());
    EXPECT_EQ(call.Wait(10s), 0);
    EXPECT_NE(call.door().stderr_text().find("dankmire: " + c.message + "\n"), std::string::npos)
        << call.door().stderr_text();
    EXPECT_EQ(call.door().stderr_text().find("Could not find"), std::string::npos);
    EXPECT_EQ(call.line().output(), "");
    call.ExpectLeftNothingBehind();
  }
}

TEST(StartFilesE2E, TooFewDescriptorsIsNotAMissingFile) {
  // The sanitizer's runtime needs descriptors of its own and gives up before the door runs.
  if (Sanitized()) GTEST_SKIP() << "the sanitizer runtime cannot start under such a limit";
  // The door's own descriptors are not known here: the limit goes up from far too few until
  // the door starts, and somewhere on the way an open fails for want of a descriptor.
  bool named = false;
  for (int limit = 4; limit <= 24; ++limit) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    Call call;
    Launch launch;
    launch.open_files = limit;
    call.Start(launch);
    const bool started = call.WaitReady(3s);
    if (started || !call.door().Wait(0ms).has_value()) call.door().Signal(SIGTERM);
    const std::optional<int> status = call.Wait(10s);
    // 127: the loader had no descriptor for the libraries; the door never ran.
    if (status == 127) continue;
    EXPECT_EQ(status, 0);
    const std::string err = call.door().stderr_text();
    EXPECT_EQ(err.find("Could not find your .INF file."), std::string::npos) << err;
    if (err.find("Could not read BBSDOOR.CFG: Too many open files") != std::string::npos ||
        err.find("Could not read DANKMIRE.INF: Too many open files") != std::string::npos) {
      named = true;
      // The fix is in the limit the BBS starts the door with, not in the file.
      EXPECT_NE(err.find("(ulimit -n)"), std::string::npos) << err;
    }
    if (started) break;
  }
  EXPECT_TRUE(named);
}

TEST(StartFilesE2E, FileTextOnStderrHasItsControlBytesEscaped) {
  Call call;
  call.dir().Write("DANKMIRE.INF", NodeRecord("NODE1", "\x1b[2J\x07X.SYS"));
  call.Start();
  EXPECT_EQ(call.Wait(10s), 0);
  const std::string err = call.door().stderr_text();
  EXPECT_NE(err.find("dankmire: Could not find your \\x1B[2J\\x07X.SYS file.\n"), std::string::npos)
      << err;
  EXPECT_EQ(err.find_first_of("\x1b\x07"), std::string::npos);
}

// One line for each call in the game directory's DANKMIRE.LOG, however the call ended.
TEST(StartFilesE2E, EachCallLeavesOneLineInTheLog) {
  Call call;
  call.dir().Write("DANKMIRE.LOG", "an older line\n");
  call.Start();
  ASSERT_TRUE(call.WaitReady(10s));
  call.door().Signal(SIGTERM);
  EXPECT_EQ(call.Wait(10s), 0);

  Call failed;
  fs::remove(failed.dir().path() / "DANKMIRE.INF");
  fs::copy_file(call.dir().path() / "DANKMIRE.LOG", failed.dir().path() / "DANKMIRE.LOG");
  failed.Start();
  EXPECT_EQ(failed.Wait(10s), 0);

  const std::string log = failed.dir().Read("DANKMIRE.LOG").value_or("");
  const std::string when = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";
  EXPECT_TRUE(std::regex_match(
      log, std::regex("an older line\n" + when + "node 1 Remote Caller: ended by SIGTERM\n" + when +
                      "node 1 -: could not start: Could not find your \\.INF file\\. [^\n]+\n")))
      << log;
}

}  // namespace
}  // namespace dankmire::e2e
