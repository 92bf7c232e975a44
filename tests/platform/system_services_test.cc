// The real clock, the process's signals, the poll() wait and the speaker.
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

#include "platform/console_speaker.h"
#include "platform/linux_line.h"
#include "platform/poll_waiter.h"
#include "platform/process_signals.h"
#include "platform/system_clock.h"
#include "platform/terminal_mode.h"

namespace dankmire {
namespace {

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point start) {
  // The steady clock is not moved by changes to the system time, so a clock adjustment during a
  // test cannot spoil a measured wait.
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

bool Readable(int fd) {
  // The zero timeout makes this a look without waiting, and nothing is read, so a byte found stays
  // for the code under test. A hang-up or error on the descriptor counts as readable too.
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A keyboard with nothing to say, but a descriptor and a pending escape when told.
class StubKeyboard : public Keyboard {
 public:
  std::string Poll() override { return ""; }
  int Peek() override { return 0; }
  int WaitFd() const override { return fd; }
  double PendingTimeout() override { return pending; }
  // Tests set these directly: fd to a pipe's read end, pending to a time in seconds. The defaults
  // of -1 give the waiter no key descriptor and no timeout of the keyboard's own.
  int fd = -1;
  double pending = -1;
};

// A console that only counts bells.
class BellConsole : public Console {
 public:
  void Write(std::string_view) override {}
  void WriteText(std::string_view) override {}
  void SetCursor(int, int) override {}
  int CursorRow() const override { return 1; }
  int CursorCol() const override { return 1; }
  const Screen& screen() const override { return screen_; }
  void Flush() override {}
  void Suspend() override {}
  void Resume() override {}
  bool Headless() const override { return true; }
  void Bell() override { ++bells; }
  int TerminalFd() const override { return -1; }
  int bells = 0;

 private:
  Screen screen_;
};

struct Pipe {
  // Non-blocking, so a reader that drains the pipe until it is empty gets EAGAIN instead of
  // hanging the test.
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int read_end() const { return fds[0]; }
  void Poke() const { EXPECT_EQ(write(fds[1], "!", 1), 1); }
  int fds[2];
};

// A line on one end of a socket pair.
struct SocketLine {
  // The lambda looks up value when the line asks for its setting, so value must be filled in
  // before SerialOpen: with fds[0] at 7 it reads "fd:7". It captures this, so a SocketLine must
  // stay where it was built.
  SocketLine() : line([this](const char*) -> const char* { return value.c_str(); }) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    value = "fd:" + std::to_string(fds[0]);
    int status = 0;
    line.SerialOpen(1, status, 8, 0, 1, 0, 0, 0);
  }
  ~SocketLine() {
    // The line lets go before its descriptor is closed under it. A test that has hung up itself
    // leaves fds[1] at -1, and closing that merely fails.
    line.SerialClose();
    close(fds[0]);
    close(fds[1]);
  }
  void Send(std::string_view bytes) const {
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string value;
  int fds[2];
  LinuxLine line;
};

// ---- clock ----

TEST(SystemClockTest, GivesTheLocalTimeOfDayWithFractions) {
  SystemClock clock;
  const std::time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const double expected = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  const double got = clock.Now();
  ASSERT_GE(got, 0.0);
  // A leap second is why the bound is not 86400: 23:59:60 is already 86400, and its fraction comes
  // on top.
  ASSERT_LT(got, 86401.0);
  // Allow for a tick of the second, and for midnight passing between the two readings.
  const double diff = std::min(std::abs(got - expected), 86400.0 - std::abs(got - expected));
  // With 86399 expected and a reading of 0.5 just past midnight, the plain difference is 86398.5,
  // and 86400 - 86398.5 = 1.5 passes.
  EXPECT_LT(diff, 2.0);

  // One reading may fall exactly on a whole second, so up to twenty are taken about a millisecond
  // apart; a clock without fractions fails them all.
  bool saw_fraction = false;
  for (int i = 0; i < 20 && !saw_fraction; ++i) {
    const double t = clock.Now();
    saw_fraction = t != std::floor(t);
    usleep(1000);
  }
  EXPECT_TRUE(saw_fraction);
}

// ---- signals: each case runs in a child, so the test binary keeps its own handlers ----

void ExpectChildSucceeds(const std::function<int()>& body) {
  // Expectations that fail in the child would not reach the parent's results, so the body returns
  // 0 for success or the number of the check that failed, and that becomes the exit status.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent, which
  // would otherwise print pending output twice.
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
    // raise() returns only after the handler has run in this thread, so the flags can be checked
    // on the next line without waiting.
    raise(SIGHUP);
    if (!signals.HangupSeen() || signals.TerminateSeen()) return 3;
    if (!Readable(signals.WakeFd())) return 4;
    // Draining empties the wake descriptor but does not forget the signal: the hang-up is still
    // seen through the second instance below.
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

TEST(ProcessSignalsTest, BreakKeysPipeAndBackgroundStopsDoNotStopTheDoor) {
  ExpectChildSucceeds([] {
    ProcessSignals signals;
    signals.Install();
    // With the default action, the first three would kill the child. The last two could stop it,
    // and waitpid(), not asked to report stops, would then keep the parent waiting.
    for (const int number : {SIGINT, SIGQUIT, SIGPIPE, SIGTTOU, SIGTTIN}) raise(number);
    int fds[2];
    if (pipe(fds) != 0) return 1;
    // With no reader left, the write below raises SIGPIPE; only a process that survives it gets to
    // see EPIPE.
    close(fds[0]);
    // EPIPE, not death.
    if (write(fds[1], "x", 1) != -1 || errno != EPIPE) return 2;
    return 0;
  });
}

TEST(ProcessSignalsTest, EverySignalThatWouldEndTheProcessEndsTheCallAndIsNamed) {
  // SIGRTMIN is known only at run time, as the C library keeps some real-time signals for itself,
  // so the last name is computed. With SIGRTMIN at 34 and SIGRTMAX at 64 it is "SIGRTMIN+30".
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
    // Each signal gets a child of its own, because the first name recorded sticks for the life of
    // the process. The captures are spelled out since C++17 does not let a lambda capture
    // structured bindings directly.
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
    // Unlinked while open, the file disappears with the child whichever check ends it.
    unlink(name);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered, and only in the child. At 0, a write of one byte is already
    // over it: the kernel sends SIGXFSZ, whose default action kills, and the write gives EFBIG if
    // the process lives on.
    limit.rlim_cur = 0;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    if (write(fd, "x", 1) != -1 || errno != EFBIG) return 3;
    // Unlike the signals that end a call, this one must not be recorded as a request to terminate.
    return signals.TerminateSeen() ? 4 : 0;
  });
}

TEST(ProcessSignalsTest, WaitReturnsAtOnceWhenASignalArrives) {
  ExpectChildSucceeds([] {
    ProcessSignals signals;
    signals.Install();
    StubKeyboard keyboard;
    // The line is not opened and the keyboard has no descriptor, which leaves the wake descriptor
    // as the one thing that can cut the wait short.
    LinuxLine line;
    PollWaiter waiter(line, keyboard, signals.WakeFd());
    const pid_t self = getpid();
    std::thread sender([self] {
      usleep(100 * 1000);
      // The signal goes to the whole process, so the kernel may run the handler in either thread.
      // If the sender takes it, poll() in the main thread is not interrupted, and the wake
      // descriptor has to end the wait.
      kill(self, SIGTERM);
    });
    const auto start = SteadyClock::now();
    waiter.WaitForInput(20.0);
    const double took = SecondsSince(start);
    sender.join();
    if (!signals.TerminateSeen()) return 1;
    // A wait that missed the signal would last the full 20 seconds, so 5 tells the two apart even
    // on a slow machine.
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
    // Forked by hand, since this child is meant to die by a signal, which ExpectChildSucceeds
    // counts as a failure.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The deliberate crash should not leave a core file behind.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      ProcessSignals signals;
      signals.Install();
      // Death by signal runs no destructors, so RawMode cannot put the terminal back itself; that
      // has to happen while the signal is handled.
      RawMode raw(slave, RawKind::kConsole);
      raise(fatal);
      _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), fatal);
    // Settings belong to the terminal and not to a descriptor, so the parent's own slave
    // descriptor shows what the dead child left.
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
      // A null new action makes sigaction() report the current handler without changing it.
      sigaction(number, nullptr, &now);
      return now.sa_handler;
    };
    // An ignored signal is inherited from whatever started the tests, so the defaults are set here
    // to give the restore a known state to return to.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    ProcessSignals signals;
    signals.IgnoreBreakKeys();
    if (disposition(SIGINT) != SIG_IGN || disposition(SIGQUIT) != SIG_IGN) return 1;
    raise(SIGINT);
    raise(SIGQUIT);
    // By now both signals are ignored. Were that recorded as the state to go back to, the restore
    // would leave them ignored and check 2 would fail.
    signals.IgnoreBreakKeys();  // only the first call records
    signals.RestoreBreakKeys();
    if (disposition(SIGINT) != SIG_DFL || disposition(SIGQUIT) != SIG_DFL) return 2;
    // After a restore the keys can be ignored anew.
    signals.IgnoreBreakKeys();
    if (disposition(SIGINT) != SIG_IGN) return 3;
    return 0;
  });
}

