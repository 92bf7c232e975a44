// RunCommand over real programs: small shell scripts written into a scratch directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/system_command_runner.h"
#include "temp_dir.h"

namespace dankmire {
namespace {

using testing::ScopedChdir;
using testing::TempDir;
using SteadyClock = std::chrono::steady_clock;

// A console that keeps what was written to it; its terminal, when given, is any descriptor
// (a file here), so a child's output can be read back.
class RecordingConsole : public Console {
 public:
  void Write(std::string_view bytes) override {
    written += bytes;
    events += 'w';
  }
  // Goes into the same record as Write, so the tests compare the text without regard to which of
  // the two the runner calls.
  void WriteText(std::string_view text) override { Write(text); }
  void SetCursor(int, int) override {}
  int CursorRow() const override { return 1; }
  int CursorCol() const override { return 1; }
  const Screen& screen() const override { return screen_; }
  void Flush() override { events += 'f'; }
  void Suspend() override { events += 's'; }
  void Resume() override { events += 'r'; }
  // Follows from the descriptor: until a test supplies a terminal the console counts as headless,
  // and programs then get /dev/null.
  bool Headless() const override { return terminal_fd < 0; }
  void Bell() override {}
  int TerminalFd() const override { return terminal_fd; }

  // Grows over successive commands, so a test that runs several clears it in between.
  std::string written;
  std::string events;  // w write, f flush, s suspend, r resume
  int terminal_fd = -1;

 private:
  Screen screen_;
};

// The tests raise these flags by hand, so the runner sees a hang-up or termination without the
// test process receiving the real signal.
class FakeSignals : public Signals {
 public:
  bool HangupSeen() const override { return hangup; }
  bool TerminateSeen() const override { return terminate; }
  void IgnoreBreakKeys() override {}
  void RestoreBreakKeys() override {}
  volatile bool hangup = false;
  volatile bool terminate = false;
};

// A file that can't be opened reads as an empty string, so a child that never wrote its report
// shows up as a failed comparison.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first line names the interpreter, so the file can be executed directly. The mode is set with
// chmod after writing, which the umask does not reduce; 0644 makes a script that exists but may
// not be run.
std::string Script(const TempDir& dir, const std::string& name, const std::string& body,
                   mode_t mode = 0755) {
  const std::string path = dir.Write(name, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), mode);
  return path;
}

// Each test runs with dir_ as its current directory, where the runner looks for files and
// programs. Markers, reports and the terminal file go to out_dir_, so they can't be found as
// commands by mistake.
class CommandRunnerTest : public ::testing::Test {
 protected:
  CommandRunnerTest() : chdir_(dir_.path()) {}
  ~CommandRunnerTest() override {
    if (terminal_fd_ >= 0) close(terminal_fd_);
  }

