// What the tests of the platform's waits share: a steady stopwatch, a readability probe, a
// keyboard with nothing to say, a pipe to poke and a line on a socket pair.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/linux_line.h"

namespace dankmire::wait_test {

using SteadyClock = std::chrono::steady_clock;

inline double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

inline bool Readable(int fd) {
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
  int fd = -1;
  double pending = -1;
};

struct Pipe {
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
struct SocketLine : LinePlaces {
  SocketLine() : line({.places = this}) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    value = "fd:" + std::to_string(fds[0]);
    int status = 0;
    line.SerialOpen(1, status, 8, 0, 1, 0, 0, 0);
  }
  ~SocketLine() {
    line.SerialClose();
    close(fds[0]);
    close(fds[1]);
  }
  void Send(std::string_view bytes) const {
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Every port is the socket.
  std::string_view LineName(int) const override { return value; }
  bool AnyHostAllowed() const override { return false; }
  std::string value;
  int fds[2];
  LinuxLine line;
};

}  // namespace dankmire::wait_test
