#include "platform/poll_waiter.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>

#include "platform/system_clock.h"

namespace dankmire {
namespace {

short Found(const std::vector<pollfd>& fds, std::size_t slot) { return fds[slot].revents; }

// What poll() reports on an entry whatever it asked for.
constexpr short kAlwaysReported = POLLERR | POLLHUP | POLLNVAL;
// What poll() finds at once on a descriptor whose file cannot be waited on (a regular file,
// /dev/null): ready both ways.
constexpr short kAlwaysReady = POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM;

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
  fds_.assign(kOwnSlots, pollfd{-1, 0, 0});
  fds_[kLine].events = POLLIN;
  fds_[kKeyboard].events = POLLIN;
  fds_[kWake] = pollfd{wake_fd_, POLLIN, 0};
  fds_[kClock] = pollfd{clock_fd_.get(), POLLIN, 0};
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
  bool changed = TakeOwnFds();
  bool sources_changed = false;
  for (WaitSource* source : sources_) sources_changed |= source->TakeChange();
  if (sources_changed || source_ends_.size() != sources_.size()) GatherSources();
  if (changed || sources_changed || !registered_) Register();
  const int ready = WaitFor(seconds);
  if (fds_[kLine].fd >= 0) line_.Polled(Found(fds_, kLine), Found(fds_, kHangup));
  if (fds_[kKeyboard].fd >= 0) keyboard_.Polled(Found(fds_, kKeyboard));
  for (std::size_t i = 0, from = kOwnSlots; i < sources_.size(); from = source_ends_[i++]) {
    sources_[i]->Serve(fds_.data() + from, source_ends_[i] - from);
  }
  // A signal that broke the wait off has written its wake-up byte too.
  if (ready < 0 || Found(fds_, kWake) != 0) DrainWake();
}

bool PollWaiter::TakeOwnFds() {
  bool moved = false;
  const auto take = [&](Slot slot, int fd) {
    if (fds_[slot].fd == fd) return;
    fds_[slot].fd = fd;
    moved = true;
  };
  take(kLine, line_.WaitFd());
  take(kHangup, line_.HangupFd());  // only a hang-up or an error is asked of it
  take(kKeyboard, keyboard_.WaitFd());
  return moved;
}

void PollWaiter::GatherSources() {
  fds_.resize(kOwnSlots);
  source_ends_.clear();
  for (WaitSource* source : sources_) {
    source->AddPollFds(fds_);
    source_ends_.push_back(fds_.size());
  }
}

void PollWaiter::Register() {
  registered_ = true;
  unwaitable_.clear();
  // A fresh set rather than changes to the old one: a descriptor closed while registered may
  // live on in another (a terminal's stdout beside its stdin, a child's copy) and would stay in
  // the set, and one reopened under the same number would be missed.
  epoll_fd_.reset();
  epoll_fd_.reset(epoll_create1(EPOLL_CLOEXEC));
  std::size_t registered = 0;
  for (std::size_t i = 0; epoll_fd_ && i < fds_.size(); ++i) {
    const int fd = fds_[i].fd;
    const auto same = [fd](const pollfd& entry) { return entry.fd == fd; };
    // One registration per descriptor, at its first entry, asking for what all its entries ask.
    if (fd < 0 || std::any_of(fds_.begin(), fds_.begin() + static_cast<std::ptrdiff_t>(i), same)) {
      continue;
    }
    std::uint32_t events = 0;
    for (std::size_t k = i; k < fds_.size(); ++k) {
      if (same(fds_[k])) events |= static_cast<std::uint16_t>(fds_[k].events);
    }
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, fd, &event) == 0) {
      ++registered;
    } else if (errno == EPERM || errno == EBADF) {
      // Only what some entry will be told counts: poll() does not end at once for a hang-up
      // watch on a regular file.
      const short found = errno == EBADF ? POLLNVAL : (kAlwaysReady & static_cast<short>(events));
      if (found != 0) unwaitable_.push_back({fd, found});
    } else {
      epoll_fd_.reset();  // out of memory or of the user's epoll watches: poll() does it all
    }
  }
  events_.resize(std::max<std::size_t>(registered, 1));
}

int PollWaiter::WaitOnce(int timeout_ms) {
  if (!epoll_fd_) return poll(fds_.data(), fds_.size(), timeout_ms);
  for (pollfd& entry : fds_) entry.revents = 0;
  // What cannot be waited on is there at once, as poll() would find it.
  const int found = epoll_wait(epoll_fd_.get(), events_.data(), static_cast<int>(events_.size()),
                               unwaitable_.empty() ? timeout_ms : 0);
  if (found < 0) return found;
  const auto report = [this](int fd, std::uint32_t revents) {
    for (pollfd& entry : fds_) {
      if (entry.fd == fd) {
        entry.revents = static_cast<short>(
            revents & static_cast<std::uint16_t>(entry.events | kAlwaysReported));
      }
    }
  };
  for (int i = 0; i < found; ++i)
    report(events_[static_cast<std::size_t>(i)].data.fd,
           events_[static_cast<std::size_t>(i)].events);
  for (const Unwaitable& u : unwaitable_) report(u.fd, static_cast<std::uint16_t>(u.revents));
  return found + static_cast<int>(unwaitable_.size());
}

int PollWaiter::WaitFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const int ready = WaitOnce(MillisecondsUpTo(seconds));
    // A stop and a continue (a debugger attaching, the sysop's ^Z) break an epoll wait off where
    // poll() went on: only a signal's wake-up byte, which the next wait finds at once, ends it.
    const bool stopped = ready < 0 && errno == EINTR && wake_fd_ >= 0;
    if (!stopped) {
      if (ready <= 0 || Found(fds_, kClock) == 0) return ready;
      // A setting that matters ends the wait as any news does; a small one alone lets it go on
      // for what is left of it.
      if (TakeClockSetting() || ready > 1) return ready;
    }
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