  // The child's terminal becomes a file, read back with TerminalOutput.
  void UseFileTerminal() {
    // Open for both reading and writing, because the one descriptor serves as the child's input
    // and output. Close-on-exec keeps the original from the child, which sees just the copies made
    // for its streams.
    terminal_fd_ = open(out_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    console_.terminal_fd = terminal_fd_;
  }
  // Reads by path through a descriptor of its own, so the offset that terminal_fd_ shares with the
  // children does not move.
  std::string TerminalOutput() const { return Slurp(out_path_); }
  void Run(std::string_view command) { runner_.RunCommand(command); }

  // The order of these members matters: chdir_ needs dir_, out_path_ needs out_dir_, and runner_
  // needs the console, line and signals. Destruction runs backwards, so the directory is left
  // before it is removed.
  TempDir dir_;
  TempDir out_dir_;
  ScopedChdir chdir_;
  std::string out_path_ = out_dir_ / "terminal";
  int terminal_fd_ = -1;
  RecordingConsole console_;
  LinuxLine line_;
  FakeSignals signals_;
  SystemCommandRunner runner_{console_, line_, signals_};
};

// ---- parsing ----

TEST(ParseCommandTest, SplitsTypeShellAndPrograms) {
  using K = ParsedCommand::Kind;
  struct Case {
    std::string line;
    K kind;
    std::string file;
    std::vector<std::string> words;
  };
  // A blank line means the shell. "type" in any case counts when a blank and a name follow; the
  // name is trimmed at its ends but keeps inner spaces, as in "two words". Alone, or as part of
  // "typewriter", it is a program. Shell characters are ordinary text: "arg;rm" stays one word.
  const Case cases[] = {
      {"", K::kShell, "", {}},
      {" \t ", K::kShell, "", {}},
      {"type neg.ans", K::kType, "neg.ans", {}},
      {"TYPE   dumbass.ans  ", K::kType, "dumbass.ans", {}},
      {"Type\ta;b", K::kType, "a;b", {}},
      {"type two words", K::kType, "two words", {}},
      {"type", K::kProgram, "", {"type"}},
      {"typewriter x", K::kProgram, "", {"typewriter", "x"}},
      {"DOCTOR", K::kProgram, "", {"DOCTOR"}},
      {"  DOCTOR && x ", K::kProgram, "", {"DOCTOR", "&&", "x"}},
      {"doctor\targ;rm -rf", K::kProgram, "", {"doctor", "arg;rm", "-rf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedCommand parsed = ParseCommand(c.line);
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.file, c.file);
    EXPECT_EQ(parsed.words, c.words);
  }
}

// ---- type ----

TEST_F(CommandRunnerTest, TypeShowsTheFileUpToCtrlZOnTheConsoleOnly) {
  // The file is lower case and the command upper case, so the lookup must ignore case. Byte \x1a
  // is the DOS end-of-file mark, and neither it nor what follows is shown.
  dir_.Write("neg.ans", "\x1b[1;31mNo way\r\nman\x1a after the end");
  UseFileTerminal();
  Run("type NEG.ANS");
  EXPECT_EQ(console_.written, "\x1b[1;31mNo way\r\nman");
  EXPECT_EQ(console_.events.find('s'), std::string::npos);  // nothing is started
  EXPECT_EQ(TerminalOutput(), "");
}

// The body is 31890 bytes, and comparing it whole shows that no byte is lost or doubled where
// chunks meet. The first file ends at its Ctrl-Z, the second at its real end.
TEST_F(CommandRunnerTest, TypeReadsLongFilesInChunks) {
  std::string body;
  for (int i = 0; i < 3000; ++i) body += "line " + std::to_string(i) + "\r\n";
  dir_.Write("long.ans", body + "\x1a" + "never shown");
  Run("type long.ans");
  EXPECT_EQ(console_.written, body);

  console_.written.clear();
  dir_.Write("plain.txt", body);
  Run("type plain.txt");
  EXPECT_EQ(console_.written, body);
}

// A screen file of gigabytes is typed to the bound screens are shown to; and a hang-up or
// SIGTERM stops the typing, as the door must act on them.
TEST_F(CommandRunnerTest, TypeOfAHugeFileStopsAtTheBoundOrASignal) {
  const std::string huge = dir_ / "neg.ans";
  { std::ofstream create(huge); }
  // The file grows to 10 GiB of zero bytes without their being written out here. They hold no
  // Ctrl-Z, so the bound alone can end the typing.
  std::filesystem::resize_file(huge, 10ull << 30);
  Run("type neg.ans");
  EXPECT_EQ(console_.written.size(), TextReader::kMaxScreenText);
  // Each flag is already up when the command starts, so not even a first chunk may appear. It is
  // lowered again so that the next round tests its own flag alone.
  for (volatile bool* signal : {&signals_.hangup, &signals_.terminate}) {
    console_.written.clear();
    *signal = true;
    Run("type neg.ans");
    *signal = false;
    EXPECT_EQ(console_.written, "");
  }
}

// A missing file, a directory and a path through a missing directory get the same answer, which
// repeats the name as typed.
TEST_F(CommandRunnerTest, TypeOfSomethingThatIsNotAFileSaysSo) {
  dir_.MakeDir("folder");
  for (const std::string name : {"missing.ans", "folder", "no/such/dir.ans"}) {
    SCOPED_TRACE(name);
    console_.written.clear();
    Run("type " + name);
    EXPECT_EQ(console_.written, "File not found - " + name + "\r\n");
  }
}

TEST_F(CommandRunnerTest, TypeNameWithShellCharactersIsOneFileAndRunsNothing) {
  dir_.Write("a;b", "semicolon file");
  // Bait: a shell would split the command at the semicolon and run b, which would leave the
  // marker.
  Script(dir_, "b", "touch '" + (out_dir_ / "marker") + "'");
  Run("type a;b");
  EXPECT_EQ(console_.written, "semicolon file");
  EXPECT_FALSE(std::filesystem::exists(out_dir_ / "marker"));
}

// ---- programs ----

TEST_F(CommandRunnerTest, ProgramIsFoundDosStyleInTheCurrentDirectory) {
  struct Case {
    std::string file;
    std::string command;
  };
  // Case is ignored on both sides, and a bare name also finds .exe, .com and .bat files.
  const Case cases[] = {
      {"doctor", "doctor"},     {"DOCTOR", "doctor"},         {"doctor", "DOCTOR"},
      {"Doctor.EXE", "DOCTOR"}, {"doctor.com", "Doctor"},     {"run.bat", "RUN"},
      {"tool", "tool.exe"},     {"doctor.exe", "DOCTOR.EXE"},
  };
  UseFileTerminal();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " for " + c.command);
    // A directory for each case, so a program left by an earlier case can't answer for this one.
    TempDir dir;
    ScopedChdir in(dir.path());
    Script(dir, c.file, "echo ran " + c.file);
    ASSERT_EQ(ftruncate(terminal_fd_, 0), 0);
    // Truncating does not move the offset. Without the seek the next child would write past the
    // end and the file would begin with zero bytes.
    lseek(terminal_fd_, 0, SEEK_SET);
    console_.written.clear();
    Run(c.command);
    if (c.command == "tool.exe") {
      // An extension is added, never taken away.
      EXPECT_EQ(console_.written, "Bad command or file name\r\n");
    } else {
      EXPECT_EQ(TerminalOutput(), "ran " + c.file + "\n");
      EXPECT_EQ(console_.written, "");
    }
  }
}

TEST_F(CommandRunnerTest, WordsAreArgumentsAndNoShellRunsASecondCommand) {
  const std::string marker = out_dir_ / "marker";
  // Prints the number of arguments and then each one, all followed by a bar. "DOCTOR && x" gives
  // "2|&&|x|", which shows that "&&" arrived as a plain word. The three runs share one file
  // offset, so their outputs line up in order.
  Script(dir_, "DOCTOR", "printf '%s|' \"$#\" \"$@\"");
  Script(dir_, "x", "touch '" + marker + "'");
  UseFileTerminal();
  Run("DOCTOR && x");
  Run("doctor ; x");
  Run("doctor $(x) `x` | x");
  EXPECT_EQ(TerminalOutput(), "2|&&|x|2|;|x|4|$(x)|`x`|||x|");
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(console_.written, "");
}

TEST_F(CommandRunnerTest, ProgramRunsOnTheSuspendedConsoleWithTheTerminalAsItsStreams) {
  Script(dir_, "streams", "read line; echo \"in=$line\"; echo err >&2");
  UseFileTerminal();
  // The terminal (a file here) holds a line for the child to read; its three streams share
  // the one offset, so what it writes follows what it read.
  ASSERT_EQ(write(terminal_fd_, "typed\n", 6), 6);
  // Back to the start, or the child would find end of file instead of the typed line.
  lseek(terminal_fd_, 0, SEEK_SET);
  Run("streams");
  EXPECT_EQ(TerminalOutput(), "typed\nin=typed\nerr\n");
  // The console is flushed before it is suspended, so its earlier output comes ahead of the
  // child's, and it is resumed once the child is done.
  EXPECT_EQ(console_.events, "fsr");
}

TEST_F(CommandRunnerTest, HeadlessProgramGetsDevNull) {
  const std::string report = out_dir_ / "report";
  // Looked at before any redirection, so the shell's own streams are seen.
  Script(dir_, "where",
         "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
         "echo \"$streams\" > '" +
             report + "'");
  Run("where");
  EXPECT_EQ(Slurp(report), "/dev/null\n/dev/null\n/dev/null\n");
}

// An open line and ignored signals both pass to a child unless the runner prevents it. The script
// reports on itself through /proc: first whether the line's descriptor exists, then its mask of
// ignored signals.
TEST_F(CommandRunnerTest, ChildHoldsNoLineAndGetsTheUsualSignals) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const std::string value = "fd:" + std::to_string(fds[0]);
  struct EveryPortNamed : LinePlaces {
    // Keeps a reference, not a copy, so the string passed in must outlive this object.
    explicit EveryPortNamed(const std::string& name) : name(name) {}
    std::string_view LineName(int) const override { return name; }
    bool AnyHostAllowed() const override { return false; }
    const std::string& name;
  } places(value);
  LinuxLine line({.places = &places});
  int status = 0;
  line.SerialOpen(1, status, 8, 0, 1, 0, 0, 0);
  SystemCommandRunner runner(console_, line, signals_);

