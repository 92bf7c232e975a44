/*
 * Wraps one epoll set and sends a Tag through the kernel with each descriptor, so an event tells
 * by itself what it is about. Bits packs the tag into the event's 64-bit data and TagOf unpacks
 * it, so the two must agree. Open has to succeed before the other calls can work.
 */
#include "server/poller.h"

#include <cerrno>

#include "platform/system_error.h"

namespace dankmire::server {
namespace {

// The high bits of an event's data say which kind of descriptor, the rest which one. The
// signals are 0 and a connection its bare id, so ids start at 1.
constexpr std::uint64_t kListenerBit = 1ull << 60;
constexpr std::uint64_t kDoorLogBit = 1ull << 61;
constexpr std::uint64_t kKindBits = kListenerBit | kDoorLogBit;

// Listener 2 becomes 2^60 + 2, and TagOf masks the kind bits off to get 2 back. An index must
// therefore stay below 2^60.
std::uint64_t Bits(Tag tag) {
  switch (tag.source) {
    case Source::kSignals:
      return 0;
    case Source::kListener:
      return kListenerBit | tag.index;
    case Source::kDoorLog:
      return kDoorLogBit | tag.index;
    case Source::kConnection:
      break;
  }
  return tag.index;
}

epoll_event Event(Tag tag, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = Bits(tag);
  return event;
}

}  // namespace

Status Poller::Open() {
  epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
  return epoll_ ? Status::Done() : LastErrnoStatus();
}

bool Poller::Add(int fd, Tag tag, std::uint32_t events) {
  epoll_event event = Event(tag, events);
  return epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

// EPOLL_CTL_MOD replaces the data as well as the event mask, so the tag must be given again in
// full.
void Poller::Change(int fd, Tag tag, std::uint32_t events) {
  epoll_event event = Event(tag, events);
  epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &event);
}

void Poller::Remove(int fd) { epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr); }

// `events` must not be empty: epoll_wait refuses a count of 0.
Result<int> Poller::Wait(std::span<epoll_event> events, int timeout_ms) {
  const int n =
      epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), timeout_ms);
  if (n >= 0) return n;
  // Looks the same to the caller as a timeout.
  if (errno == EINTR) return 0;
  return LastErrnoStatus();
}

Tag Poller::TagOf(const epoll_event& event) {
  const std::uint64_t bits = event.data.u64;
  if (bits == 0) return Tag{Source::kSignals, 0};
  if ((bits & kKindBits) == kListenerBit) return Tag{Source::kListener, bits & ~kKindBits};
  if ((bits & kKindBits) == kDoorLogBit) return Tag{Source::kDoorLog, bits & ~kKindBits};
  return Tag{Source::kConnection, bits};
}

}  // namespace dankmire::server
