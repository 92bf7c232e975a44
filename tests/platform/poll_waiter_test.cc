// PollWaiter: one poll on the line, the keyboard, the wake-up and the watchers, and what each wait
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

// One more descriptor to wait on, as the watchers are: it wakes the wait, and is handed back
// with what the wait found.
class PipeSource : public WaitSource {
 public:
  explicit PipeSource(int fd) : fd_(fd) {}
  void AddPollFds(std::vector<pollfd>& fds) override { fds.push_back(pollfd{fd_, POLLIN, 0}); }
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

// The descriptors this process has open that lead to a timerfd.
std::vector<int> TimerFds() {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() == "anon_inode:[timerfd]") {
      fds.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return fds;
}

// The wait watches the time of day through a timer that the kernel cancels when the clock is
// set; without TFD_TIMER_CANCEL_ON_SET a clock set by hand would go unseen until the next
// deadline. The system clock cannot be set in a test, so the timer's settings are read back.
TEST(PollWaiterTest, TheClockWatchIsCancelledWhenTheTimeOfDayIsSet) {
  const std::vector<int> before = TimerFds();
  SocketLine socket;
  StubKeyboard keyboard;
  PollWaiter waiter(socket.line, keyboard, -1);
  waiter.WaitForInput(0.01);
  std::vector<int> added;
  for (const int fd : TimerFds()) {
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