  struct sigaction ignore {
  }, old_int{}, old_pipe{};
  // Ignored signals stay ignored across exec, unlike caught ones, which return to their default.
  // Ignoring two here makes the test fail if the runner does not reset them in the child.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGPIPE, &ignore, &old_pipe);
  const std::string report = out_dir_ / "report";
  Script(dir_, "probe",
         "if [ -e /proc/$$/fd/" + std::to_string(fds[0]) +
             " ]; then echo held; else echo free; fi"
             " > '" +
             report + "'; grep SigIgn /proc/$$/status >> '" + report + "'");
  runner.RunCommand("probe");
  // Restored before the assertions below, as a failed ASSERT leaves the test at once and would
  // skip it.
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  line.SerialClose();
  close(fds[0]);
  close(fds[1]);

  const std::string got = Slurp(report);
  ASSERT_EQ(got.substr(0, 5), "free\n");
  const std::size_t colon = got.find(':');
  ASSERT_NE(colon, std::string::npos);
  // SigIgn is a hexadecimal mask in which signal n has bit n-1: SIGINT, number 2, is 0x2 and
  // SIGPIPE, number 13, is 0x1000.
  const unsigned long ignored = std::stoul(got.substr(colon + 1), nullptr, 16);
  for (const int number : {SIGINT, SIGQUIT, SIGPIPE, SIGTTOU, SIGTTIN}) {
    EXPECT_EQ(ignored & (1ul << (number - 1)), 0u) << strsignal(number) << " still ignored";
  }
}

