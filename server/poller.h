// The server's one epoll set, and what each of its events is about: the signals, a listener, a
// door's standard error or a connection.
#pragma once

#include <sys/epoll.h>

#include <cstdint>
#include <span>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace dankmire::server {

enum class Source : std::uint8_t { kSignals, kListener, kDoorLog, kConnection };

struct Tag {
  Source source = Source::kSignals;
  std::uint64_t index = 0;  // the listener's place, or the connection's id (never 0)
};

class Poller {
 public:
  Status Open();
  // False, with errno set, when the descriptor cannot be watched.
  bool Add(int fd, Tag tag, std::uint32_t events);
  void Change(int fd, Tag tag, std::uint32_t events);
  void Remove(int fd);
  // Up to events.size() events within `timeout_ms` (-1: no end): how many came, 0 when a signal
  // broke the wait off; failed when the wait itself did.
  Result<int> Wait(std::span<epoll_event> events, int timeout_ms);
  // What an event returned by Wait is about.
  static Tag TagOf(const epoll_event& event);

 private:
  UniqueFd epoll_;
};

}  // namespace dankmire::server
