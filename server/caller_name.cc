#include "server/caller_name.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/cp437.h"

namespace dankmire::server {
namespace {

bool IsControl(std::uint32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// One UTF-8 character at the start of text: its value and length, or nullopt where the bytes
// are not UTF-8 (a stray continuation byte, an overlong form, a surrogate, cut short).
struct Utf8Char {
  std::uint32_t value;
  std::size_t length;
};
std::optional<Utf8Char> DecodeUtf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) return Utf8Char{lead, 1};
  struct Form {
    unsigned char mask, bits;
    std::size_t length;
    std::uint32_t smallest;
  };
  static constexpr Form kForms[] = {
      {0xe0, 0xc0, 2, 0x80}, {0xf0, 0xe0, 3, 0x800}, {0xf8, 0xf0, 4, 0x10000}};
  for (const Form& f : kForms) {
    if ((lead & f.mask) != f.bits) continue;
    if (text.size() < f.length) return std::nullopt;
    std::uint32_t value = lead & static_cast<unsigned char>(~f.mask);
    for (std::size_t i = 1; i < f.length; ++i) {
      const auto next = static_cast<unsigned char>(text[i]);
      if ((next & 0xc0) != 0x80) return std::nullopt;
      value = (value << 6) | (next & 0x3f);
    }
    if (value < f.smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
      return std::nullopt;
    }
    return Utf8Char{value, f.length};
  }
  return std::nullopt;
}

// Whether the text is UTF-8 with at least one character beyond ASCII: a client that sends
// such a name speaks UTF-8. Anything else beyond ASCII is taken for CP437.
bool IsWideUtf8(std::string_view text) {
  bool wide = false;
  while (!text.empty()) {
    const std::optional<Utf8Char> c = DecodeUtf8(text);
    if (!c) return false;
    wide = wide || c->length > 1;
    text.remove_prefix(c->length);
  }
  return wide;
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The name in CP437, or the reason it has none.
Result<std::string> ToCp437(std::string_view raw) {
  static const Status kControl = Status::Failed("the name holds a control character");
  std::string name;
  if (IsWideUtf8(raw)) {
    while (!raw.empty()) {
      const Utf8Char c = *DecodeUtf8(raw);
      const std::string_view bytes = raw.substr(0, c.length);
      raw.remove_prefix(c.length);
      if (IsControl(c.value)) return kControl;
      if (c.length == 1) {
        name += bytes.front();
        continue;
      }
      const std::optional<std::uint8_t> byte = Cp437FromUnicode(c.value);
      if (!byte) return Status::Failed("the name holds a character the game cannot show");
      name += static_cast<char>(*byte);
    }
    return name;
  }
  for (const char ch : raw) {
    if (IsControl(static_cast<unsigned char>(ch)) && static_cast<unsigned char>(ch) < 0x80) {
      return kControl;
    }
    name += ch;
  }
  return name;
}

}  // namespace

Result<std::string> CheckCallerName(std::string_view raw) {
  const Result<std::string> cp437 = ToCp437(raw);
  if (!cp437.ok()) return cp437;
  std::string name = Trimmed(*cp437);
  if (name.empty()) return Status::Failed("no name was given");
  if (name.size() > kMaxCallerName) {
    return Status::Failed("the name is longer than " + std::to_string(kMaxCallerName) +
                          " characters");
  }
  return name;
}

std::string DropFileName(std::string_view name) {
  std::string kept;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) kept += ch;
  }
  kept = Trimmed(kept);
  if (kept.size() > kMaxCallerName) kept = Trimmed(kept.substr(0, kMaxCallerName));
  return kept;
}

}  // namespace dankmire::server
