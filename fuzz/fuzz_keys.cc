// The key decoder over the sysop's keyboard, with the input cut into feeds and the time of each
// feed taken from the data. Every input is read twice:
//  - as raw bytes: whatever arrives, each key is one byte or "\0" and a known scan code, and
//    nothing stays pending once the terminal has been quiet;
//  - as a script of whole keys (ordinary bytes, known sequences, unknown well-formed sequences,
//    lone ESCs), cut anywhere with gaps shorter than the timeout at the cut (a lone ESC's, or
//    a begun sequence's): the keys must come out exactly as scripted, so no byte of a
//    sequence leaks out as an ordinary key.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"

namespace {

using dankmire::KeyDecoder;
using dankmire::fuzz::ByteReader;
using dankmire::fuzz::Escaped;
using dankmire::fuzz::Require;
namespace scan = dankmire::scan;

using Ms = std::chrono::milliseconds;

constexpr char kEsc = '\x1b';
// Gaps within a key stay below its timeout: a lone ESC's right after the ESC, a begun
// sequence's after ESC [ or ESC O. A lone ESC is followed by more than its timeout.
constexpr int kLongestGapAfterEscMs = 49;
constexpr int kLongestGapInSequenceMs = 290;
constexpr int kShortestEscGapMs = 51;
static_assert(Ms(kLongestGapAfterEscMs) < KeyDecoder::kEscapeTimeout);
static_assert(Ms(kLongestGapInSequenceMs) < KeyDecoder::kSequenceTimeout);
static_assert(Ms(kShortestEscGapMs) > KeyDecoder::kEscapeTimeout);

constexpr int kKnownScans[] = {
    scan::kF1,   scan::kF2,   scan::kF3,   scan::kF4,   scan::kF5,    scan::kF6,
    scan::kF7,   scan::kF8,   scan::kF9,   scan::kF10,  scan::kF11,   scan::kF12,
    scan::kHome, scan::kUp,   scan::kPgUp, scan::kLeft, scan::kRight, scan::kEnd,
    scan::kDown, scan::kPgDn, scan::kIns,  scan::kDel,
};

// What the usual terminals send; the decoder's own lookup says which key each one is, so an
// entry the decoder stops knowing is simply left out of the scripts.
constexpr std::string_view kKnownSequences[] = {
    "\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[11~", "\x1b[12~", "\x1b[13~",
    "\x1b[14~", "\x1b[15~", "\x1b[[A",  "\x1b[[B",  "\x1b[[C",  "\x1b[[D",  "\x1b[[E",
    "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~",
    "\x1b[2~",  "\x1b[3~",  "\x1b[5~",  "\x1b[6~",  "\x1b[H",   "\x1bOH",   "\x1b[1~",
    "\x1b[7~",  "\x1b[F",   "\x1bOF",   "\x1b[4~",  "\x1b[8~",  "\x1b[A",   "\x1b[B",
    "\x1b[C",   "\x1b[D",   "\x1bOA",   "\x1bOB",   "\x1bOC",   "\x1bOD",
};

std::string Extended(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

bool IsKnownScan(unsigned char scan_code) {
  for (const int known : kKnownScans) {
    if (known == scan_code) return true;
  }
  return false;
}

void RequireWellFormed(const std::string& key) {
  const bool ordinary = key.size() == 1 && key[0] != '\0' && key[0] != '\x7f';
  const bool extended =
      key.size() == 2 && key[0] == '\0' && IsKnownScan(static_cast<unsigned char>(key[1]));
  Require(ordinary || extended, "a key is one byte (not NUL or DEL) or \\0 and a known scan",
          Escaped(key));
}

std::string Joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out.append("[").append(Escaped(k)).append("]");
  return out;
}

// A terminal's keyboard as the console pumps it: each feed at its own time, the pending
// sequence given up once it has waited long enough.
class Keyboard {
 public:
  void FeedAfter(Ms gap, std::string_view bytes) {
    now_ += gap;
    decoder_.Expire(now_);
    Drain();
    decoder_.Feed(bytes, now_);
    decoder_.Expire(now_);
    Drain();
  }
  // The terminal then says nothing for a second.
  void Quiet() {
    FeedAfter(Ms(1000), {});
    Require(!decoder_.PendingDeadline(), "nothing pending after a quiet second");
  }
  const std::vector<std::string>& keys() const { return keys_; }

 private:
  void Drain() {
    // Taken after every feed, so the decoder's queue never overflows.
    while (decoder_.HasKey()) {
      const std::string peeked = decoder_.PeekKey();
      std::string key = decoder_.TakeKey();
      Require(peeked == key, "a peek shows the key the next take gives");
      RequireWellFormed(key);
      keys_.push_back(std::move(key));
    }
    Require(decoder_.TakeKey().empty(), "no key once the queue is empty");
  }

