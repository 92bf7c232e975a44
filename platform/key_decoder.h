// Turns the bytes of a terminal's keyboard into PC keys. Time is an input: the decoder is told
// "now" and never reads a clock, so its timing is testable like any table.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace dankmire {

class KeyDecoder {
 public:
  // A half-read escape sequence given no further byte for this long is a lone ESC.
  static constexpr double kEscapeTimeout = 0.050;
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

  // Decodes bytes received at time now (seconds, any monotonic scale).
  void Feed(std::string_view bytes, double now);
  // Gives up a partial sequence that has waited kEscapeTimeout: its ESC becomes the key 27
  // and the bytes after it are decoded afresh.
  void Expire(double now);
  // When the partial sequence expires; negative when none is pending.
  double PendingDeadline() const;

  bool HasKey() const { return !keys_.empty(); }
  // The next key without taking it: one byte, or "\0" and the scan code. Empty when none.
  std::string PeekKey() const { return keys_.empty() ? std::string() : keys_.front(); }
  std::string TakeKey();

 private:
  void FeedByte(char byte, double now);
  void Resolve(double now);
  // The pending ESC as a key of its own, then the rest decoded again.
  void EmitLoneEscape(double now);
  void Emit(std::string key);
  void EmitOrdinary(char byte);

  std::deque<std::string> keys_;
  std::string pending_;      // starts with ESC when not empty
  bool discarding_ = false;  // inside an over-long unknown sequence: swallow up to its end
  double since_ = 0;         // when the last byte of the pending sequence arrived
};

}  // namespace dankmire
