// The key decoder over the usual terminals' sequences, with time as a plain input.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace dankmire {
namespace {

using namespace std::chrono_literals;

// An extended key is two bytes, NUL and then the scan code. The braces keep the NUL, where a C
// string literal would end at it and give an empty string.
std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// Drains only finished keys, so bytes still waiting to become a sequence keep their deadline. The
// timing test relies on this when it reads PendingDeadline after calling here.
std::vector<std::string> TakeAll(KeyDecoder& decoder) {
  std::vector<std::string> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

// One row of the table. Only `sequence` and `scan` decide the outcome; the other two name the row
// in a failure's trace.
struct FamilyKey {
  const char* family;
  const char* key;
  const char* sequence;
  int scan;
};

// Each family's sysop keys, and the other keys in their forms.
const std::vector<FamilyKey> kFamilies = {
    // xterm
    {"xterm", "F1", "\x1bOP", scan::kF1},
    {"xterm", "F2", "\x1bOQ", scan::kF2},
    {"xterm", "F5", "\x1b[15~", scan::kF5},
    {"xterm", "F8", "\x1b[19~", scan::kF8},
    {"xterm", "PgUp", "\x1b[5~", scan::kPgUp},
    {"xterm", "PgDn", "\x1b[6~", scan::kPgDn},
    {"xterm", "F3", "\x1bOR", scan::kF3},
    {"xterm", "F4", "\x1bOS", scan::kF4},
    {"xterm", "F10", "\x1b[21~", scan::kF10},
    {"xterm", "F11", "\x1b[23~", scan::kF11},
    {"xterm", "F12", "\x1b[24~", scan::kF12},
    {"xterm", "Home", "\x1b[H", scan::kHome},
    {"xterm", "End", "\x1b[F", scan::kEnd},
    {"xterm", "AppHome", "\x1bOH", scan::kHome},
    {"xterm", "AppEnd", "\x1bOF", scan::kEnd},
    {"xterm", "Ins", "\x1b[2~", scan::kIns},
    {"xterm", "Del", "\x1b[3~", scan::kDel},
    {"xterm", "Up", "\x1b[A", scan::kUp},
    {"xterm", "Down", "\x1b[B", scan::kDown},
    {"xterm", "Right", "\x1b[C", scan::kRight},
    {"xterm", "Left", "\x1b[D", scan::kLeft},
    {"xterm", "AppUp", "\x1bOA", scan::kUp},
    {"xterm", "AppLeft", "\x1bOD", scan::kLeft},
    // vt220
    {"vt220", "F1", "\x1b[11~", scan::kF1},
    {"vt220", "F2", "\x1b[12~", scan::kF2},
    {"vt220", "F5", "\x1b[15~", scan::kF5},
    {"vt220", "F8", "\x1b[19~", scan::kF8},
    {"vt220", "PgUp", "\x1b[5~", scan::kPgUp},
    {"vt220", "PgDn", "\x1b[6~", scan::kPgDn},
    {"vt220", "Home", "\x1b[1~", scan::kHome},
    {"vt220", "End", "\x1b[4~", scan::kEnd},
    // linux
    {"linux", "F1", "\x1b[[A", scan::kF1},
    {"linux", "F2", "\x1b[[B", scan::kF2},
    {"linux", "F5", "\x1b[[E", scan::kF5},
    {"linux", "F8", "\x1b[19~", scan::kF8},
    {"linux", "PgUp", "\x1b[5~", scan::kPgUp},
    {"linux", "PgDn", "\x1b[6~", scan::kPgDn},
    {"linux", "F3", "\x1b[[C", scan::kF3},
    {"linux", "F9", "\x1b[20~", scan::kF9},
    // rxvt
    {"rxvt", "F1", "\x1b[11~", scan::kF1},
    {"rxvt", "F2", "\x1b[12~", scan::kF2},
    {"rxvt", "F5", "\x1b[15~", scan::kF5},
    {"rxvt", "F8", "\x1b[19~", scan::kF8},
    {"rxvt", "PgUp", "\x1b[5~", scan::kPgUp},
    {"rxvt", "PgDn", "\x1b[6~", scan::kPgDn},
    {"rxvt", "Home", "\x1b[7~", scan::kHome},
    {"rxvt", "End", "\x1b[8~", scan::kEnd},
    // tmux
    {"tmux", "F1", "\x1bOP", scan::kF1},
    {"tmux", "F2", "\x1bOQ", scan::kF2},
    {"tmux", "F5", "\x1b[15~", scan::kF5},
    {"tmux", "F8", "\x1b[19~", scan::kF8},
    {"tmux", "PgUp", "\x1b[5~", scan::kPgUp},
    {"tmux", "PgDn", "\x1b[6~", scan::kPgDn},
    {"tmux", "Home", "\x1b[1~", scan::kHome},
    // screen
    {"screen", "F1", "\x1bOP", scan::kF1},
    {"screen", "F2", "\x1bOQ", scan::kF2},
    {"screen", "F5", "\x1b[15~", scan::kF5},
    {"screen", "F8", "\x1b[19~", scan::kF8},
    {"screen", "PgUp", "\x1b[5~", scan::kPgUp},
    {"screen", "PgDn", "\x1b[6~", scan::kPgDn},
    {"screen", "End", "\x1b[4~", scan::kEnd},
};

// Sends each sequence in two pieces, cut at every position. The first and last cuts leave one
// piece empty, so the whole sequence arriving at once is covered too, as is a Feed of nothing.
TEST(KeyDecoderTest, TerminalFamiliesWholeAndSplit) {
  for (const FamilyKey& k : kFamilies) {
    SCOPED_TRACE(std::string(k.family) + " " + k.key);
    const std::string sequence = k.sequence;
    for (std::size_t split = 0; split <= sequence.size(); ++split) {
      KeyDecoder decoder;
      // The second half comes 30 ms later: slow, but inside the lone ESC's timeout.
      decoder.Feed(sequence.substr(0, split), 1000ms);
      // Must release nothing. With the cut after ESC, the deadline is 1000 + 50 = 1050 ms, still
      // 20 ms away; an early expiry would turn the rest of the sequence into text.
      decoder.Expire(1030ms);
      decoder.Feed(sequence.substr(split), 1030ms);
      // Past the lone ESC's 1050 ms. A sequence completed at 1030 ms must have cancelled that
      // wait, or a stray ESC would appear beside the key.
      decoder.Expire(1070ms);
      EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{Extended(k.scan)})
          << "split at " << split;
      EXPECT_EQ(decoder.PendingDeadline(), std::nullopt);
    }
  }
}

// A sequence ends at its own final byte, so the text right behind it is decoded in the same Feed,
// with no Expire needed.
TEST(KeyDecoderTest, KeysAmongText) {
  KeyDecoder decoder;
  decoder.Feed("a\x1b[5~b\x1bOPc", 0ms);
  // The parentheses around the expected vector keep its commas from being read as separate macro
  // arguments.
  EXPECT_EQ(TakeAll(decoder),
            (std::vector<std::string>{"a", Extended(scan::kPgUp), "b", Extended(scan::kF1), "c"}));
}

// Timing at several absolute times: a lone ESC waits 50 ms, a sequence begun with ESC [ or
// ESC O waits 300 ms from its last byte, whatever the clock's reading.
TEST(KeyDecoderTest, TimingIsTheSameAtEveryAbsoluteTime) {
  using std::chrono::milliseconds;
  // Each step feeds and then expires at the same instant. An empty `feed` means that only the
  // clock has moved.
  struct Step {
    milliseconds at;  // after the case's start
    std::string feed;
    std::vector<std::string> keys;         // taken after the feed and an expiry at `at`
    // Counted from the case's start, like `at`. No value means that nothing may be pending.
    std::optional<milliseconds> deadline;  // when what is still pending expires
  };
  // The steps of a case share one decoder, so their order and rising times matter.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::string esc = "\x1b";
  // The pairs at 49 and 50 ms, and at 299 and 300 ms, fix the limits as inclusive: bytes are
  // released at the deadline itself. In "counted from the last byte", the 5 at 200 ms moves the
  // deadline from 300 to 500, so the ~ at 450 still completes F5.
  const std::vector<Case> cases = {
      {"lone ESC after 50 ms",
       {{0ms, esc, {}, 50ms}, {49ms, "", {}, 50ms}, {50ms, "", {esc}, std::nullopt}}},
      {"ESC [ held 300 ms",
       {{0ms, esc + "[", {}, 300ms},
        {299ms, "", {}, 300ms},
        {300ms, "", {esc, "["}, std::nullopt}}},
      {"F5 split after ESC [ over a slow link",
       {{0ms, esc + "[", {}, 300ms}, {250ms, "15~", {Extended(scan::kF5)}, std::nullopt}}},
      {"F2 split after ESC O",
       {{0ms, esc + "O", {}, 300ms}, {299ms, "Q", {Extended(scan::kF2)}, std::nullopt}}},
      {"counted from the last byte",
       {{0ms, esc + "[1", {}, 300ms},
        {200ms, "5", {}, 500ms},
        {450ms, "~", {Extended(scan::kF5)}, std::nullopt}}},
      {"ESC, then ESC [ later",
       {{0ms, esc, {}, 50ms},
        {50ms, "", {esc}, std::nullopt},
        {60ms, esc + "[", {}, 360ms},
        {80ms, "A", {Extended(scan::kUp)}, std::nullopt}}},
      {"over-long sequence swallowed to its end",
       {{0ms, esc + "[" + std::string(20, '1'), {}, 300ms}, {250ms, "~b", {"b"}, std::nullopt}}},
      {"over-long sequence swallowed while its bytes keep coming",
       {{0ms, esc + "[" + std::string(20, '1'), {}, 300ms},
        {200ms, "1", {}, 500ms},
        {450ms, "2", {}, 750ms},
        {700ms, "~b", {"b"}, std::nullopt}}},
  };
  // Zero shows that a zero time is a valid reading, not a mark for "unset". 86399990 ms is 10 ms
  // short of a day, so the cases run across that boundary, and 30 years in milliseconds no longer
  // fits in 32 bits.
  const milliseconds starts[] = {0ms, 3300ms, 10000ms, 86399990ms, 24h * 365 * 30};
  for (const milliseconds start : starts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(start.count()) + " ms");
      KeyDecoder decoder;
      for (const Step& step : c.steps) {
        SCOPED_TRACE(step.at.count());
        // An empty feed must not restart the wait: the lone ESC fed at 0 ms still has its deadline
        // at 50 after the empty feed at 49.
        decoder.Feed(step.feed, start + step.at);
        decoder.Expire(start + step.at);
        EXPECT_EQ(TakeAll(decoder), step.keys);
        const std::optional<KeyDecoder::Time> deadline = decoder.PendingDeadline();
        if (step.deadline) {
          EXPECT_EQ(deadline, start + *step.deadline);
        } else {
          EXPECT_EQ(deadline, std::nullopt);
        }
      }
    }
  }
}