  KeyDecoder decoder_;
  // Any reading of the clock will do; not a round one.
  KeyDecoder::Time now_ = std::chrono::hours(100) + Ms(3300);
  std::vector<std::string> keys_;
};

void RawBytes(const std::uint8_t* data, std::size_t size) {
  // Gaps by the step of a feed's first byte: none, within a key, around the timeout, long.
  static constexpr std::array<int, 16> kGapsMs = {0,  0,  1,   5,   20,  40,  49,  50,
                                                  51, 60, 100, 250, 299, 300, 301, 1000};
  ByteReader in(data, size);
  Keyboard keyboard;
  std::size_t fed = 0;
  while (!in.empty()) {
    const std::uint8_t head = in.Next();
    const std::string bytes = in.Take(1 + head % 16);
    fed += bytes.size();
    keyboard.FeedAfter(Ms(kGapsMs[head >> 4]), bytes);
  }
  keyboard.Quiet();
  Require(keyboard.keys().size() <= fed, "never more keys than bytes");
}

// An ordinary byte as the decoder gives it back: DEL is the backspace, NUL is nothing.
void ExpectOrdinary(char byte, std::vector<std::string>& expected) {
  if (byte == '\0') return;
  expected.emplace_back(1, byte == '\x7f' ? '\x08' : byte);
}

// A sequence the table may not know, by the grammar of CSI and SS3 keys: a prefix, parameter
// and intermediate bytes (0x20-0x3f), a final byte (0x40-0x7e). Long ones overflow the
// decoder's pending buffer.
std::string UnknownSequence(std::uint8_t kind, ByteReader& in) {
  static constexpr std::string_view kPrefixes[] = {"\x1b[", "\x1bO", "\x1b[[", "\x1b["};
  const int form = kind & 3;
  std::string s(kPrefixes[form]);
  std::size_t params = 0;  // the Linux form, ESC [ [ and a letter, takes none
  if (form == 0 || form == 1) params = (kind >> 2) % 8;
  if (form == 3) params = 14 + (kind >> 2) % 32;
  for (std::size_t i = 0; i < params; ++i) s += static_cast<char>(0x20 + in.Next() % 0x20);
  s += static_cast<char>(0x40 + in.Next() % 0x3f);
  return s;
}

// What the decoder should make of a generated sequence; false when it is not a whole key for
// the table: some shorter prefix of it is a key, or it is itself the start of a longer one
// (ESC [ [ begins the Linux console's F-keys).
bool ExpectSequence(const std::string& s, std::vector<std::string>& expected) {
  for (std::size_t n = 2; n < s.size(); ++n) {
    if (KeyDecoder::Find(std::string_view(s).substr(0, n)).match == KeyDecoder::Match::kFound) {
      return false;
    }
  }
  const KeyDecoder::Lookup lookup = KeyDecoder::Find(s);
  if (lookup.match == KeyDecoder::Match::kPartial) return false;
  if (lookup.match == KeyDecoder::Match::kFound) expected.push_back(Extended(lookup.scan));
  return true;
}

void ScriptedKeys(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  Keyboard keyboard;
  std::vector<std::string> expected;
  std::string script;  // for the failure message
  Ms gap_before{0};
  while (!in.empty()) {
    const std::uint8_t op = in.Next();
    const std::uint8_t arg = in.Next();
    std::string key;
    Ms gap_after{0};
    switch (op & 7) {
      case 0:
      case 1:
      case 2:
        key = std::string(1, arg == kEsc ? 'E' : static_cast<char>(arg));
        ExpectOrdinary(key[0], expected);
        break;
      case 3: {
        key = std::string(kKnownSequences[arg % std::size(kKnownSequences)]);
        if (!ExpectSequence(key, expected)) key.clear();
        break;
      }
      case 4:
        key = UnknownSequence(arg, in);
        if (!ExpectSequence(key, expected)) key.clear();
        break;
      case 5:
        if ((arg & 0x80) == 0) {
          key = std::string(1, kEsc);  // the ESC key alone: the terminal then pauses
          gap_after = Ms(kShortestEscGapMs + arg);
          expected.emplace_back(1, kEsc);
        } else {
          // ESC pressed just before an ordinary key: both keys, without any pause.
          char next = static_cast<char>(arg & 0x7f);
          if (next == '[' || next == 'O' || next == kEsc) next = 'x';
          key = std::string{kEsc, next};
          expected.emplace_back(1, kEsc);
          ExpectOrdinary(next, expected);
        }
        break;
      default:
        gap_before += Ms(arg % (kLongestGapAfterEscMs + 1));
        break;
    }
    if (key.empty()) continue;
    script.append("[").append(Escaped(key)).append("]");
    // The high bits of op cut the key once and give the gap at the cut.
    const int cut = op >> 3;
    if (cut != 0 && key.size() > 1) {
      const std::size_t at = 1 + static_cast<std::size_t>(cut) % (key.size() - 1);
      const int longest = at == 1 ? kLongestGapAfterEscMs : kLongestGapInSequenceMs;
      keyboard.FeedAfter(gap_before, std::string_view(key).substr(0, at));
      keyboard.FeedAfter(Ms((cut - 1) * (longest + 1) / 31), std::string_view(key).substr(at));
    } else {
      keyboard.FeedAfter(gap_before, key);
    }
    gap_before = gap_after;
  }
  keyboard.Quiet();
  Require(keyboard.keys() == expected, "the scripted keys come out exactly",
          "script   " + script + "\nexpected " + Joined(expected) + "\ngot      " +
              Joined(keyboard.keys()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RawBytes(data, size);
  ScriptedKeys(data, size);
  return 0;
}
