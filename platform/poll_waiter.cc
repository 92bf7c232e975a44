#include "platform/poll_waiter.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace dankmire {
namespace {

int MillisecondsUpTo(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<int>(std::min(std::ceil(seconds * 1000.0), static_cast<double>(INT_MAX)));
}

}  // namespace

void PollWaiter::WaitForInput(double max_seconds) {
  // Bytes and keys already taken into a buffer no longer make their descriptor readable.
  if (line_.SerialDataWaiting() || keyboard_.Peek() != 0) return;
  double seconds = max_seconds;
  const double pending = keyboard_.PendingTimeout();
  if (pending >= 0) seconds = std::min(seconds, pending);
  fds_.clear();
  for (const int fd : {line_.WaitFd(), keyboard_.WaitFd(), wake_fd_}) {
    if (fd >= 0) fds_.push_back(pollfd{fd, POLLIN, 0});
  }
  const std::size_t own = fds_.size();
  if (source_ != nullptr) source_->AddPollFds(fds_);
  poll(fds_.data(), fds_.size(), MillisecondsUpTo(seconds));
  if (source_ != nullptr) source_->Serve(fds_.data() + own, fds_.size() - own);
  DrainWake();
}

void PollWaiter::Sleep(double seconds) {
  pollfd wake{wake_fd_, POLLIN, 0};
  poll(&wake, wake_fd_ >= 0 ? 1 : 0, MillisecondsUpTo(seconds));
  DrainWake();
}

void PollWaiter::DrainWake() {
  if (wake_fd_ < 0) return;
  char buffer[64];
  while (read(wake_fd_, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace dankmire
