// The caller's line in UTF-8: the door's CP437 bytes sent as the UTF-8 of their glyphs, and what
// the caller types in UTF-8 read back as CP437 bytes, so the door, the game and the files keep
// CP437 and count a character as one byte. Pure code: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dankmire {

// Appends `cp437` to `out`, every byte from 0x80 up as the UTF-8 of its CP437 glyph. Bytes below
// 0x80 go as they are: the controls (C0 and DEL), every byte of an escape sequence, and ASCII
// text, which is its own UTF-8. That is the split the local screen's interpreter makes: there a
// byte from 0x80 up ends any sequence and is a glyph, and every byte of a sequence is below 0x80.
// So no byte's form depends on the bytes before it, and a sequence cut between two writes goes
// out whole without any state kept.
void AppendCp437AsUtf8(std::string_view cp437, std::string& out);

// The caller's UTF-8 turned into CP437, one read at a time.
class Utf8Decoder {
 public:
  // Appends the CP437 form of `in` to `out`. ASCII, the controls among it (CR, BS, DEL) included,
  // stays as it is; a character with a CP437 glyph becomes that byte (é is 0x82); one without
  // one, or whose glyph is a control's (see Cp437FromUnicode), becomes '?'. Bytes that are not
  // UTF-8 (a stray continuation, an overlong form, a surrogate, a lead byte cut off by the next
  // character) are dropped. A character cut between two reads is put together: at most three
  // bytes wait for the next call.
  void Decode(std::string_view in, std::string& out);
  // Forgets a character begun and not finished, as when the input before it is purged.
  void Reset() { need_ = 0; }

 private:
  void Lead(std::uint8_t byte);
  void Finish(std::string& out);

  char32_t value_ = 0;
  std::uint8_t need_ = 0;    // continuation bytes still to come; 0: between characters
  std::uint8_t length_ = 0;  // the whole character's length in bytes
};

}  // namespace dankmire