// A sequence that times out is given back byte by byte as ordinary keys, unlike a complete but
// unknown one, which is dropped.
TEST(KeyDecoderTest, ExpiredPartialSequenceIsDecodedAfresh) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[1", 0ms);
  decoder.Expire(300ms);
  EXPECT_EQ(TakeAll(decoder), (std::vector<std::string>{"\x1b", "[", "1"}));
  // And what comes next is a key of its own.
  decoder.Feed("\x1b[A", 310ms);
  EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{Extended(scan::kUp)});
}

// ESC waits only while the next byte could continue a sequence. An x cannot, so both keys are
// ready without Expire.
TEST(KeyDecoderTest, EscapeFollowedByOrdinaryKeyNeedsNoWait) {
  KeyDecoder decoder;
  decoder.Feed("\x1bx", 0ms);
  EXPECT_EQ(TakeAll(decoder), (std::vector<std::string>{"\x1b", "x"}));
  // The second ESC releases the first but may itself begin a sequence, so it waits its own 50 ms,
  // until 1050.
  decoder.Feed("\x1b\x1b", 1000ms);
  EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{"\x1b"});
  decoder.Expire(1050ms);
  EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{"\x1b"});
}

// DEL (0x7f) comes out as backspace (0x08), and the other bytes here pass unchanged. The values
// above 0x7f are negative where char is signed, so they catch a faulty range check.
TEST(KeyDecoderTest, OrdinaryBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x7f", "\x08"}, {"\x08", "\x08"}, {"\r", "\r"},     {"\n", "\n"},
      {"a", "a"},       {"\t", "\t"},     {"\xe9", "\xe9"}, {"\xff", "\xff"},
  };
  for (const auto& [in, out] : cases) {
    KeyDecoder decoder;
    decoder.Feed(in, 0ms);
    EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{out}) << int(in[0]);
  }
}

