// The CP437 glyph table, both ways.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace dankmire {
namespace {

// Checks the CP437 table in both directions: byte to glyph against a few known pairs and for
// distinct results, then glyph back to byte over the whole byte range. The way back is narrower
// than the way out, since only bytes that count as text return, and a control glyph such as U+263A
// gives nullopt.
TEST(Cp437, EveryByteHasItsOwnGlyph) {
  struct Known {
    std::uint8_t byte;
    const char* utf8;
  };
  const std::vector<Known> known = {
      {0x00, " "},      {0x01, "\u263a"}, {0x1a, "\u2192"}, {0x41, "A"},      {0x7f, "\u2302"},
      {0x80, "\u00c7"}, {0xb0, "\u2591"}, {0xc4, "\u2500"}, {0xc9, "\u2554"}, {0xdb, "\u2588"},
      {0xe1, "\u00df"}, {0xfe, "\u25a0"}, {0xff, "\u00a0"},
  };
  for (const Known& k : known) EXPECT_EQ(Cp437ToUtf8(k.byte), k.utf8) << int(k.byte);
  std::set<std::string_view> seen;
  // Starts at 1 because 0x00 and 0x20 share the blank: 256 bytes give only 255 different glyphs.
  for (int b = 1; b <= 255; ++b) seen.insert(Cp437ToUtf8(static_cast<std::uint8_t>(b)));
  EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437, TextGlyphsComeBackToTheirByteAndControlGlyphsDoNot) {
  for (int b = 0; b <= 255; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    // 0x7f is left out on purpose. It has a glyph, U+2302, but like the codes below 0x20 it must
    // not be reached from text.
    const bool text = (b >= 0x20 && b < 0x7f) || b >= 0x80;
    const std::optional<std::uint8_t> back = Cp437FromUnicode(Cp437Glyph(byte));
    if (text) {
      EXPECT_EQ(back, byte) << b;
    } else if (b != 0) {
      // 0 is drawn as a blank, which is 0x20's glyph.
      EXPECT_EQ(back, std::nullopt) << b;
    }
  }
  struct Case {
    char32_t cp;
    std::optional<std::uint8_t> byte;
  } cases[] = {
      {U'\u00e9', 0x82}, {U'\u00f1', 0xa4}, {U'\u00a3', 0x9c},   {U'\u00a0', 0xff},
      {U'\u2588', 0xdb}, {U'A', 'A'},       {U'~', '~'},         {U'\u263a', {}},
      {U'\u266a', {}},  // the note is 0x0D's glyph, a CR on a line
      {U'\u2302', {}},   {U'\u20ac', {}},   {U'\U0001F600', {}}, {U'\r', {}},
      {U'\x7f', {}},     {U'\u0000', {}},   {U'\uffff', {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437FromUnicode(c.cp), c.byte) << static_cast<unsigned>(c.cp);
  }
}

}  // namespace
}  // namespace dankmire
