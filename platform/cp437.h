// The PC's code page 437 as the door's text is written in: the glyph each byte shows, in Unicode
// and as UTF-8, and the way back from a Unicode character to its byte. One table, shared by the
// local terminal's renderer, the caller's UTF-8 line and dankmire-server's names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dankmire {

// The Unicode code point of the glyph a CP437 byte shows on the PC's screen. 0 is a blank; the
// control range shows its glyphs (0x01 is a smiling face, 0x0D a note), as a PC's screen does.
char32_t Cp437Glyph(std::uint8_t byte);

// The UTF-8 form of that glyph: one to three bytes.
std::string_view Cp437ToUtf8(std::uint8_t byte);

// The byte that shows code point `cp`, among the bytes that are text on a caller's line: 0x20 to
// 0x7E and 0x80 to 0xFF. nullopt for a character CP437 has no glyph for, and for the glyphs of the
// control range (0x01 to 0x1F and 0x7F): on a line those bytes are controls, so a typed note
// (U+266A, the glyph of 0x0D) must not arrive as a CR.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t cp);

}  // namespace dankmire
