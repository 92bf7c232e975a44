// The key decoder over the usual terminals' sequences, with time as a plain input.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace dankmire {
namespace {

// Feeds byte strings and plain clock values to a KeyDecoder and compares the keys that come out,
// so no test sleeps or opens a terminal. An expected key is a single byte for an ordinary key, or
// the two bytes NUL and scan code that Extended builds. Feed takes the time its bytes arrived,
// Expire moves the clock on, and TakeAll empties the queue so that one comparison covers the keys,
// their order and any extras. A negative PendingDeadline means that no unfinished sequence is
// being held.
std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// Since this empties the queue, a second call in the same test sees just the keys decoded since
// the first. Bytes held as a possible sequence are not keys yet and do not show up here.
std::vector<std::string> TakeAll(KeyDecoder& decoder) {
  std::vector<std::string> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

// The family and key names only label a failure. The decoder is never told the terminal, so a
// sequence that several families share, such as \x1b[15~ for F5, has to give the same scan code in
// each row.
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

TEST(KeyDecoderTest, TerminalFamiliesWholeAndSplit) {
  for (const FamilyKey& k : kFamilies) {
    SCOPED_TRACE(std::string(k.family) + " " + k.key);
    const std::string sequence = k.sequence;
    // Both ends are included: split 0 puts the whole sequence in the second Feed, and a split at
    // the full size puts it in the first. \x1bOP is thus tried four ways.
    for (std::size_t split = 0; split <= sequence.size(); ++split) {
      KeyDecoder decoder;
      // The second half comes 30 ms later: slow, but inside the escape timeout.
      decoder.Feed(sequence.substr(0, split), 1.0);
      // The first half is 30 ms old here, under the 50 ms limit, so this call must not release it
      // as separate keys.
      decoder.Expire(1.03);
      decoder.Feed(sequence.substr(split), 1.03);
      // This is 40 ms after the second half, still before its deadline, so the key has to come
      // from the last byte and not from the timeout.
      decoder.Expire(1.07);
      EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{Extended(k.scan)})
          << "split at " << split;
      EXPECT_LT(decoder.PendingDeadline(), 0);
    }
  }
}

TEST(KeyDecoderTest, KeysAmongText) {
  KeyDecoder decoder;
  // Ten bytes in one Feed make five keys. Each sequence stops at its own final byte, ~ or P, so
  // the letter right after it stays a key.
  decoder.Feed("a\x1b[5~b\x1bOPc", 0);
  EXPECT_EQ(TakeAll(decoder),
            (std::vector<std::string>{"a", Extended(scan::kPgUp), "b", Extended(scan::kF1), "c"}));
}

TEST(KeyDecoderTest, LoneEscapeAfter50Milliseconds) {
  struct Timing {
    double expire_at;
    bool emitted;
  };
  // The escape arrives at 10.0 and falls due at 10.05. At 10.049 it is still held, while a time
  // exactly on the deadline already releases it.
  const std::vector<Timing> timings = {
      {10.0, false}, {10.02, false}, {10.049, false}, {10.05, true}, {10.2, true}};
  for (const Timing& t : timings) {
    SCOPED_TRACE(t.expire_at);
    KeyDecoder decoder;
    decoder.Feed("\x1b", 10.0);
    EXPECT_DOUBLE_EQ(decoder.PendingDeadline(), 10.05);
    decoder.Expire(t.expire_at);
    if (t.emitted) {
      EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{"\x1b"});
      EXPECT_LT(decoder.PendingDeadline(), 0);
    } else {
      EXPECT_FALSE(decoder.HasKey());
    }
  }
}

TEST(KeyDecoderTest, ExpiredPartialSequenceIsDecodedAfresh) {
  KeyDecoder decoder;
  // These bytes could still grow into \x1b[15~. When the wait runs out, the escape becomes a key
  // and the rest is read again as ordinary text, so nothing typed is lost.
  decoder.Feed("\x1b[1", 0);
  decoder.Expire(0.06);
  EXPECT_EQ(TakeAll(decoder), (std::vector<std::string>{"\x1b", "[", "1"}));
  // And what comes next is a key of its own.
  decoder.Feed("\x1b[A", 0.07);
  EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{Extended(scan::kUp)});
}

TEST(KeyDecoderTest, EscapeFollowedByOrdinaryKeyNeedsNoWait) {
  KeyDecoder decoder;
  // No key sequence goes on with x after the escape, so both keys are ready without a call to
  // Expire.
  decoder.Feed("\x1bx", 0);
  EXPECT_EQ(TakeAll(decoder), (std::vector<std::string>{"\x1b", "x"}));
  // The second escape shows that the first stood alone, but may itself begin a sequence. One key
  // comes out at once and the other waits until 1.05.
  decoder.Feed("\x1b\x1b", 1);
  EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{"\x1b"});
  decoder.Expire(1.05);
  EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{"\x1b"});
}

