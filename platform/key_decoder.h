// Turns the bytes of a terminal's keyboard into PC keys. Time is an input: the decoder is told
// "now" and never reads a clock, so its timing is testable like any table.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace dankmire {

class KeyDecoder {
 public:
  // A reading of a monotonic clock; only differences count.
  using Time = std::chrono::nanoseconds;

  // An ESC given no further byte for this long is the ESC key.
  static constexpr Time kEscapeTimeout = std::chrono::milliseconds(50);
  // A sequence that has begun with ESC [ or ESC O is a key on its way: over SSH or a slow link
  // its rest can come a few hundred ms later (a delayed acknowledgement is up to 200 ms), and
  // cut off there it would reach the door as ESC and text. 300 ms, as GNU screen's default for
  // the same choice, is over that and still short for a sysop who typed ESC [ by hand.
  static constexpr Time kSequenceTimeout = std::chrono::milliseconds(300);
  // Keys kept waiting at most; a flood beyond it is dropped.
  static constexpr std::size_t kMaxQueued = 1024;
  // Longest sequence held while its end is awaited.
  static constexpr std::size_t kMaxPending = 16;

  enum class Match { kFound, kPartial, kNone };
  struct Lookup {
    Match match = Match::kNone;
    int scan = 0;  // the extended key's scan code when found
  };
  // Looks a byte sequence up in the table of the usual terminals' function and cursor keys.
  static Lookup Find(std::string_view sequence);

  // Decodes bytes received at time now.
  void Feed(std::string_view bytes, Time now);
  // Gives up a partial sequence that has had no byte for its timeout: its ESC becomes the key
  // 27 and the bytes after it are decoded afresh.
  void Expire(Time now);
  // When the partial sequence expires; nullopt when none is pending.
  std::optional<Time> PendingDeadline() const;

  bool HasKey() const { return !keys_.empty(); }
  // The next key without taking it: one byte, or "\0" and the scan code. Empty when none.
  std::string PeekKey() const { return keys_.empty() ? std::string() : keys_.front(); }
  std::string TakeKey();

 private:
  void FeedByte(char byte, Time now);
  void Resolve(Time now);
  // The pending ESC as a key of its own, then the rest decoded again.
  void EmitLoneEscape(Time now);
  void Emit(std::string key);
  void EmitOrdinary(char byte);

  std::deque<std::string> keys_;
  std::string pending_;      // starts with ESC when not empty
  bool discarding_ = false;  // inside an over-long unknown sequence: swallow up to its end
  Time since_{};             // when the last byte of the pending sequence arrived
};

}  // namespace dankmire