// The failures differ but the message is the same. "notexec" lacks the execute bit; "noscript" has
// it but no interpreter line, so the system refuses to execute it, and it must not be handed to a
// shell instead.
TEST_F(CommandRunnerTest, WhatCannotBeFoundOrStartedIsABadCommand) {
  Script(dir_, "notexec", "echo should not run", 0644);
  dir_.Write("noscript", "echo no interpreter line\n");
  chmod((dir_ / "noscript").c_str(), 0755);
  dir_.MakeDir("folder");
  for (const std::string command : {"nosuchprogram", "notexec", "noscript", "folder",
                                    "C:\\NOWHERE\\DOCTOR", "nosuchprogram.exe arg"}) {
    SCOPED_TRACE(command);
    console_.written.clear();
    Run(command);
    EXPECT_EQ(console_.written, "Bad command or file name\r\n");
  }
}

TEST_F(CommandRunnerTest, BarenameFallsBackToPath) {
  // Nothing in the current directory is called sh yet, so this result comes from PATH.
  const std::string found = FindProgram("sh");
  EXPECT_EQ(std::filesystem::path(found).filename(), "sh");
  EXPECT_EQ(access(found.c_str(), X_OK), 0);
  // The current directory comes first.
  Script(dir_, "sh", "echo local");
  const std::string local = dir_ / "sh";
  EXPECT_TRUE(testing::SameFile(FindProgram("sh"), local));
  EXPECT_TRUE(testing::SameFile(FindProgram("SH"), local));
  // A name with a directory in it is looked for there only.
  EXPECT_EQ(FindProgram("sub\\sh"), "");
}