TEST(KeyDecoderTest, DeadlineFollowsTheLastByte) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 0);
  decoder.Feed("[", 0.04);
  // The escape is 60 ms old but the bracket only 20 ms. The wait restarts with each byte, giving
  // 0.04 + 0.05 = 0.09, so B at 0.08 still completes the Down key.
  decoder.Expire(0.06);
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_DOUBLE_EQ(decoder.PendingDeadline(), 0.09);
  decoder.Feed("B", 0.08);
  EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{Extended(scan::kDown)});
}

TEST(KeyDecoderTest, OrdinaryBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x7f", "\x08"}, {"\x08", "\x08"}, {"\r", "\r"},     {"\n", "\n"},
      {"a", "a"},       {"\t", "\t"},     {"\xe9", "\xe9"}, {"\xff", "\xff"},
  };
  for (const auto& [in, out] : cases) {
    KeyDecoder decoder;
    decoder.Feed(in, 0);
    // The byte is printed as a number because several of the inputs have no visible form.
    EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{out}) << int(in[0]);
  }
}

TEST(KeyDecoderTest, NulIsNoKey) {
  KeyDecoder decoder;
  // The explicit length keeps the NUL and the b; without it the string would end after a. NUL also
  // leads the two-byte keys, so it must not pass as a key itself.
  decoder.Feed(std::string("a\0b", 3), 0);
  EXPECT_EQ(TakeAll(decoder), (std::vector<std::string>{"a", "b"}));
}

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
    SCOPED_TRACE(s.substr(1, 20));
    for (std::size_t split = 0; split <= s.size(); ++split) {
      KeyDecoder decoder;
      // The a and b around the sequence show that it is swallowed exactly: a leftover byte would
      // appear between them, and reading too far would eat the b.
      decoder.Feed(std::string("a").append(s.substr(0, split)), 0);
      decoder.Feed(s.substr(split) + "b", 0.01);
      decoder.Expire(1.0);
      EXPECT_EQ(TakeAll(decoder), (std::vector<std::string>{"a", "b"})) << "split at " << split;
    }
  }
}

TEST(KeyDecoderTest, PeekLeavesTheKey) {
  KeyDecoder decoder;
  // On an empty queue both calls return an empty string, which no real key equals.
  EXPECT_EQ(decoder.PeekKey(), "");
  EXPECT_EQ(decoder.TakeKey(), "");
  decoder.Feed("\x1b[19~q", 0);
  EXPECT_EQ(decoder.PeekKey(), Extended(scan::kF8));
  EXPECT_EQ(decoder.PeekKey(), Extended(scan::kF8));
  EXPECT_EQ(decoder.TakeKey(), Extended(scan::kF8));
  EXPECT_EQ(decoder.TakeKey(), "q");
}

TEST(KeyDecoderTest, FloodIsBounded) {
  KeyDecoder decoder;
  // Nothing is taken during the Feed, so the queue fills to its limit and the remaining bytes are
  // dropped.
  decoder.Feed(std::string(100000, 'x'), 0);
  EXPECT_EQ(TakeAll(decoder).size(), KeyDecoder::kMaxQueued);
}

TEST(KeyDecoderTest, RandomBytesGiveWellFormedKeys) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 rng(42);
  // These are mostly bytes that sequences are built from, so random pieces often form whole,
  // broken or unknown ones. One byte in eight is drawn from all 256 values instead.
  const std::string alphabet = "\x1b[O~;0123456789ABCDPQRSHF\x7f\r a";
  KeyDecoder decoder;
  double now = 0;
  for (int piece = 0; piece < 2000; ++piece) {
    std::string bytes(rng() % 16, ' ');
    for (char& b : bytes)
      b = rng() % 8 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    // Steps of 0 to 99 ms fall on both sides of the 50 ms wait. After a long one, held bytes meet
    // new input before Expire is called.
    now += (rng() % 100) / 1000.0;
    decoder.Feed(bytes, now);
    decoder.Expire(now);
    for (const std::string& key : TakeAll(decoder)) {
      // 0x7f may not appear because the decoder turns it into 0x08.
      ASSERT_TRUE(key.size() == 1 ? key[0] != '\0' && key[0] != '\x7f'
                                  : key.size() == 2 && key[0] == '\0');
    }
  }
  decoder.Expire(now + 1);
  TakeAll(decoder);
  EXPECT_LT(decoder.PendingDeadline(), 0);
}

TEST(KeyDecoderTest, LookupAnswers) {
  EXPECT_EQ(KeyDecoder::Find("\x1b[15~").match, KeyDecoder::Match::kFound);
  EXPECT_EQ(KeyDecoder::Find("\x1b[15~").scan, scan::kF5);
  // Partial means that a longer known sequence starts this way, as \x1b[15~ does here. \x1b[1;
  // starts none, yet Feed still reads such a sequence to its end before dropping it.
  EXPECT_EQ(KeyDecoder::Find("\x1b[1").match, KeyDecoder::Match::kPartial);
  EXPECT_EQ(KeyDecoder::Find("\x1b[[").match, KeyDecoder::Match::kPartial);
  EXPECT_EQ(KeyDecoder::Find("\x1b[1;").match, KeyDecoder::Match::kNone);
  EXPECT_EQ(KeyDecoder::Find("x").match, KeyDecoder::Match::kNone);
}

}  // namespace
}  // namespace dankmire
