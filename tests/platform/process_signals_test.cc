// ProcessSignals: what each signal does to the call, the crash handler and the break-key guard.
#include "platform/process_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/poll_waiter.h"
#include "platform/terminal_mode.h"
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