TEST_F(CommandRunnerTest, EmptyCommandRunsTheUsersShellWhereTheRuleAllows) {
  const std::string marker = out_dir_ / "shell-ran";
  const std::string shell = Script(out_dir_, "fake-shell", "touch '" + marker + "'");
  const char* old = std::getenv("SHELL");
  // Copied at once, because setenv may invalidate the pointer that getenv returned. Afterwards old
  // serves just to tell whether the variable was set.
  const std::string saved = old != nullptr ? old : "";
  setenv("SHELL", shell.c_str(), 1);
  // A rule whose answer the test changes.
  struct Rule : ShellRule {
    std::string ShellRefusal() const override { return refusal; }
    std::string refusal;
  } rule;
  SystemCommandRunner ruled(console_, line_, signals_, &rule);
  // Without a rule, or with one that says no, the shell does not start.
  Run("");
  rule.refusal = "not here";
  EXPECT_EQ(ruled.ShellRefusal(), "not here");
  ruled.RunCommand("");
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(console_.events, "");
  // An empty refusal is permission. The same runner now starts the shell, so the rule is asked at
  // each command and not once at construction.
  rule.refusal = "";
  ruled.RunCommand("");
  if (old != nullptr) {
    setenv("SHELL", saved.c_str(), 1);
  } else {
    unsetenv("SHELL");
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  // One "fsr" for three commands: the two refused ones did not touch the console.
  EXPECT_EQ(console_.events, "fsr");
  EXPECT_EQ(console_.written, "");
}

// Does nothing on purpose. A handler must exist for the signal to interrupt a wait: ignored it
// would have no effect, and by default it would end the process.
void Nothing(int) {}

TEST_F(CommandRunnerTest, HangupWhileTheChildRunsIsPassedOn) {
  struct Case {
    const char* name;
    volatile bool FakeSignals::*flag;
  };
  const Case cases[] = {{"hang-up", &FakeSignals::hangup}, {"terminate", &FakeSignals::terminate}};
  // A signal of the test's own stands in for the one the door's handler would have caught: it
  // interrupts the wait, and the fake tells the runner what arrived.
  struct sigaction wake {
  }, old{};
  // The flags stay zero, so SA_RESTART is not set and a blocking wait returns with EINTR instead
  // of resuming.
  wake.sa_handler = Nothing;
  sigaction(SIGUSR1, &wake, &old);
  // With exec the sleep takes the shell's place, so a signal sent to the child reaches the sleep
  // itself.
  Script(dir_, "forever", "exec sleep 60");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSignals signals;
    SystemCommandRunner runner(console_, line_, signals);
    // The signal must go to the thread that waits; sent to the process, it could be delivered to
    // the helper thread and leave the wait undisturbed.
    const pthread_t runner_thread = pthread_self();
    std::thread caller([&] {
      // Gives the runner time to start the child and begin waiting. The flag is raised before the
      // signal, so the runner finds it set when it wakes.
      usleep(200 * 1000);
      signals.*c.flag = true;
      pthread_kill(runner_thread, SIGUSR1);
    });
    const auto start = SteadyClock::now();
    runner.RunCommand("forever");
    const double took = std::chrono::duration<double>(SteadyClock::now() - start).count();
    caller.join();
    // Well below the 60 seconds of the sleep: had the hang-up not been passed on, the runner would
    // have waited for the child's natural end.
    EXPECT_LT(took, 20.0);
  }
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace dankmire
