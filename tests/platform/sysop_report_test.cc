// The sysop's report: stderr while it is a place of its own, else the call log; and the line and
// the watch service telling their troubles through it rather than on stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux_line.h"
#include "platform/sysop_notes.h"
#include "platform/watch_server.h"
#include "temp_dir.h"

namespace dankmire {
namespace {

using testing::TempDir;

// What the process writes on stderr while it lives.
class StderrCapture {
 public:
  // Keeps a duplicate of the real stderr and puts the pipe's write end in its place, so both stdio
  // and raw writes to descriptor 2 are caught. The pipe is not read before Take(), so a test must
  // write less than it holds or the writer would block.
  StderrCapture() {
    EXPECT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
    saved_ = dup(STDERR_FILENO);
    dup2(pipe_[1], STDERR_FILENO);
  }
  ~StderrCapture() { Take(); }
  // saved_ doubles as the done flag: once it is -1, a second call, such as the destructor's,
  // returns the text already gathered and leaves the descriptors alone.
  std::string Take() {
    if (saved_ < 0) return text_;
    // Two descriptors hold the write end, stderr itself and pipe_[1]. Both must go before the read
    // loop, which ends only at end of file; with one left open it would block for good.
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(pipe_[1]);
    saved_ = -1;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_[0], buffer, sizeof buffer)) > 0) text_.append(buffer, n);
    close(pipe_[0]);
    return text_;
  }

 private:
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
  std::string text_;
};

// A file that cannot be opened reads as an empty string, so a missing log shows up as a mismatch
// with the expected line.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Recorded : public SysopReport {
 public:
  void Note(std::string_view message) override { said.emplace_back(message); }
  std::vector<std::string> said;
};

// stderr_free is held by reference and looked at when a note is made, so the caller's variable
// must outlive the result. The last function shapes a note for the log: "x" becomes "T node 1 -:
// x".
SysopNotes NotesInto(const std::string& log, const bool& stderr_free) {
  return SysopNotes(
      log, [&stderr_free] { return stderr_free; },
      [](std::string_view message) { return "T node 1 -: " + std::string(message); });
}

TEST(SysopNotes, OnStderrWhereItIsFreeElseInTheLog) {
  TempDir dir;
  const std::string log = dir / "DANKMIRE.LOG";
  for (const bool free : {true, false}) {
    SCOPED_TRACE(free);
    // Each turn starts without a log, so the checks on its absence and its exact content speak of
    // this turn alone.
    std::filesystem::remove(log);
    SysopNotes notes = NotesInto(log, free);
    StderrCapture err;
    notes.Note("node 1 is not offered to dankmire-watch: /run: not a directory");
    if (free) {
      EXPECT_EQ(err.Take(),
                "dankmire: node 1 is not offered to dankmire-watch: /run: not a directory\n");
      EXPECT_FALSE(std::filesystem::exists(log));
    } else {
      EXPECT_EQ(err.Take(), "");
      EXPECT_EQ(ReadAll(log),
                "T node 1 -: node 1 is not offered to dankmire-watch: /run: not a directory\n");
    }
  }
}

// A log that cannot be written says why on a free stderr, with its own reason; on the caller's
// line it says nothing.
TEST(SysopNotes, ALogThatCannotBeWrittenIsToldOnlyOnAFreeStderr) {
  TempDir dir;
  // A directory in the log's place makes opening it for writing fail even for root, whom
  // permission bits would not stop.
  const std::string log = dir.MakeDir("DANKMIRE.LOG");
  for (const bool free : {true, false}) {
    SCOPED_TRACE(free);
    SysopNotes notes = NotesInto(log, free);
    StderrCapture err;
    // On a free stderr this failed write gives the "Is a directory" line and the note below
    // follows on a line of its own. Otherwise the note is bound for the same unwritable log, and
    // both vanish silently.
    notes.Log("T node 1 Bud: carrier lost");
    notes.Note("the line took no output for 30 seconds; treating the caller as gone");
    EXPECT_EQ(err.Take(), free ? "dankmire: " + log +
                                     ": Is a directory\ndankmire: the line took no output for 30 "
                                     "seconds; treating the caller as gone\n"
                               : "");
  }
}

TEST(SysopNotes, TheLineComplainsThroughItsReport) {
  struct OneDeviceNamed : LinePlaces {
    std::string_view LineName(int port) const override {
      return port == 1 ? "/nonexistent/ttyS9" : "";
    }
    bool AnyHostAllowed() const override { return false; }
  } places;
  Recorded report;
  LinuxLine line({.places = &places, .report = &report});
  StderrCapture err;
  int status = 0;
  line.SerialOpen(1, status, 8, 0, 1, 38400, 0, 0);
  // The device does not exist, so the open fails, and the line then counts as one whose carrier is
  // lost.
  EXPECT_TRUE(line.SerialCarrierLost());
  EXPECT_EQ(err.Take(), "");
  EXPECT_EQ(report.said,
            std::vector<std::string>{
                "cannot open COM1 line /nonexistent/ttyS9: No such file or directory"});
}

TEST(SysopNotes, AWatchSocketNotOfferedIsToldThroughTheReport) {
  TempDir dir;
  // A plain file where a directory is needed makes the offer fail: no server comes back, and the
  // reason goes to the report once.
  const std::string run = dir.Write("run", "a file where the directory should be");
  Recorded report;
  StderrCapture err;
  EXPECT_EQ(WatchServer::Offer(run, 3, &report), nullptr);
  EXPECT_EQ(err.Take(), "");
  EXPECT_EQ(report.said, std::vector<std::string>{"node 3 is not offered to dankmire-watch: " +
                                                  run + ": not a directory"});
}

TEST(SameOpenFile, TellsTheSameFileTerminalOrSocketFromAnother) {
  int master = -1;
  int slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // A second open of the slave, unlike the dup() below, has its own open file description, yet
  // must count as the same file. O_NOCTTY keeps the terminal from becoming the test's controlling
  // one.
  const int again = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  int one[2];
  int other[2];
  ASSERT_EQ(pipe2(one, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(other, O_CLOEXEC), 0);
  const int copy = dup(one[1]);
  EXPECT_TRUE(SameOpenFile(slave, again));
  EXPECT_TRUE(SameOpenFile(one[1], copy));
  EXPECT_FALSE(SameOpenFile(one[1], other[1]));
  // The two ends of one pseudo-terminal are different files, and -1 matches nothing.
  EXPECT_FALSE(SameOpenFile(slave, master));
  EXPECT_FALSE(SameOpenFile(slave, -1));
  for (const int fd : {master, slave, again, one[0], one[1], other[0], other[1], copy}) close(fd);
}

}  // namespace
}  // namespace dankmire
