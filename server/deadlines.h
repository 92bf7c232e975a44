// The loop's time: milliseconds on the monotonic clock, and each connection's one deadline, kept
// in order so that one look says when the loop must wake next.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>

namespace dankmire::server {

using Millis = std::int64_t;
inline constexpr Millis kSecond = 1000;

// Now, on the clock every deadline is set on.
Millis NowMillis();

class Deadlines {
 public:
  // Sets connection `id`'s deadline to `when` (0: none). `slot` is where the connection keeps
  // the time it is set for, so the old one can be found and taken out.
  void Set(std::uint64_t id, Millis& slot, Millis when);
  // The first deadline; 0 when there is none.
  Millis Next() const { return due_.empty() ? 0 : due_.begin()->first; }
  // A connection whose deadline is `now` or earlier, taken out (its slot is the caller's to
  // clear); none when no deadline is due.
  std::optional<std::uint64_t> TakeDue(Millis now);

 private:
  std::set<std::pair<Millis, std::uint64_t>> due_;
};

}  // namespace dankmire::server
