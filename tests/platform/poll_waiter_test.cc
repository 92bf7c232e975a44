// PollWaiter: one wait on the line, the keyboard, the wake-up and the watchers, and what each wait
// found.
#include "platform/poll_waiter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process_signals.h"
#include "wait_test_support.h"

namespace dankmire {
namespace {

using namespace wait_test;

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
    SocketLine socket;
    Pipe keys;
    Pipe wake;
    StubKeyboard keyboard;
    keyboard.fd = keys.read_end();
    PollWaiter waiter(socket.line, keyboard, wake.read_end());
    std::thread poker([&] {
      usleep(100 * 1000);
      c.poke(socket, keys, wake);
    });
    const auto start = SteadyClock::now();
    waiter.WaitForInput(20.0);
    const double took = SecondsSince(start);
    poker.join();
    EXPECT_LT(took, 5.0);
    EXPECT_FALSE(Readable(wake.read_end()));
  }
}

// One more thing to wait on, as the watchers are: it wakes the wait, is handed back what the
// wait found, and says when its descriptors change, as a source must.
class MovingSource : public WaitSource {
 public:
  void WaitOn(std::vector<pollfd> fds) {
    fds_ = std::move(fds);
    DescriptorsChanged();
  }
  void AddPollFds(std::vector<pollfd>& fds) override {
    fds.insert(fds.end(), fds_.begin(), fds_.end());
  }
  void Serve(const pollfd* fds, std::size_t count) override { served.assign(fds, fds + count); }
  std::vector<pollfd> served;

 private:
  std::vector<pollfd> fds_;
};

