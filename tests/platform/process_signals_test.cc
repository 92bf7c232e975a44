// ProcessSignals: what each signal does to the call, the crash handler and the break-key guard.
#include "platform/process_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/poll_waiter.h"
#include "platform/terminal_mode.h"
#include "temp_dir.h"
#include "wait_test_support.h"

namespace dankmire {
namespace {

using namespace wait_test;

void ExpectChildSucceeds(const std::function<int()>& body) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(body());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "first failed check in the child";
}

TEST(ProcessSignalsTest, HangupAndTerminateAreRecordedAndWakeTheWait) {
  ExpectChildSucceeds([] {
    ProcessSignals signals;
    signals.Install();
    if (signals.HangupSeen() || signals.TerminateSeen()) return 1;
    if (signals.WakeFd() < 0 || Readable(signals.WakeFd())) return 2;
    raise(SIGHUP);
    if (!signals.HangupSeen() || signals.TerminateSeen()) return 3;
    if (!Readable(signals.WakeFd())) return 4;
    signals.DrainWake();
    if (Readable(signals.WakeFd())) return 5;
    raise(SIGTERM);
    if (!signals.TerminateSeen() || !Readable(signals.WakeFd())) return 6;
    // A second instance sees the same process state.
    ProcessSignals other;
    if (!other.HangupSeen() || other.WakeFd() != signals.WakeFd()) return 7;
    return 0;
  });
}

// The console looks at its size when the wait returns: a resized window must end the wait,
// and nothing more.
TEST(ProcessSignalsTest, AResizedWindowOnlyWakesTheWait) {
  ExpectChildSucceeds([] {
    ProcessSignals signals;
    signals.Install();
    raise(SIGWINCH);
    if (!Readable(signals.WakeFd())) return 1;
    if (signals.HangupSeen() || signals.TerminateSeen()) return 2;
    return 0;
  });
}

TEST(ProcessSignalsTest, BreakKeysPipeAndBackgroundStopsDoNotStopTheDoor) {
  ExpectChildSucceeds([] {
    ProcessSignals signals;
    signals.Install();
    for (const int number : {SIGINT, SIGQUIT, SIGPIPE, SIGTTOU, SIGTTIN}) raise(number);
    int fds[2];
    if (pipe(fds) != 0) return 1;
    close(fds[0]);
    // EPIPE, not death.
    if (write(fds[1], "x", 1) != -1 || errno != EPIPE) return 2;
    return 0;
  });
}

TEST(ProcessSignalsTest, EverySignalThatWouldEndTheProcessEndsTheCallAndIsNamed) {
  const std::pair<int, std::string> cases[] = {
      {SIGTERM, "SIGTERM"},
      {SIGUSR1, "SIGUSR1"},
      {SIGUSR2, "SIGUSR2"},
      {SIGALRM, "SIGALRM"},
      {SIGXCPU, "SIGXCPU"},
      {SIGVTALRM, "SIGVTALRM"},
      {SIGPROF, "SIGPROF"},
      {SIGPWR, "SIGPWR"},
      {SIGSYS, "SIGSYS"},
      {SIGTRAP, "SIGTRAP"},
      {SIGIO, "SIGIO"},
      {SIGSTKFLT, "SIGSTKFLT"},
      {SIGRTMIN, "SIGRTMIN"},
      {SIGRTMIN + 3, "SIGRTMIN+3"},
      {SIGRTMAX, "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)},
  };
  for (const auto& [number, name] : cases) {
    SCOPED_TRACE(name);
    ExpectChildSucceeds([number = number, name = name] {
      ProcessSignals signals;
      signals.Install();
      if (!signals.TerminateName().empty()) return 1;
      raise(number);
      if (!signals.TerminateSeen() || signals.HangupSeen()) return 2;
      if (!Readable(signals.WakeFd())) return 3;
      // A second one does not rename the end.
      raise(SIGUSR2);
      return signals.TerminateName() == name ? 0 : 4;
    });
  }
}

TEST(ProcessSignalsTest, WriteOverTheFileSizeLimitFailsInsteadOfKilling) {
  ExpectChildSucceeds([] {
    ProcessSignals signals;
    signals.Install();
    char name[] = "/tmp/dankmire-fsize-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return 1;
    unlink(name);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 0;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    if (write(fd, "x", 1) != -1 || errno != EFBIG) return 3;
    return signals.TerminateSeen() ? 4 : 0;
  });
}

TEST(ProcessSignalsTest, WaitReturnsAtOnceWhenASignalArrives) {
  ExpectChildSucceeds([] {
    ProcessSignals signals;
    signals.Install();
    StubKeyboard keyboard;
    LinuxLine line;
    PollWaiter waiter(line, keyboard, signals.WakeFd());
    const pid_t self = getpid();
    std::thread sender([self] {
      usleep(100 * 1000);
      kill(self, SIGTERM);
    });
    const auto start = SteadyClock::now();
    waiter.WaitForInput(20.0);
    const double took = SecondsSince(start);
    sender.join();
    if (!signals.TerminateSeen()) return 1;
    if (took > 5.0) return 2;
    if (Readable(signals.WakeFd())) return 3;  // the wait drained the wake-up
    return 0;
  });
}

// A read or write blocked outside the door's wait (a line or a terminal that stopped taking
// output, say) must return when SIGHUP or SIGTERM comes, or the door would not hear of it until
// the call blocks no more.
TEST(ProcessSignalsTest, ABlockedReadReturnsWhenTheCallIsToEnd) {
  for (const int number : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(number);
    ExpectChildSucceeds([number] {
      ProcessSignals signals;
      signals.Install();
      int fds[2];
      if (pipe(fds) != 0) return 1;  // blocking, and nothing is written
      std::atomic<bool> returned = false;
      const pthread_t reader = pthread_self();
      std::thread sender([&] {
        // Sent until the read returns, since one that came before the read began is not
        // what this is about; at the end a byte, so a read that never returns fails, not hangs.
        for (int tries = 0; tries < 30 && !returned; ++tries) {
          usleep(100 * 1000);
          if (!returned) pthread_kill(reader, number);
        }
        [[maybe_unused]] const ssize_t n = write(fds[1], "x", 1);
      });
      char byte = 0;
      const ssize_t n = read(fds[0], &byte, 1);
      const int error = errno;
      returned = true;
      sender.join();
      if (n != -1 || error != EINTR) return 2;
      // Every handler the door installs leaves the system call to return.
      for (int other = 1; other <= SIGRTMAX; ++other) {
        struct sigaction action {};
        if (sigaction(other, nullptr, &action) != 0) continue;
        if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) continue;
        if ((action.sa_flags & SA_RESTART) != 0) return 3;
      }
      return 0;
    });
  }
}

TEST(ProcessSignalsTest, CrashRestoresTheTerminalsAndStillDies) {
  for (const int fatal : {SIGABRT, SIGILL}) {
    SCOPED_TRACE(strsignal(fatal));
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      ProcessSignals signals;
      signals.Install();
      RawMode raw(slave, RawKind::kConsole);
      raise(fatal);
      _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), fatal);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
    close(master);
    close(slave);
  }
}

