// PollWaiter: one poll on the line, the keyboard, the wake-up and the watchers, and what each wait
// found.
#include "platform/poll_waiter.h"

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
