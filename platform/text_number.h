// Small text and number rules every layer shares: upper-casing of a to z only (the bytes are
// CP437 text and DOS names, never the locale's), numbers written as decimal text, and 16- and
// 32-bit numbers that pin at the ends of their range instead of wrapping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace dankmire {

// a to z upper-cased, every other byte kept.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Letters a to z upper-cased, every other byte kept.
inline std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// T(x): the decimal text of x without blanks.
inline std::string NumberText(long value) { return std::to_string(value); }

// value pinned to the range of Number.
template <typename Number>
constexpr Number Saturated(std::int64_t value) {
  return static_cast<Number>(std::clamp<std::int64_t>(value, std::numeric_limits<Number>::min(),
                                                      std::numeric_limits<Number>::max()));
}

// field + amount, stopping at -32768 or 32767.
constexpr void AddTo(std::int16_t& field, int amount) {
  field = Saturated<std::int16_t>(static_cast<std::int64_t>(field) + amount);
}

}  // namespace dankmire
