#include "platform/key_decoder.h"

#include "platform/keyboard.h"

namespace dankmire {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kDel = '\x7f';
constexpr char kBackspace = '\x08';

struct KeySequence {
  std::string_view sequence;
  int scan;
};

// What the usual terminals send for the keys the door knows. xterm, tmux and screen use the
// SS3 forms for F1-F4 and the cursor keys; VT220 and rxvt number F1-F5 from 11; the Linux
// console sends F1-F5 as ESC [ [ A-E; rxvt puts Home and End at 7 and 8.
constexpr KeySequence kKeyTable[] = {
    // F1-F4: xterm, tmux, screen
    {"\x1bOP", scan::kF1},
    {"\x1bOQ", scan::kF2},
    {"\x1bOR", scan::kF3},
    {"\x1bOS", scan::kF4},
    // F1-F5: VT220, rxvt
    {"\x1b[11~", scan::kF1},
    {"\x1b[12~", scan::kF2},
    {"\x1b[13~", scan::kF3},
    {"\x1b[14~", scan::kF4},
    {"\x1b[15~", scan::kF5},
    // F1-F5: Linux console
    {"\x1b[[A", scan::kF1},
    {"\x1b[[B", scan::kF2},
    {"\x1b[[C", scan::kF3},
    {"\x1b[[D", scan::kF4},
    {"\x1b[[E", scan::kF5},
    // F6-F12: all of them
    {"\x1b[17~", scan::kF6},
    {"\x1b[18~", scan::kF7},
    {"\x1b[19~", scan::kF8},
    {"\x1b[20~", scan::kF9},
    {"\x1b[21~", scan::kF10},
    {"\x1b[23~", scan::kF11},
    {"\x1b[24~", scan::kF12},
    // The editing keys
    {"\x1b[2~", scan::kIns},
    {"\x1b[3~", scan::kDel},
    {"\x1b[5~", scan::kPgUp},
    {"\x1b[6~", scan::kPgDn},
    // Home and End in their many forms
    {"\x1b[H", scan::kHome},
    {"\x1bOH", scan::kHome},
    {"\x1b[1~", scan::kHome},
    {"\x1b[7~", scan::kHome},
    {"\x1b[F", scan::kEnd},
    {"\x1bOF", scan::kEnd},
    {"\x1b[4~", scan::kEnd},
    {"\x1b[8~", scan::kEnd},
    // Arrows, normal and application cursor mode
    {"\x1b[A", scan::kUp},
    {"\x1b[B", scan::kDown},
    {"\x1b[C", scan::kRight},
    {"\x1b[D", scan::kLeft},
    {"\x1bOA", scan::kUp},
    {"\x1bOB", scan::kDown},
    {"\x1bOC", scan::kRight},
    {"\x1bOD", scan::kLeft},
};

// How far a sequence that the table does not know has got, read by the grammar of CSI
// (ESC [ parameters final) and SS3 (ESC O parameters final) sequences.
enum class Shape { kIncomplete, kComplete, kInvalid };

bool InRange(char c, int low, int high) {
  const auto b = static_cast<unsigned char>(c);
  return b >= low && b <= high;
}

Shape ShapeOf(std::string_view s) {
  if (s.size() == 1) return Shape::kIncomplete;
  // ESC and an ordinary byte: the ESC key pressed just before another one.
  if (s[1] != '[' && s[1] != 'O') return Shape::kInvalid;
  if (s.size() == 2) return Shape::kIncomplete;
  const char last = s.back();
  if (s[1] == '[' && s[2] == '[') {
    // The Linux console's ESC [ [ letter.
    if (s.size() == 3) return Shape::kIncomplete;
    return InRange(last, 0x40, 0x7e) ? Shape::kComplete : Shape::kInvalid;
  }
  if (InRange(last, 0x40, 0x7e)) return Shape::kComplete;
  if (InRange(last, 0x20, 0x3f)) return Shape::kIncomplete;
  return Shape::kInvalid;
}

}  // namespace

KeyDecoder::Lookup KeyDecoder::Find(std::string_view sequence) {
  Lookup result;
  for (const auto& [known, scan] : kKeyTable) {
    if (known == sequence) return {Match::kFound, scan};
    if (known.size() > sequence.size() && known.substr(0, sequence.size()) == sequence) {
      result.match = Match::kPartial;
    }
  }
  return result;
}

void KeyDecoder::Feed(std::string_view bytes, Time now) {
  for (const char byte : bytes) FeedByte(byte, now);
}

void KeyDecoder::FeedByte(char byte, Time now) {
  if (discarding_) {
    if (InRange(byte, 0x20, 0x3f)) {
      since_ = now;
      return;
    }
    discarding_ = false;
    if (InRange(byte, 0x40, 0x7e)) return;  // the end of the swallowed sequence
  }
  if (pending_.empty()) {
    if (byte == kEsc) {
      pending_ = byte;
      since_ = now;
    } else {
      EmitOrdinary(byte);
    }
    return;
  }
  pending_ += byte;
  since_ = now;
  Resolve(now);
}

void KeyDecoder::Resolve(Time now) {
  const Lookup lookup = Find(pending_);
  if (lookup.match == Match::kFound) {
    pending_.clear();
    Emit(std::string{'\0', static_cast<char>(lookup.scan)});
    return;
  }
  if (lookup.match == Match::kPartial) return;
  switch (ShapeOf(pending_)) {
    case Shape::kIncomplete:
      if (pending_.size() >= kMaxPending) {
        pending_.clear();
        discarding_ = true;
      }
      break;
    case Shape::kComplete:
      // A key of a kind the door has no use for (with a modifier, say): typed into a field
      // its bytes would be nonsense.
      pending_.clear();
      break;
    case Shape::kInvalid:
      EmitLoneEscape(now);
      break;
  }
}

void KeyDecoder::Expire(Time now) {
  const std::optional<Time> deadline = PendingDeadline();
  if (!deadline || now < *deadline) return;
  if (discarding_) {
    discarding_ = false;
    return;
  }
  EmitLoneEscape(now);
}

std::optional<KeyDecoder::Time> KeyDecoder::PendingDeadline() const {
  if (pending_.empty() && !discarding_) return std::nullopt;
  // Only an ESC on its own, which may be the ESC key, is given up quickly; whatever is
  // swallowed or pending after it has begun as ESC [ or ESC O.
  return since_ + (pending_.size() == 1 ? kEscapeTimeout : kSequenceTimeout);
}

std::string KeyDecoder::TakeKey() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::EmitLoneEscape(Time now) {
  const std::string rest = pending_.substr(1);
  pending_.clear();
  Emit(std::string(1, kEsc));
  for (const char byte : rest) FeedByte(byte, now);
}

void KeyDecoder::Emit(std::string key) {
  if (keys_.size() < kMaxQueued) keys_.push_back(std::move(key));
}

void KeyDecoder::EmitOrdinary(char byte) {
  // A NUL would read as the first half of an extended key.
  if (byte == '\0') return;
  Emit(std::string(1, byte == kDel ? kBackspace : byte));
}

}  // namespace dankmire