// NUL is the lead byte of an extended key, so a received one is discarded rather than queued as a
// key.
TEST(KeyDecoderTest, NulIsNoKey) {
  KeyDecoder decoder;
  // The explicit length 3 is needed: without it the string would stop at the NUL and hold only
  // "a".
  decoder.Feed(std::string("a\0b", 3), 0ms);
  EXPECT_EQ(TakeAll(decoder), (std::vector<std::string>{"a", "b"}));
}

// The decoder must find the end of a sequence it does not know. The "a" and "b" around it show
// that neither too little nor too much is swallowed, wherever the input is cut.
TEST(KeyDecoderTest, UnknownSequencesAreDroppedWhole) {
  const std::vector<std::string> unknown = {
      "\x1b[1;5A",   // ctrl-up
      "\x1b[1;2P",   // shift-F1
      "\x1b[200~",   // start of a bracketed paste
      "\x1b[99~",    // no such key
      "\x1bO2P",     // old xterm's shift-F1
      "\x1bOM",      // keypad enter
      "\x1b[[Z",     // beyond the Linux console's F5
      "\x1b[?1;2c",  // a terminal's answer to a query
      "\x1b[" + std::string(100, '1') + "~",
      "\x1b[" + std::string(60, ';') + "A",
  };
  for (const std::string& s : unknown) {
    // Skips the ESC and shortens the long sequences for the trace.
    SCOPED_TRACE(s.substr(1, 20));
    for (std::size_t split = 0; split <= s.size(); ++split) {
      KeyDecoder decoder;
      decoder.Feed(std::string("a").append(s.substr(0, split)), 0ms);
      decoder.Feed(s.substr(split) + "b", 10ms);
      // Later than either timeout, so bytes wrongly held back would show up here as extra keys.
      decoder.Expire(1000ms);
      EXPECT_EQ(TakeAll(decoder), (std::vector<std::string>{"a", "b"})) << "split at " << split;
    }
  }
}