TEST(PollWaiterTest, AnExtraSourceEndsTheWaitAndIsServedWhatWasFound) {
  SocketLine socket;
  StubKeyboard keyboard;
  Pipe watchers;
  MovingSource source;
  source.WaitOn({{watchers.read_end(), POLLIN, 0}});
  PollWaiter waiter(socket.line, keyboard, -1);
  waiter.AddSource(&source);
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

// How long a wait of up to `seconds` took.
double TimedWait(PollWaiter& waiter, double seconds) {
  const auto start = SteadyClock::now();
  waiter.WaitForInput(seconds);
  return SecondsSince(start);
}

// The wait keeps its descriptors registered between waits: a source that says its descriptors
// changed is waited on with the new ones only, also when a new file took an old number.
TEST(PollWaiterTest, ASourceIsWaitedOnWithWhatItLastSaid) {
  SocketLine socket;
  StubKeyboard keyboard;
  MovingSource source;
  PollWaiter waiter(socket.line, keyboard, -1);
  waiter.AddSource(&source);
  auto first = std::make_unique<Pipe>();
  Pipe second;
  source.WaitOn({{first->read_end(), POLLIN, 0}});
  waiter.WaitForInput(0.01);
  first->Poke();
  EXPECT_LT(TimedWait(waiter, 20.0), 5.0);

  // Left readable, the first pipe no longer ends a wait once the source has moved on.
  source.WaitOn({{second.read_end(), POLLIN, 0}});
  EXPECT_GE(TimedWait(waiter, 0.2), 0.18);
  ASSERT_EQ(source.served.size(), 1u);
  EXPECT_EQ(source.served[0].revents, 0);
  second.Poke();
  EXPECT_LT(TimedWait(waiter, 20.0), 5.0);
  EXPECT_TRUE(source.served[0].revents & POLLIN);

  // The first pipe closed and another opened under its number.
  const int number = first->read_end();
  first.reset();
  Pipe reopened;
  ASSERT_EQ(reopened.read_end(), number);
  source.WaitOn({{reopened.read_end(), POLLIN, 0}});
  EXPECT_GE(TimedWait(waiter, 0.2), 0.18);
  reopened.Poke();
  EXPECT_LT(TimedWait(waiter, 20.0), 5.0);
  ASSERT_EQ(source.served.size(), 1u);
  EXPECT_TRUE(source.served[0].revents & POLLIN);
}

// What poll() finds, the wait finds: on a descriptor two entries share each gets what it asked
// for, a file that cannot be waited on is ready at once, a closed descriptor is POLLNVAL, and a
// hang-up watch on a file ends nothing.
TEST(PollWaiterTest, EachEntryIsToldWhatPollWouldTellIt) {
  SocketLine socket;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null, 0);
  // Far above the numbers the waiters' own descriptors take.
  constexpr int kClosed = 999;
  ASSERT_EQ(fcntl(kClosed, F_GETFD), -1);
  struct Case {
    const char* name;
    std::vector<pollfd> entries;
    std::function<void()> before;
    std::vector<short> told;  // each entry's revents
    bool at_once;
  };
  const Case cases[] = {
      {"shared, nothing to read",
       {{pair[0], POLLIN, 0}, {pair[0], POLLOUT, 0}},
       [] {},
       {0, POLLOUT},
       true},
      {"shared, a byte to read",
       {{pair[0], POLLIN, 0}, {pair[0], 0, 0}, {pair[0], POLLOUT, 0}},
       [&] { ASSERT_EQ(write(pair[1], "x", 1), 1); },
       {POLLIN, 0, POLLOUT},
       true},
      {"/dev/null", {{null, POLLIN, 0}, {null, POLLOUT, 0}}, [] {}, {POLLIN, POLLOUT}, true},
      {"/dev/null watched for a hang-up", {{null, 0, 0}}, [] {}, {0}, false},
      {"closed", {{kClosed, POLLIN, 0}}, [] {}, {POLLNVAL}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubKeyboard keyboard;
    MovingSource source;
    PollWaiter waiter(socket.line, keyboard, -1);
    waiter.AddSource(&source);
    source.WaitOn(c.entries);
    c.before();
    const double took = TimedWait(waiter, 0.2);
    if (c.at_once) {
      EXPECT_LT(took, 0.15);
    } else {
      EXPECT_GE(took, 0.18);
    }
    ASSERT_EQ(source.served.size(), c.told.size());
    for (std::size_t i = 0; i < c.told.size(); ++i) {
      EXPECT_EQ(source.served[i].revents, c.told[i]) << "entry " << i;
    }
  }
  close(null);
  close(pair[0]);
  close(pair[1]);
}

// The descriptors this process has open that lead to kind ("anon_inode:[timerfd]" and the like).
std::vector<int> FdsOf(const std::string& kind) {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() == kind) {
      fds.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return fds;
}

// The wait's epoll set is one descriptor, closed on exec: a command the door runs does not get it.
TEST(PollWaiterTest, TheEpollSetIsOneDescriptorNoChildGets) {
  const std::vector<int> before = FdsOf("anon_inode:[eventpoll]");
  SocketLine socket;
  StubKeyboard keyboard;
  PollWaiter waiter(socket.line, keyboard, -1);
  for (int i = 0; i < 3; ++i) waiter.WaitForInput(0.01);
  std::vector<int> added;
  for (const int fd : FdsOf("anon_inode:[eventpoll]")) {
    if (std::find(before.begin(), before.end(), fd) == before.end()) added.push_back(fd);
  }
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(fcntl(added[0], F_GETFD) & FD_CLOEXEC);
}

TEST(PollWaiterTest, ByteAlreadyTakenByTheLineEndsTheWait) {
  SocketLine socket;
  StubKeyboard keyboard;
  PollWaiter waiter(socket.line, keyboard, -1);
  socket.Send("ab");
  const auto start = SteadyClock::now();
  while (!socket.line.SerialDataWaiting() && SecondsSince(start) < 5) usleep(1000);
  socket.line.SerialReadChar();  // "b" now sits in the line's buffer, not on the socket
  const auto wait_start = SteadyClock::now();
  waiter.WaitForInput(20.0);
  EXPECT_LT(SecondsSince(wait_start), 5.0);
}

TEST(PollWaiterTest, PendingEscapeShortensTheWait) {
  SocketLine socket;
  StubKeyboard keyboard;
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
  socket.fds[1] = -1;
  // The line was told by the last wait and looks no further: it learns of the hang-up from the
  // next wait, with no poll of its own at every carrier check.
  ASSERT_FALSE(socket.line.SerialCarrierLost());
  start = SteadyClock::now();
  waiter.WaitForInput(20.0);
  EXPECT_LT(SecondsSince(start), 5.0);
  // The wait saw the hang-up itself, or the read it allows finds the end of the line.
  if (!socket.line.SerialCarrierLost()) {
    EXPECT_FALSE(socket.line.SerialDataWaiting());
  }
  EXPECT_TRUE(socket.line.SerialCarrierLost());
}

// A line whose output is a descriptor of its own (stdin and stdout apart), which records what
// each wait told it.
class TwoSidedLine : public SerialPort {
 public:
  TwoSidedLine(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
  void SerialOpen(int, int&, int, int, int, long, int, int) override {}
  void SetDefaultDescriptor(int, std::string_view) override {}
  void SerialClose() override {}
  void SerialSend(std::string_view) override {}
  bool SerialDataWaiting() override { return false; }
  unsigned char SerialReadChar() override { return 0; }
  void SerialPurgeInput() override {}
  bool SerialCarrierLost() override { return false; }
  void Flush() override {}
  std::size_t OutputPending() override { return 0; }
  int WaitFd() const override { return in_fd_; }
  int HangupFd() const override { return out_fd_; }
  void Polled(short in_revents, short out_revents) override {
    told.push_back({in_revents, out_revents});
  }
  void ReleaseDriver() override {}
  std::vector<std::pair<short, short>> told;

 private:
  int in_fd_;
  int out_fd_;
};

TEST(PollWaiterTest, AHangUpOnTheOutputSideIsReportedToTheLine) {
  int in[2];
  int out[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out), 0);
  TwoSidedLine line(in[0], out[0]);
  StubKeyboard keyboard;
  PollWaiter waiter(line, keyboard, -1);
  waiter.WaitForInput(0.05);
  ASSERT_EQ(line.told.size(), 1u);
  EXPECT_EQ(line.told[0], (std::pair<short, short>{0, 0}));

  close(out[1]);  // the output's far end goes: the input side stays quiet
  const auto start = SteadyClock::now();
  waiter.WaitForInput(20.0);
  EXPECT_LT(SecondsSince(start), 5.0);
  ASSERT_EQ(line.told.size(), 2u);
  EXPECT_EQ(line.told[1].first, 0);
  EXPECT_TRUE(line.told[1].second & POLLHUP) << line.told[1].second;
  for (const int fd : {in[0], in[1], out[0]}) close(fd);
}

// The wait watches the time of day through a timer that the kernel cancels when the clock is
// set; without TFD_TIMER_CANCEL_ON_SET a clock set by hand would go unseen until the next
// deadline. The system clock cannot be set in a test, so the timer's settings are read back.
TEST(PollWaiterTest, TheClockWatchIsCancelledWhenTheTimeOfDayIsSet) {
  const std::vector<int> before = FdsOf("anon_inode:[timerfd]");
  SocketLine socket;
  StubKeyboard keyboard;
  PollWaiter waiter(socket.line, keyboard, -1);
  waiter.WaitForInput(0.01);
  std::vector<int> added;
  for (const int fd : FdsOf("anon_inode:[timerfd]")) {
    if (std::find(before.begin(), before.end(), fd) == before.end()) added.push_back(fd);
  }
  ASSERT_EQ(added.size(), 1u) << "the wait holds one timer";
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(added[0]));
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(info, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(" \t", colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  if (fields.count("settime flags") == 0) GTEST_SKIP() << "this kernel does not show timerfd flags";
  EXPECT_EQ(fields["clockid"], std::to_string(CLOCK_REALTIME));
  const unsigned long flags = std::stoul(fields["settime flags"], nullptr, 8);
  EXPECT_TRUE(flags & TFD_TIMER_CANCEL_ON_SET) << fields["settime flags"];
  EXPECT_TRUE(flags & TFD_TIMER_ABSTIME) << fields["settime flags"];
}

// Stopped and continued (a debugger attaching, the sysop's ^Z and fg), the door goes on waiting:
// only a signal's wake-up ends the wait early.
TEST(PollWaiterTest, AStopAndAContinueDoNotEndTheWait) {
  SocketLine socket;
  StubKeyboard keyboard;
  Pipe wake;
  PollWaiter waiter(socket.line, keyboard, wake.read_end());
  waiter.WaitForInput(0.01);
  const pid_t door = getpid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    usleep(100 * 1000);
    kill(door, SIGSTOP);
    usleep(50 * 1000);
    kill(door, SIGCONT);
    _exit(0);
  }
  const double took = TimedWait(waiter, 0.6);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_GE(took, 0.58);
  EXPECT_LT(took, 5.0);
}

TEST(PollWaiterTest, SleepIgnoresInputButNotAWakeUp) {
  SocketLine socket;
  Pipe keys;
  Pipe wake;
  StubKeyboard keyboard;
  keyboard.fd = keys.read_end();
  PollWaiter waiter(socket.line, keyboard, wake.read_end());
  socket.Send("x");
  keys.Poke();
  auto start = SteadyClock::now();
  waiter.Sleep(0.3);
  EXPECT_GE(SecondsSince(start), 0.28);

  wake.Poke();
  start = SteadyClock::now();
  waiter.Sleep(20.0);
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_FALSE(Readable(wake.read_end()));
  EXPECT_TRUE(socket.line.SerialDataWaiting());  // left waiting for the door
}

}  // namespace
}  // namespace dankmire