// ---- waiting ----

TEST(PollWaiterTest, QuietWaitAndSleepLastTheirTimeout) {
  SocketLine socket;
  StubKeyboard keyboard;
  Pipe wake;
  PollWaiter waiter(socket.line, keyboard, wake.read_end());
  struct Case {
    const char* name;
    std::function<void()> wait;
  };
  const Case cases[] = {
      {"WaitForInput", [&] { waiter.WaitForInput(0.3); }},
      {"Sleep", [&] { waiter.Sleep(0.3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = SteadyClock::now();
    c.wait();
    const double took = SecondsSince(start);
    // The lower bound sits a little under 0.3 to leave room for rounding of the timeout; the upper
    // one is wide enough for a loaded machine.
    EXPECT_GE(took, 0.28);
    EXPECT_LT(took, 3.0);
  }
}

TEST(PollWaiterTest, InputOrAWakeUpEndsTheWaitAtOnce) {
  struct Case {
    const char* name;
    std::function<void(SocketLine&, Pipe& keys, Pipe& wake)> poke;
  };
  const Case cases[] = {
      {"byte on the line", [](SocketLine& s, Pipe&, Pipe&) { s.Send("x"); }},
      {"key", [](SocketLine&, Pipe& keys, Pipe&) { keys.Poke(); }},
      {"signal", [](SocketLine&, Pipe&, Pipe& wake) { wake.Poke(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything is built afresh for each case, so a byte left unread by one cannot end the next
    // one's wait.
    SocketLine socket;
    Pipe keys;
    Pipe wake;
    StubKeyboard keyboard;
    keyboard.fd = keys.read_end();
    PollWaiter waiter(socket.line, keyboard, wake.read_end());
    std::thread poker([&] {
      // The pause lets the main thread get into its wait first, so that the poke usually arrives
      // while it is blocked. If it comes sooner, the descriptor is simply ready already.
      usleep(100 * 1000);
      c.poke(socket, keys, wake);
    });
    const auto start = SteadyClock::now();
    waiter.WaitForInput(20.0);
    const double took = SecondsSince(start);
    poker.join();
    EXPECT_LT(took, 5.0);
    // Matters for the signal case, where the wait must have emptied the wake pipe; a byte left
    // there would end the following wait at once.
    EXPECT_FALSE(Readable(wake.read_end()));
  }
}

// One more descriptor to wait on, as the watchers are: it wakes the wait, and is handed back
// with what the wait found.
class PipeSource : public WaitSource {
 public:
  explicit PipeSource(int fd) : fd_(fd) {}
  void AddPollFds(std::vector<pollfd>& fds) override { fds.push_back(pollfd{fd_, POLLIN, 0}); }
  // Copies the entries so the test can look at them after the wait has returned. assign() replaces
  // the earlier ones, so served tells of the latest wait only.
  void Serve(const pollfd* fds, std::size_t count) override { served.assign(fds, fds + count); }
  std::vector<pollfd> served;

 private:
  int fd_;
};

TEST(PollWaiterTest, AnExtraSourceEndsTheWaitAndIsServedWhatWasFound) {
  SocketLine socket;
  StubKeyboard keyboard;
  Pipe watchers;
  PipeSource source(watchers.read_end());
  PollWaiter waiter(socket.line, keyboard, -1);
  waiter.SetSource(&source);
  // A wait that runs out with nothing found still serves the source, with revents at 0.
  waiter.WaitForInput(0.05);
  ASSERT_EQ(source.served.size(), 1u);
  EXPECT_EQ(source.served[0].revents, 0);

  std::thread poker([&] {
    usleep(100 * 1000);
    watchers.Poke();
  });
  const auto start = SteadyClock::now();
  waiter.WaitForInput(20.0);
  const double took = SecondsSince(start);
  poker.join();
  EXPECT_LT(took, 5.0);
  ASSERT_EQ(source.served.size(), 1u);
  EXPECT_EQ(source.served[0].fd, watchers.read_end());
  EXPECT_TRUE(source.served[0].revents & POLLIN);
}

TEST(PollWaiterTest, ByteAlreadyTakenByTheLineEndsTheWait) {
  SocketLine socket;
  StubKeyboard keyboard;
  PollWaiter waiter(socket.line, keyboard, -1);
  socket.Send("ab");
  const auto start = SteadyClock::now();
  while (!socket.line.SerialDataWaiting() && SecondsSince(start) < 5) usleep(1000);
  socket.line.SerialReadChar();  // "b" now sits in the line's buffer, not on the socket
  // The socket has nothing left to report, so a wait that went by poll() alone would sleep the
  // full 20 seconds; the line's own buffer has to be asked too.
  const auto wait_start = SteadyClock::now();
  waiter.WaitForInput(20.0);
  EXPECT_LT(SecondsSince(wait_start), 5.0);
}

TEST(PollWaiterTest, PendingEscapeShortensTheWait) {
  SocketLine socket;
  StubKeyboard keyboard;
  // No input comes in this test, so the keyboard's 0.05 seconds must win over the 20 asked for.
  keyboard.pending = 0.05;
  PollWaiter waiter(socket.line, keyboard, -1);
  const auto start = SteadyClock::now();
  waiter.WaitForInput(20.0);
  EXPECT_LT(SecondsSince(start), 5.0);
}

// Once a wait has reported on the line, the line reads only when a wait found something, and
// its carrier check goes by what the waits and reads found.
TEST(PollWaiterTest, TheLineReadsWhatAWaitFoundAndLearnsTheHangUpFromIt) {
  SocketLine socket;
  StubKeyboard keyboard;
  PollWaiter waiter(socket.line, keyboard, -1);
  // This first wait finds nothing, and from here on the line relies on what waits report: the byte
  // sent next stays unseen until another wait has run.
  waiter.WaitForInput(0.05);
  socket.Send("x");
  EXPECT_FALSE(socket.line.SerialDataWaiting());  // not looked for until a wait says so
  auto start = SteadyClock::now();
  waiter.WaitForInput(20.0);
  EXPECT_LT(SecondsSince(start), 5.0);
  ASSERT_TRUE(socket.line.SerialDataWaiting());
  EXPECT_EQ(socket.line.SerialReadChar(), 'x');
  EXPECT_FALSE(socket.line.SerialDataWaiting());
  EXPECT_FALSE(socket.line.SerialCarrierLost());

  close(socket.fds[1]);
  // Keeps the destructor from closing the same number again, which might by then belong to another
  // descriptor.
  socket.fds[1] = -1;
  start = SteadyClock::now();
  waiter.WaitForInput(20.0);
  EXPECT_LT(SecondsSince(start), 5.0);
  // The wait saw the hang-up itself, or the read it allows finds the end of the line.
  if (!socket.line.SerialCarrierLost()) {
    EXPECT_FALSE(socket.line.SerialDataWaiting());
  }
  EXPECT_TRUE(socket.line.SerialCarrierLost());
}

TEST(PollWaiterTest, SleepIgnoresInputButNotAWakeUp) {
  SocketLine socket;
  Pipe keys;
  Pipe wake;
  StubKeyboard keyboard;
  keyboard.fd = keys.read_end();
  PollWaiter waiter(socket.line, keyboard, wake.read_end());
  // Both inputs are ready before the sleep starts, so one that watched them would return at once
  // instead of lasting its 0.3 seconds.
  socket.Send("x");
  keys.Poke();
  auto start = SteadyClock::now();
  waiter.Sleep(0.3);
  EXPECT_GE(SecondsSince(start), 0.28);

  // Sent before the sleep begins: a wake-up that comes early is kept in the pipe and not lost.
  wake.Poke();
  start = SteadyClock::now();
  waiter.Sleep(20.0);
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_FALSE(Readable(wake.read_end()));
  EXPECT_TRUE(socket.line.SerialDataWaiting());  // left waiting for the door
}

// ---- speaker ----

TEST(ConsoleSpeakerTest, ToneRingsTheConsoleBellOnce) {
  BellConsole console;
  ConsoleSpeaker speaker(console);
  const auto start = SteadyClock::now();
  speaker.Tone(2000, 0.5);
  EXPECT_EQ(console.bells, 1);
  // The bound is below the tone's 0.5 seconds, so a speaker that waited the tone out would fail.
  EXPECT_LT(SecondsSince(start), 0.4);  // the door does not wait for the tone
}

}  // namespace
}  // namespace dankmire
