// Starting the door by hand, as a newcomer does: --help and --version, a local game started
// where there is no game directory or with no terminal to play on, and the game directory a
// test copies from data/ after games were played there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "temp_dir.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dankmire::testing::TempDir;

const std::string kTitle = "Dankmire v1.6Beta";
const std::string kF8 = "\x1b[19~";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A local start with the sysop's terminal on stdin and stdout, its sockets in the game
// directory's run/ (as with no XDG_RUNTIME_DIR), so anything it leaves there shows.
StartOptions LocalStart(const fs::path& dir, const Pty& terminal) {
  StartOptions o;
  o.cwd = dir;
  o.env["XDG_RUNTIME_DIR"] = "";
  SysopOnStdio(o, terminal);
  return o;
}

void ExpectNothingLeftIn(const fs::path& dir) {
  EXPECT_FALSE(fs::exists(dir / "DANKMIRE.LOG"));
  EXPECT_FALSE(fs::exists(dir / "run"));
}

TEST(LocalStartE2E, HelpAndVersionAloneAnswerOnStandardOutputAndStartNoGame) {
  struct Case {
    std::vector<std::string> args;
    std::string out_starts;
  } cases[] = {
      {{"--help"}, "Usage: dankmire [NODE]\n"},
      {{"-h"}, "Usage: dankmire [NODE]\n"},
      {{"--version"}, "dankmire " DANKMIRE_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    GameDir dir;
    Pty terminal;
    const fs::path out_path = dir.path() / "out.txt";
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    StartOptions o = LocalStart(dir.path(), terminal);
    o.args = c.args;
    o.stdout_fd = out_fd;
    DoorProcess door(o);
    EXPECT_EQ(WaitReading(door, 5s, {&terminal}), 0);
    terminal.Drain();
    close(out_fd);
    const std::string out = ReadAll(out_path);
    EXPECT_EQ(out.substr(0, c.out_starts.size()), c.out_starts) << out;
    EXPECT_EQ(door.stderr_text(), "");
    EXPECT_EQ(terminal.output(), "");
    ExpectNothingLeftIn(dir.path());
  }

  // Only those exact arguments: a tail that merely starts with one is read as a BBS's, as
  // always (here: no node number, so a local game).
  GameDir dir;
  Pty terminal;
  StartOptions o = LocalStart(dir.path(), terminal);
  o.args = {"--help", "me"};
  DoorProcess door(o);
  ASSERT_TRUE(terminal.WaitFor(kTitle, 5s)) << door.stderr_text();
  terminal.Send(kF8);
  EXPECT_EQ(WaitReading(door, 10s, {&terminal}), 0);
}

TEST(LocalStartE2E, OutsideAGameDirectoryItSaysWhatIsMissingWhereAndEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // copied from data/
    std::string missing;
    bool stderr_on_terminal;
  } cases[] = {
      {"an empty directory", {}, "BBSDOOR.CFG and the screen files (*.ans) are not there", false},
      {"the configuration alone", {"BBSDOOR.CFG"}, "the screen files (*.ans) are not there", false},
      {"an empty directory, stderr the terminal",
       {},
       "BBSDOOR.CFG and the screen files (*.ans) are not there",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const std::string& file : c.files) {
      fs::copy_file(fs::path(DANKMIRE_SOURCE_DIR) / "data" / file, dir / file);
    }
    Pty terminal;
    StartOptions o = LocalStart(dir.path(), terminal);
    if (c.stderr_on_terminal) o.stderr_fd = terminal.slave();
    DoorProcess door(o);
    EXPECT_EQ(WaitReading(door, 5s, {&terminal}), 0);
    terminal.Drain();
    const std::string said = dir.path() + " is not a game directory: " + c.missing;
    const std::string shown = terminal.output();
    EXPECT_NE(shown.find(said), std::string::npos) << shown;
    if (c.stderr_on_terminal) {
      EXPECT_EQ(shown.find(said), shown.rfind(said)) << "once is enough: " << shown;
    } else {
      EXPECT_NE(door.stderr_text().find("dankmire: " + said), std::string::npos)
          << door.stderr_text();
    }
    EXPECT_EQ(shown.find(kTitle), std::string::npos);
    EXPECT_TRUE(IsCooked(terminal.slave()));
    ExpectNothingLeftIn(dir.path());
  }
}

