#include "platform/poll_waiter.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>

#include "platform/system_clock.h"

namespace dankmire {
namespace {

// The place of each descriptor in the poll set; -1 when it is not there.
struct Slots {
  int line = -1, hangup = -1, keyboard = -1, wake = -1, clock = -1;
};

int Add(std::vector<pollfd>& fds, int fd, short events) {
  if (fd < 0) return -1;
  fds.push_back(pollfd{fd, events, 0});
  return static_cast<int>(fds.size()) - 1;
}

short Found(const std::vector<pollfd>& fds, int slot) {
  return slot >= 0 ? fds[static_cast<std::size_t>(slot)].revents : 0;
}

// How far the time of day stands from the monotonic clock, in seconds: what a setting moves.
double TimeOfDayOffset() {
  timespec real{};
  timespec monotonic{};
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  return static_cast<double>(real.tv_sec - monotonic.tv_sec) +
         static_cast<double>(real.tv_nsec - monotonic.tv_nsec) / 1e9;
}

// A setting of the clock that moves the time of day less than this changes no deadline the
// door keeps (they are whole seconds); a virtual machine may have its clock set many times a
// second by the host, and a wait must not end for each.
constexpr double kSettingThatMatters = 0.5;

}  // namespace

PollWaiter::PollWaiter(SerialPort& line, Keyboard& keyboard, int wake_fd)
    : line_(line), keyboard_(keyboard), wake_fd_(wake_fd) {
  clock_fd_.reset(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
  ArmClockWatch();
}

void PollWaiter::ArmClockWatch() {
  if (!clock_fd_) return;
  // A timer that never expires, cancelled by the kernel whenever the time of day jumps: set by
  // hand or by NTP, or after a suspend. The time watch counts by the time of day, so its next
  // deadline is then worked out again.
  itimerspec never{};
  never.it_value.tv_sec = std::numeric_limits<time_t>::max();
  if (timerfd_settime(clock_fd_.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never,
                      nullptr) != 0) {
    clock_fd_.reset();
    return;
  }
  clock_offset_ = TimeOfDayOffset();
}

bool PollWaiter::TakeClockSetting() {
  std::uint64_t expired = 0;
  [[maybe_unused]] const ssize_t n = read(clock_fd_.get(), &expired, sizeof expired);  // ECANCELED
  const double before = clock_offset_;
  ArmClockWatch();
  return std::fabs(clock_offset_ - before) >= kSettingThatMatters;
}

void PollWaiter::WaitForInput(double max_seconds) {
  // Bytes and keys already taken into a buffer no longer make their descriptor readable, and
  // a line that has just found the caller gone has nothing left to wait on: the door must
  // hear of either now.
  const bool had_line = line_.WaitFd() >= 0;
  if (line_.SerialDataWaiting() || keyboard_.Peek() != 0) return;
  if (had_line && line_.WaitFd() < 0) return;
  double seconds = max_seconds;
  const double pending = keyboard_.PendingTimeout();
  if (pending >= 0) seconds = std::min(seconds, pending);
  fds_.clear();
  Slots at;
  at.line = Add(fds_, line_.WaitFd(), POLLIN);
  at.hangup = Add(fds_, line_.HangupFd(), 0);  // only a hang-up or an error is asked of it
  at.keyboard = Add(fds_, keyboard_.WaitFd(), POLLIN);
  at.wake = Add(fds_, wake_fd_, POLLIN);
  at.clock = Add(fds_, clock_fd_.get(), POLLIN);
  const std::size_t own = fds_.size();
  source_ends_.clear();
  for (WaitSource* source : sources_) {
    source->AddPollFds(fds_);
    source_ends_.push_back(fds_.size());
  }
  const int ready = PollFor(seconds, at.clock);
  if (at.line >= 0) line_.Polled(Found(fds_, at.line), Found(fds_, at.hangup));
  if (at.keyboard >= 0) keyboard_.Polled(Found(fds_, at.keyboard));
  for (std::size_t i = 0, from = own; i < sources_.size(); from = source_ends_[i++]) {
    sources_[i]->Serve(fds_.data() + from, source_ends_[i] - from);
  }
  // A signal that broke the poll off has written its wake-up byte too.
  if (ready < 0 || Found(fds_, at.wake) != 0) DrainWake();
}

int PollWaiter::PollFor(double seconds, int clock_slot) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const int ready = poll(fds_.data(), fds_.size(), MillisecondsUpTo(seconds));
    if (ready <= 0 || Found(fds_, clock_slot) == 0) return ready;
    // A setting that matters ends the wait as any news does; a small one alone lets it go on
    // for what is left of it.
    if (TakeClockSetting() || ready > 1) return ready;
    seconds = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
    if (seconds <= 0) return 0;
  }
}

void PollWaiter::Sleep(double seconds) {
  pollfd wake{wake_fd_, POLLIN, 0};
  if (poll(&wake, wake_fd_ >= 0 ? 1 : 0, MillisecondsUpTo(seconds)) != 0) DrainWake();
}

void PollWaiter::DrainWake() {
  if (wake_fd_ < 0) return;
  // A short read has emptied the pipe; only a full one can have left more.
  char buffer[64];
  while (read(wake_fd_, buffer, sizeof buffer) == static_cast<ssize_t>(sizeof buffer)) {
  }
}

}  // namespace dankmire
