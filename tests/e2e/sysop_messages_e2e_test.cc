// What the door tells the sysop, and where: a failed start names the file, the directory and the
// node and says how to fix it; a message for the sysop never reaches the caller's line, and goes
// to DANKMIRE.LOG where stderr is that line; a log line goes in whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The game directory as the door sees it: symbolic links on the way resolved.
std::string Where(const Call& call) { return fs::canonical(call.dir().path()).string(); }

std::string LogOf(const Call& call) { return call.dir().Read("DANKMIRE.LOG").value_or(""); }

// A start whose watch socket is its own, whatever XDG_RUNTIME_DIR the tests run under: the calls
// of a test run side by side as the same node.
Launch OwnLaunch(const Call& call) {
  Launch launch;
  launch.env["XDG_RUNTIME_DIR"] = Where(call);
  return launch;
}

struct FailedStart {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const GameDir&)> setup;
  std::string message;
  // Text that stderr and the log hold beside the message; {dir} stands for the game directory.
  std::vector<std::string> detail;
};

std::string WithDir(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) {
    text.replace(at, 5, dir);
  }
  return text;
}

TEST(SysopMessagesE2E, AFailedStartNamesTheFileThePlaceAndTheNode) {
  const FailedStart starts[] = {
      {"no node record file",
       {"1"},
       [](const GameDir& dir) { fs::remove(dir.path() / "DANKMIRE.INF"); },
       "Could not find your .INF file.",
       {"DANKMIRE.INF, the node record file on line 3 of BBSDOOR.CFG, is not in {dir} (node 1).",
        "To fix: check line 3 of BBSDOOR.CFG, or write the file: dankmire-nodes set DANKMIRE.INF "
        "1 --path DIR --drop DOOR.SYS"}},
      {"a blank record",
       {"2"},
       [](const GameDir& dir) {
         dir.Write("DANKMIRE.INF", NodeRecord("NODE1", "DOOR.SYS") + NodeRecord("", ""));
       },
       "Could not find your  file.",
       {"Record 2 of {dir}/DANKMIRE.INF is blank, so node 2 has no drop file.",
        "To fix: dankmire-nodes set DANKMIRE.INF 2 --path DIR --drop DOOR.SYS"}},
      {"a node beyond the file",
       {"5"},
       [](const GameDir&) {},
       "Could not find your  file.",
       {"Record 5 of {dir}/DANKMIRE.INF is beyond the end of the file (1 record), so node 5 has no "
        "drop file.",
        "dankmire-nodes set DANKMIRE.INF 5 --path DIR"}},
      {"no drop directory",
       {"1"},
       [](const GameDir& dir) { dir.Write("DANKMIRE.INF", NodeRecord("NODE9", "DOOR.SYS")); },
       "Could not find your DOOR.SYS file.",
       {"{dir}/NODE9, the directory of node 1's drop file, does not exist (record 1 of "
        "DANKMIRE.INF).",
        "dankmire-nodes set DANKMIRE.INF 1 --path DIR --drop DOOR.SYS"}},
      {"no drop file",
       {"1"},
       [](const GameDir& dir) { fs::remove(dir.path() / "node1/DOOR.SYS"); },
       "Could not find your DOOR.SYS file.",
       {"DOOR.SYS is not in {dir}/node1 (record 1 of DANKMIRE.INF).", "starts the door as node 1"}},
  };
  // All at once: each spends its seconds showing the message.
  std::vector<std::unique_ptr<Call>> calls;
  for (const FailedStart& s : starts) {
    calls.push_back(std::make_unique<Call>());
    s.setup(calls.back()->dir());
    Launch launch = OwnLaunch(*calls.back());
    launch.args = s.args;
    calls.back()->Start(launch);
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const FailedStart& s = starts[i];
    Call& call = *calls[i];
    SCOPED_TRACE(s.name);
    ASSERT_EQ(call.Wait(15s), 0);
    const std::string err = call.door().stderr_text();
    const std::string log = LogOf(call);
    // The local screen keeps the message as it is; the detail is the sysop's elsewhere.
    const std::string shown = StripAnsi(call.console().output());
    EXPECT_NE(shown.find(s.message), std::string::npos) << shown;
    EXPECT_EQ(shown.find("To fix"), std::string::npos) << shown;
    EXPECT_EQ(call.line().output(), "");
    EXPECT_TRUE(err.starts_with("dankmire: " + s.message + "\n")) << err;
    EXPECT_NE(log.find(" node " + s.args[0] + " -: could not start: " + s.message + " "),
              std::string::npos)
        << log;
    for (const std::string& part : s.detail) {
      const std::string text = WithDir(part, Where(call));
      EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
      EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "one line for the call\n" << log;
  }
}

// A BBS-style start: the caller on stdin and stdout, stderr the caller's pty too, the sysop on a
// console of their own. What the door has to tell the sysop goes to the log, never to the caller.
TEST(SysopMessagesE2E, WhereStderrIsTheCallersLineTheLogGetsTheSysopsMessages) {
  struct Case {
    const char* name;
    ConsoleSize console;
    std::function<void(Call&, Launch&)> setup;
    bool fails;       // a failed start, which ends by itself
    std::string log;  // what the log holds; {dir} stands for the game directory
  } cases[] = {
      {"a failed start",
       {},
       [](Call& call, Launch&) { fs::remove(call.dir().path() / "DANKMIRE.INF"); },
       true,
       "could not start: Could not find your .INF file. DANKMIRE.INF, the node record file on "
       "line 3 of BBSDOOR.CFG, is not in {dir} (node 1)."},
      {"a small console",
       {20, 70},
       [](Call&, Launch&) {},
       false,
       " node 1 -: the sysop's terminal is 70x20, smaller than 80x25"},
      {"no watch socket",
       {},
       [](Call& call, Launch& launch) {
         call.dir().Write("runtime", "a file where a directory should be");
         launch.env["XDG_RUNTIME_DIR"] = Where(call) + "/runtime";
       },
       false,
       " node 1 -: node 1 is not offered to dankmire-watch: {dir}/runtime"},
      {"a console that is not there",
       {},
       [](Call&, Launch& launch) { launch.env["DANKMIRE_CONSOLE"] = "/dev/no-such-console"; },
       false,
       " node 1 -: cannot open the console /dev/no-such-console: No such file or directory"},
  };
  std::vector<std::unique_ptr<Call>> calls;
  for (Case& c : cases) {
    calls.push_back(std::make_unique<Call>(Line::kStdio, GameFiles::kRemoteCaller, c.console));
    Launch launch = OwnLaunch(*calls.back());
    launch.stderr_to = Launch::Stderr::kLine;
    c.setup(*calls.back(), launch);
    calls.back()->Start(launch);
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (cases[i].fails) continue;
    ASSERT_TRUE(calls[i]->WaitReady(10s)) << cases[i].name;
    calls[i]->door().Signal(SIGTERM);
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Call& call = *calls[i];
    EXPECT_EQ(call.Wait(15s), 0);
    const std::string caller = call.line().output();
    EXPECT_EQ(caller.find("dankmire"), std::string::npos) << StripAnsi(caller);
    EXPECT_EQ(caller.find("Could not find"), std::string::npos);
    const std::string log = LogOf(call);
    EXPECT_NE(log.find(WithDir(cases[i].log, Where(call))), std::string::npos) << log;
    call.ExpectLeftNothingBehind();
  }
}

// A log the door cannot write: on the caller's line not a word; on a stderr of its own, the
// reason of this very failure.
TEST(SysopMessagesE2E, ALogThatCannotBeWrittenIsNeverToldToTheCaller) {
  struct Case {
    const char* name;
    bool stderr_on_caller;
    std::function<void(const GameDir&)> setup;
    std::string said;  // on a stderr of its own
  } cases[] = {
      {"a FIFO nobody reads", true,
       [](const GameDir& dir) { mkfifo((dir.path() / "DANKMIRE.LOG").c_str(), 0644); }, ""},
      {"a symbolic link", true,
       [](const GameDir& dir) {
         dir.Write("elsewhere.txt", "");
         fs::create_symlink("elsewhere.txt", dir.path() / "DANKMIRE.LOG");
       },
       ""},
      {"a directory", true,
       [](const GameDir& dir) { fs::create_directory(dir.path() / "DANKMIRE.LOG"); }, ""},
      {"a FIFO someone reads", false,
       [](const GameDir& dir) { mkfifo((dir.path() / "DANKMIRE.LOG").c_str(), 0644); },
       "dankmire: DANKMIRE.LOG: not a regular file\n"},
      {"a symbolic link, stderr free", false,
       [](const GameDir& dir) {
         dir.Write("elsewhere.txt", "");
         fs::create_symlink("elsewhere.txt", dir.path() / "DANKMIRE.LOG");
       },
       "dankmire: DANKMIRE.LOG: a symbolic link, which is not written through\n"},
  };
  std::vector<std::unique_ptr<Call>> calls;
  std::vector<int> readers;
  for (const Case& c : cases) {
    calls.push_back(std::make_unique<Call>(c.stderr_on_caller ? Line::kStdio : Line::kDevice));
    c.setup(calls.back()->dir());
    const fs::path log = calls.back()->dir().path() / "DANKMIRE.LOG";
    if (!c.stderr_on_caller && fs::is_fifo(log)) {
      readers.push_back(open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
    Launch launch = OwnLaunch(*calls.back());
    if (c.stderr_on_caller) launch.stderr_to = Launch::Stderr::kLine;
    calls.back()->Start(launch);
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_TRUE(calls[i]->WaitReady(10s)) << cases[i].name;
    calls[i]->door().Signal(SIGTERM);
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Call& call = *calls[i];
    EXPECT_EQ(call.Wait(15s), 0);
    if (cases[i].stderr_on_caller) {
      EXPECT_EQ(call.line().output().find("dankmire"), std::string::npos)
          << StripAnsi(call.line().output());
    } else {
      EXPECT_EQ(call.door().stderr_text(), cases[i].said);
    }
  }
  for (const int fd : readers) {
    char byte;
    EXPECT_EQ(read(fd, &byte, 1), 0) << "nothing was written into the FIFO";
    close(fd);
  }
}

// The door's file size limit, lowered for the moment the test starts it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit lowered{bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

// `ulimit -f` with room for part of the line, and a disk that fills during the write: the log
// keeps what it had, and no torn line (`2026-12-25` alone) follows it.
TEST(SysopMessagesE2E, ALogLineGoesInWholeOrNotAtAll) {
  const std::string older = "2026-12-24 23:59:59 node 2 Bud: carrier lost\n";
  struct Case {
    const char* name;
    rlim_t room;          // above 0: the limit leaves this much after what is there
    const char* fail_on;  // else the write failure shim's mode
    std::string said;
  } cases[] = {
      {"ulimit -f", 10, nullptr,
       "dankmire: DANKMIRE.LOG: the file size limit (ulimit -f) leaves no room for the line\n"},
      {"a disk that fills up", 0, "short", "dankmire: DANKMIRE.LOG: No space left on device\n"},
  };
  std::vector<std::unique_ptr<Call>> calls;
  for (const Case& c : cases) {
    calls.push_back(std::make_unique<Call>());
    Call& call = *calls.back();
    call.dir().Write("DANKMIRE.LOG", older);
    Launch launch = OwnLaunch(call);
    if (c.fail_on != nullptr) {
      launch.env["LD_PRELOAD"] = DANKMIRE_WRITE_FAILURE_SHIM;
      launch.env["DANKMIRE_FAIL_DIR"] = Where(call);
      launch.env["DANKMIRE_FAIL_ON"] = c.fail_on;
      // The shim comes before the sanitizer's runtime in the list of libraries.
      std::string asan = "verify_asan_link_order=0";
      if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
      launch.env["ASAN_OPTIONS"] = asan;
    }
    if (c.room > 0) {
      const FileSizeLimit limit(older.size() + c.room);
      call.Start(launch);
    } else {
      call.Start(launch);
    }
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_TRUE(calls[i]->WaitReady(10s)) << cases[i].name;
    calls[i]->door().Signal(SIGTERM);
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Call& call = *calls[i];
    EXPECT_EQ(call.Wait(15s), 0);
    EXPECT_EQ(LogOf(call), older);
    EXPECT_EQ(call.door().stderr_text(), cases[i].said);
  }
}

}  // namespace
}  // namespace dankmire::e2e
