// The caller's UTF-8 line: the door's CP437 sent as UTF-8, and what the caller types read back.
#include "platform/utf8_codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/cp437.h"

namespace dankmire {
namespace {

using namespace std::string_literals;

// Checks both directions of the caller's line: AppendCp437AsUtf8 turns CP437 into UTF-8, and
// Utf8Decoder turns what comes back into CP437. Both append to a string the caller owns. The
// encoder takes no state from one call to the next, but the decoder holds a character begun in one
// Decode until a later one, so Decoded makes a fresh decoder for each string while the split tests
// keep one over both reads.
std::string Encoded(std::string_view cp437) {
  std::string out;
  AppendCp437AsUtf8(cp437, out);
  return out;
}

std::string Decoded(std::string_view utf8) {
  Utf8Decoder decoder;
  std::string out;
  decoder.Decode(utf8, out);
  return out;
}

std::string ScreenFile(const char* name) {
  std::ifstream in(std::string(DANKMIRE_SOURCE_DIR) + "/data/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Utf8Encode, TextBecomesItsGlyphsAndControlsAndSequencesStayAsTheyAre) {
  struct Case {
    const char* name;
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"ASCII", "Bud 420", "Bud 420"},
      {"a box", "\xc9\xcd\xbb", "\u2554\u2550\u2557"},
      {"letters",
       "Jos\x82 ma\xa4"
       "ana \x9c"
       "5",
       "Jos\u00e9 ma\u00f1ana \u00a35"},
      {"blocks", "\xb0\xb1\xb2\xdb", "\u2591\u2592\u2593\u2588"},
      {"255 is a no-break space, never a telnet IAC", "\xff", "\u00a0"},
      {"controls", "\r\n\x07\b\t\x0c\0\x7f"s, "\r\n\x07\b\t\x0c\0\x7f"s},
      {"sequences around glyphs", "\x1b[0;1;33;44m\xdb\x1b[2J\x1b[=3h\x1b[24;1H\xfe",
       "\x1b[0;1;33;44m\u2588\x1b[2J\x1b[=3h\x1b[24;1H\u25a0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encoded(c.cp437), c.utf8) << c.name;
    // Starts with text in it, so a call that cleared or overwrote the string would show.
    std::string appended = "kept";
    AppendCp437AsUtf8(c.cp437, appended);
    EXPECT_EQ(appended, "kept" + c.utf8) << c.name;
  }
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    // Below 0x80 a byte stands for itself, controls and escape included; from there up the table
    // decides.
    EXPECT_EQ(Encoded(byte),
              b < 0x80 ? byte : std::string(Cp437ToUtf8(static_cast<std::uint8_t>(b))))
        << b;
  }
}

// A screen file of the game, cut anywhere between writes, goes out as it does whole; and a
// caller's decoder gives every byte back, so nothing of the screen is lost on the way.
TEST(Utf8Encode, ASplitWriteGoesOutAsTheWholeAndDecodesBackToTheScreenFile) {
  const std::string file = ScreenFile("intro.ans");
  // A file that cannot be opened reads as empty, and the loop below would then pass without
  // testing anything.
  ASSERT_GT(file.size(), 500u);
  const std::string whole = Encoded(file);
  // Runs from 0 to the size inclusive, so an empty first and an empty second write are covered
  // too.
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    std::string parts;
    AppendCp437AsUtf8(std::string_view(file).substr(0, cut), parts);
    AppendCp437AsUtf8(std::string_view(file).substr(cut), parts);
    ASSERT_EQ(parts, whole) << cut;
  }
  EXPECT_EQ(Decoded(whole), file);
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 rng(20);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>(byte(rng));
  EXPECT_EQ(Decoded(Encoded(noise)), noise);
}

TEST(Utf8Decode, CharactersBecomeTheirCp437ByteOrAQuestionMarkAndBadBytesGo) {
  // A well-formed character gives one byte, '?' if it has no match; malformed bytes give none. The
  // byte that breaks a character off is read afresh: in the last case \xc3 goes, but the A after
  // it stays.
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"ASCII", "Bud", "Bud"},
      {"the line editor's controls", "\r\b\x7f\x1b\x03", "\r\b\x7f\x1b\x03"},
      {"letters", "Jos\u00e9 ma\u00f1ana \u00a3",
       "Jos\x82 ma\xa4"
       "ana \x9c"},
      {"a box", "\u2554\u2550\u2557", "\xc9\xcd\xbb"},
      {"a no-break space", "\u00a0", "\xff"},
      {"a four-byte emoji", "a\U0001F600b", "a?b"},
      {"the euro sign", "\u20ac", "?"},
      {"a control's glyph is no control", "\u266a\u263a\u2302", "???"},
      {"a C1 control", "\u0085", "?"},
      {"a stray continuation byte",
       "a\x80\xbf"
       "b",
       "ab"},
      {"overlong forms", "\xc0\xaf\xc1\xbf\xe0\x80\xaf\xf0\x80\x80\xaf", ""},
      {"a surrogate", "\xed\xa0\x80", ""},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80\xf5\x80\x80\x80", ""},
      {"bytes that start nothing", "\xf8\xfe\xff", ""},
      {"a character cut off by the next",
       "\xc3"
       "A\xe2\x94\r\xf0\x9f\x98\xc3\xa9",
       "A\r\x82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decoded(c.utf8), c.cp437) << c.name;
    // Cut into two reads anywhere, it comes out the same.
    for (std::size_t cut = 0; cut <= c.utf8.size(); ++cut) {
      // One decoder for both reads: with \xc3\xa9 cut at 1, the first read gives nothing and the
      // second \x82.
      Utf8Decoder decoder;
      std::string out;
      decoder.Decode(std::string_view(c.utf8).substr(0, cut), out);
      decoder.Decode(std::string_view(c.utf8).substr(cut), out);
      EXPECT_EQ(out, c.cp437) << c.name << ", cut at " << cut;
    }
  }
}

TEST(Utf8Decode, AResetForgetsACharacterBegun) {
  Utf8Decoder decoder;
  std::string out;
  // The first two bytes of U+2588. After the reset the \x88 that would complete it is a stray byte
  // and goes, while \xc3 begins a new character that \xa9 completes below.
  decoder.Decode("\xe2\x96", out);
  decoder.Reset();
  decoder.Decode("\x88x\xc3", out);
  EXPECT_EQ(out, "x");
  decoder.Decode("\xa9", out);
  EXPECT_EQ(out, "x\x82");
}

}  // namespace
}  // namespace dankmire
