#include "platform/utf8_codec.h"

#include <optional>

#include "platform/cp437.h"

namespace dankmire {
namespace {

// The longest UTF-8 a CP437 glyph takes.
constexpr std::size_t kMaxGlyphBytes = 3;

// The smallest value a character of each length may have; below it the form is overlong.
constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

void AppendCp437AsUtf8(std::string_view cp437, std::string& out) {
  // One pass over a buffer made large enough once, cut to what was written.
  const std::size_t start = out.size();
  out.resize(start + cp437.size() * kMaxGlyphBytes);
  char* to = out.data() + start;
  for (const char c : cp437) {
    if (static_cast<unsigned char>(c) < 0x80) {
      *to++ = c;
      continue;
    }
    const std::string_view glyph = Cp437ToUtf8(static_cast<std::uint8_t>(c));
    for (const char g : glyph) *to++ = g;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

void Utf8Decoder::Decode(std::string_view in, std::string& out) {
  for (const char c : in) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (need_ != 0) {
      if ((byte & 0xc0) == 0x80) {
        value_ = (value_ << 6) | (byte & 0x3f);
        if (--need_ == 0) Finish(out);
        continue;
      }
      // The character was cut off: what came of it is dropped, and this byte starts afresh.
      need_ = 0;
    }
    if (byte < 0x80) {
      out += c;
    } else {
      Lead(byte);
    }
  }
}

void Utf8Decoder::Lead(std::uint8_t byte) {
  // 0xC0 and 0xC1 can only be overlong; 0xF5 and up would be beyond U+10FFFF; a continuation
  // byte here has no lead. All are dropped.
  if (byte >= 0xc2 && byte <= 0xdf) {
    length_ = 2;
    value_ = byte & 0x1f;
  } else if (byte >= 0xe0 && byte <= 0xef) {
    length_ = 3;
    value_ = byte & 0x0f;
  } else if (byte >= 0xf0 && byte <= 0xf4) {
    length_ = 4;
    value_ = byte & 0x07;
  } else {
    return;
  }
  need_ = static_cast<std::uint8_t>(length_ - 1);
}

void Utf8Decoder::Finish(std::string& out) {
  if (value_ < kSmallest[length_] || value_ > 0x10ffff || (value_ >= 0xd800 && value_ <= 0xdfff)) {
    return;
  }
  const std::optional<std::uint8_t> byte = Cp437FromUnicode(value_);
  out += byte ? static_cast<char>(*byte) : '?';
}

}  // namespace dankmire
