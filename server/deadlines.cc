/*
 * Keeps due times in an ordered set of time and id pairs, so the earliest is in front and
 * connections due together stay distinct.
 */
#include "server/deadlines.h"

#include <chrono>

#include "platform/system_clock.h"

namespace dankmire::server {

Millis NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicNow()).count();
}

void Deadlines::Set(std::uint64_t id, Millis& slot, Millis when) {
  // The old pair is found by its exact time.
  if (slot > 0) due_.erase({slot, id});
  slot = when;
  if (when > 0) due_.insert({when, id});
}

std::optional<std::uint64_t> Deadlines::TakeDue(Millis now) {
  if (due_.empty() || due_.begin()->first > now) return std::nullopt;
  const std::uint64_t id = due_.begin()->second;
  due_.erase(due_.begin());
  return id;
}

}  // namespace dankmire::server
