#include "platform/terminal_keyboard.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "platform/system_clock.h"

namespace dankmire {
namespace {

// Enough for any burst of keys; a paste beyond it waits for the next pass.
constexpr std::size_t kReadChunk = 256;
constexpr int kReadsPerPump = 4;

}  // namespace

std::string TerminalKeyboard::Poll() {
  Pump();
  return decoder_.TakeKey();
}

int TerminalKeyboard::Peek() {
  Pump();
  const std::string key = decoder_.PeekKey();
  if (key.empty()) return 0;
  const auto first = static_cast<unsigned char>(key[0]);
  if (first != 0) return first;
  return key.size() > 1 ? -static_cast<unsigned char>(key[1]) : 0;
}

int TerminalKeyboard::WaitFd() const {
  return terminal_ != nullptr && !terminal_->closed() ? terminal_->fd() : -1;
}

double TerminalKeyboard::PendingTimeout() {
  const std::optional<KeyDecoder::Time> deadline = decoder_.PendingDeadline();
  if (!deadline) return -1.0;
  const std::chrono::duration<double> left = *deadline - MonotonicNow();
  return std::max(0.0, left.count());
}

void TerminalKeyboard::Polled(short revents) {
  informed_ = true;
  // A hang-up or an error is read too: the read is where the terminal finds it is gone.
  readable_ = (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TerminalKeyboard::Pump() {
  // The clock is read only when there is something to time: keys that came, or a sequence
  // still waiting for its end.
  std::optional<KeyDecoder::Time> now;
  const auto clock = [&now] {
    if (!now) now = MonotonicNow();
    return *now;
  };
  if (terminal_ != nullptr) {
    std::array<char, kReadChunk> buffer;
    for (int i = 0; i < kReadsPerPump && !decoder_.HasKey() && (readable_ || !informed_); ++i) {
      const std::size_t n = terminal_->Read(buffer.data(), buffer.size());
      // Less than asked for: the terminal has no more until a wait says so.
      readable_ = n == buffer.size();
      if (n == 0) break;
      decoder_.Feed(std::string_view(buffer.data(), n), clock());
    }
  }
  if (decoder_.PendingDeadline()) decoder_.Expire(clock());
}

}  // namespace dankmire
