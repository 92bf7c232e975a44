// The real wait of a Linux process: one epoll_wait() on descriptors registered once.
#pragma once

#include <poll.h>
#include <sys/epoll.h>

#include <cstddef>
#include <vector>

#include "platform/keyboard.h"
#include "platform/serial_port.h"
#include "platform/unique_fd.h"
#include "platform/waiter.h"
#include "platform/watch_hooks.h"

namespace dankmire {

// Blocks in one epoll_wait() on the line, the keyboard, the signal wake-up, a setting of the
// system's clock and the sources', and tells the line and the keyboard what it found, so neither
// has to look again before the next wait. The descriptors are registered with the kernel when
// they change, not at every wait: a key costs the wait, the read and the write. The wait finds
// what poll() would on the same descriptors, and falls back to poll() without epoll.
class PollWaiter : public Waiter {
 public:
  PollWaiter(SerialPort& line, Keyboard& keyboard, int wake_fd);
  PollWaiter(const PollWaiter&) = delete;
  PollWaiter& operator=(const PollWaiter&) = delete;

  void WaitForInput(double max_seconds) override;
  void Sleep(double seconds) override;
  // One more thing for WaitForInput to wait on and serve (the watchers, the console's output).
  // Not owned; nullptr is left out.
  void AddSource(WaitSource* source) {
    if (source != nullptr) sources_.push_back(source);
  }

 private:
  // The waiter's own entries at the head of fds_, in this order; the sources' follow.
  enum Slot : std::size_t { kLine, kHangup, kKeyboard, kWake, kClock, kOwnSlots };
  // A descriptor epoll will not take, with what poll() finds on it at once: a regular file or
  // /dev/null is always ready, a closed descriptor is POLLNVAL.
  struct Unwaitable {
    int fd;
    short revents;
  };

  // The line's and the keyboard's descriptors into their slots; true when one moved.
  bool TakeOwnFds();
  // The sources' entries of fds_ asked for again.
  void GatherSources();
  // A fresh epoll set for fds_: one registration per descriptor, asking what its entries ask.
  void Register();
  // Waits up to timeout_ms on fds_, filling in their revents as poll() would; what poll() gives.
  int WaitOnce(int timeout_ms);
  // Readable once the time of day has been set or the machine has slept since it was armed.
  void ArmClockWatch();
  // Takes the clock watch's news and arms it again; true when the time of day moved enough to
  // matter to a deadline.
  bool TakeClockSetting();
  // Waits on fds_ for up to `seconds`, going on past small settings of the clock; what the
  // last wait gave.
  int WaitFor(double seconds);
  void DrainWake();
  SerialPort& line_;
  Keyboard& keyboard_;
  int wake_fd_;
  UniqueFd clock_fd_;
  double clock_offset_ = 0;  // the time of day's offset when the clock watch was armed
  std::vector<WaitSource*> sources_;
  std::vector<std::size_t> source_ends_;  // where each source's entries end in fds_
  std::vector<pollfd> fds_;
  bool registered_ = false;  // the epoll set (or the poll fallback) stands for fds_
  UniqueFd epoll_fd_;        // none: poll() on fds_ at every wait
  std::vector<epoll_event> events_;
  std::vector<Unwaitable> unwaitable_;
};

}  // namespace dankmire