// With nothing queued, both calls return an empty string. Otherwise peeking repeats the front key
// until TakeKey removes it.
TEST(KeyDecoderTest, PeekLeavesTheKey) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.PeekKey(), "");
  EXPECT_EQ(decoder.TakeKey(), "");
  decoder.Feed("\x1b[19~q", 0ms);
  EXPECT_EQ(decoder.PeekKey(), Extended(scan::kF8));
  EXPECT_EQ(decoder.PeekKey(), Extended(scan::kF8));
  EXPECT_EQ(decoder.TakeKey(), Extended(scan::kF8));
  EXPECT_EQ(decoder.TakeKey(), "q");
}

// The queue stops at kMaxQueued and the excess input is lost. Which of the bytes survive is not
// checked, as they are all alike.
TEST(KeyDecoderTest, FloodIsBounded) {
  KeyDecoder decoder;
  decoder.Feed(std::string(100000, 'x'), 0ms);
  EXPECT_EQ(TakeAll(decoder).size(), KeyDecoder::kMaxQueued);
}

// One decoder lives through all the pieces, so sequences are cut, expired and resumed at random.
// The fixed seed makes a failure repeatable.
TEST(KeyDecoderTest, RandomBytesGiveWellFormedKeys) {
  std::mt19937 rng(42);
  // Mostly bytes that occur in sequences, so partial and complete ones are frequent; about one
  // byte in eight is drawn from all values instead.
  const std::string alphabet = "\x1b[O~;0123456789ABCDPQRSHF\x7f\r a";
  KeyDecoder decoder;
  KeyDecoder::Time now{};
  for (int piece = 0; piece < 2000; ++piece) {
    std::string bytes(rng() % 16, ' ');
    for (char& b : bytes)
      b = rng() % 8 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    // Steps of 0 to 399 ms fall on both sides of the 50 ms and 300 ms limits.
    now += std::chrono::milliseconds(rng() % 400);
    decoder.Feed(bytes, now);
    decoder.Expire(now);
    for (const std::string& key : TakeAll(decoder)) {
      // A key is either one byte, never NUL or DEL, or two bytes led by NUL. Callers can therefore
      // tell the two forms apart by size.
      ASSERT_TRUE(key.size() == 1 ? key[0] != '\0' && key[0] != '\x7f'
                                  : key.size() == 2 && key[0] == '\0');
    }
  }
  // A second exceeds the longest wait, so whatever the last piece left unfinished must be
  // released.
  decoder.Expire(now + 1s);
  TakeAll(decoder);
  EXPECT_EQ(decoder.PendingDeadline(), std::nullopt);
}

// Find judges a byte string by itself, without a decoder's state: a whole known key, the start of
// one, or neither.
TEST(KeyDecoderTest, LookupAnswers) {
  EXPECT_EQ(KeyDecoder::Find("\x1b[15~").match, KeyDecoder::Match::kFound);
  EXPECT_EQ(KeyDecoder::Find("\x1b[15~").scan, scan::kF5);
  EXPECT_EQ(KeyDecoder::Find("\x1b[1").match, KeyDecoder::Match::kPartial);
  EXPECT_EQ(KeyDecoder::Find("\x1b[[").match, KeyDecoder::Match::kPartial);
  // No known key begins this way, yet kNone does not make the bytes text: Feed still drops ESC
  // [1;5A whole, as the test of unknown sequences shows.
  EXPECT_EQ(KeyDecoder::Find("\x1b[1;").match, KeyDecoder::Match::kNone);
  EXPECT_EQ(KeyDecoder::Find("x").match, KeyDecoder::Match::kNone);
}

}  // namespace
}  // namespace dankmire