// Nothing to draw on and no keys to read: today's blank game until the inactivity limit
// would help nobody.
TEST(LocalStartE2E, WithoutATerminalItSaysWhichStreamIsNotOneAndEndsAtOnce) {
  struct Case {
    const char* name;
    enum { kPipe, kFile, kNullInput } out;
    std::string says;  // after "dankmire: "; {file} stands for the output file's path
  } cases[] = {
      {"stdout a pipe", Case::kPipe, "standard output is a pipe, not a terminal"},
      {"stdout a file", Case::kFile, "standard output is {file}, not a terminal"},
      {"stdin /dev/null", Case::kNullInput, "standard input is /dev/null, not a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir dir;
    Pty terminal;
    StartOptions o = LocalStart(dir.path(), terminal);
    int pipe_fds[2] = {-1, -1};
    const fs::path file = dir.path() / "out.txt";
    int file_fd = -1;
    if (c.out == Case::kPipe) {
      ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
      fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
      o.stdout_fd = pipe_fds[1];
    } else if (c.out == Case::kFile) {
      file_fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      o.stdin_fd = -1;
      o.stdout_fd = file_fd;
    } else {
      o.stdin_fd = -1;
    }
    const auto started = std::chrono::steady_clock::now();
    DoorProcess door(o);
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    if (file_fd >= 0) close(file_fd);
    EXPECT_EQ(WaitReading(door, 10s, {&terminal}), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    std::string says = c.says;
    if (const std::size_t at = says.find("{file}"); at != std::string::npos) {
      says.replace(at, 6, file.string());
    }
    EXPECT_NE(door.stderr_text().find("dankmire: " + says), std::string::npos)
        << door.stderr_text();
    if (pipe_fds[0] >= 0) {
      char byte;
      EXPECT_EQ(read(pipe_fds[0], &byte, 1), 0) << "nothing drawn into the pipe";
      close(pipe_fds[0]);
    }
    EXPECT_TRUE(IsCooked(terminal.slave()));
    EXPECT_FALSE(fs::exists(dir.path() / "run"));
  }
}

// What a game played in data/ left there (the call log, watch sockets, a player file) is no
// file of the game's, so no test's game directory gets it. The sample nodes come along, unless
// the test asks for the game directory as installed.
TEST(LocalStartE2E, ATestsGameDirectoryTakesOnlyTheGamesOwnFilesFromData) {
  TempDir data;
  fs::copy(fs::path(DANKMIRE_SOURCE_DIR) / "data", data.path(), fs::copy_options::recursive);
  data.Write("DANKMIRE.LOG", "2026-12-23 18:30:02 node 0 Sysop: the caller left the game\n");
  data.Write("run/local.sock", "");
  data.Write("Bud", "Bud\r\n");
  data.Write("node1/Bud", "Bud\r\n");
  for (const GameDir::Contents contents :
       {GameDir::Contents::kWithSampleNodes, GameDir::Contents::kShippedOnly}) {
    const bool samples = contents == GameDir::Contents::kWithSampleNodes;
    SCOPED_TRACE(samples ? "with the sample nodes" : "as installed");
    GameDir dir(contents, data.path());
    for (const char* left : {"DANKMIRE.LOG", "run", "Bud", "node1/Bud"}) {
      EXPECT_FALSE(fs::exists(dir.path() / left)) << left;
    }
    for (const char* own : {"BBSDOOR.CFG", "DANKMIRE.INF", "README.txt", "intro.ans"}) {
      EXPECT_TRUE(fs::is_regular_file(dir.path() / own)) << own;
    }
    EXPECT_EQ(fs::file_size(dir.path() / "DANKMIRE.INF"), samples ? 3 * 104u : 0u);
    for (const char* sample : {"node1/DOOR.SYS", "node2/DORINFO1.DEF", "node3/TRIBBS.SYS"}) {
      EXPECT_EQ(fs::is_regular_file(dir.path() / sample), samples) << sample;
    }
    EXPECT_EQ(fs::exists(dir.path() / "node1"), samples);
  }
}

}  // namespace
}  // namespace dankmire::e2e