// A crash leaves what it can tidy tidied: the watch socket removed and its line in the call
// log, made before the crash but for the time; a child forked from the door does neither.
TEST(ProcessSignalsTest, CrashRemovesTheSocketAndLogsTheLine) {
  testing::TempDir tmp;
  const std::string log = tmp / "DANKMIRE.LOG";
  const std::string socket_file = tmp.Write("node3.sock", "");
  const std::string child_mark = tmp / "child-ran";
  // Two that no sanitizer takes for its own, so the child dies of them in every build.
  for (const int fatal : {SIGABRT, SIGILL}) {
    SCOPED_TRACE(strsignal(fatal));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      ProcessSignals signals;
      signals.Install();
      signals.SetCrashLog(log, " node 3 -: crashed: ");
      signals.SetCrashLogWords(" node 3 Bud \\x1B: crashed: ");
      RemoveOnCrash(socket_file);
      // A child of the door crashing before it runs its program.
      const pid_t child = fork();
      if (child == 0) {
        std::FILE* mark = std::fopen(child_mark.c_str(), "w");
        if (mark != nullptr) std::fclose(mark);
        raise(fatal);
        _exit(0);
      }
      waitpid(child, nullptr, 0);
      raise(fatal);
      _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), fatal);
    EXPECT_TRUE(std::filesystem::exists(child_mark)) << "the child ran";
    EXPECT_FALSE(std::filesystem::exists(socket_file));
    std::ifstream in(log);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const std::string name = fatal == SIGABRT ? "SIGABRT" : "SIGILL";
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 3 Bud \\x1B: crashed: )" + name)))
        << line;
    EXPECT_FALSE(std::getline(in, line)) << "one line, the child's none: " << line;
    std::filesystem::remove(log);
    std::filesystem::remove(child_mark);
    tmp.Write("node3.sock", "");
  }
}

// The call log's time from seconds alone, as gmtime gives it for the same seconds.
TEST(ProcessSignalsTest, LogTimeIsTheCivilDateOfTheSeconds) {
  std::vector<std::int64_t> times = {0,          -1,         951782400,  951868799,
                                     4107542400, 1798243199, 1798243200, 253402300799};
  for (std::int64_t t = -86400LL * 800; t < 86400LL * 366 * 140; t += 86400LL * 7 + 3607) {
    times.push_back(t);
  }
  for (const std::int64_t t : times) {
    const std::time_t as_time = static_cast<std::time_t>(t);
    std::tm utc{};
    ASSERT_NE(gmtime_r(&as_time, &utc), nullptr);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &utc);
    char got[20];
    FormatLogTime(t, got);
    ASSERT_STREQ(got, expected) << t;
  }
}

TEST(ProcessSignalsTest, BreakKeysRecordedOnceRestoredAndIgnored) {
  ExpectChildSucceeds([] {
    const auto disposition = [](int number) {
      struct sigaction now {};
      sigaction(number, nullptr, &now);
      return now.sa_handler;
    };
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    ProcessSignals signals;
    signals.IgnoreBreakKeys();
    if (disposition(SIGINT) != SIG_IGN || disposition(SIGQUIT) != SIG_IGN) return 1;
    raise(SIGINT);
    raise(SIGQUIT);
    signals.IgnoreBreakKeys();  // only the first call records
    signals.RestoreBreakKeys();
    if (disposition(SIGINT) != SIG_DFL || disposition(SIGQUIT) != SIG_DFL) return 2;
    signals.IgnoreBreakKeys();
    if (disposition(SIGINT) != SIG_IGN) return 3;
    return 0;
  });
}

}  // namespace
}  // namespace dankmire
