// Numbers as the drop files and the node record write them: a decimal prefix, perhaps with a
// fraction and an exponent, rounded to an integer as the PC's conversion rounds, and pinned far
// outside any range the call uses instead of overflowing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "door/drop_files.h"

namespace dankmire {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal digits of a number with the power of ten that scales them. Only the leading
// significant digits are kept; the others only tell whether they were all zero.
struct Decimal {
  static constexpr std::size_t kKeptDigits = 40;
  std::string digits;  // no leading zeros; empty for zero
  std::int64_t scale = 0;
  bool dropped_nonzero = false;

  void AddDigit(char c, bool in_fraction) {
    if (digits.empty() && c == '0') {
      if (in_fraction) --scale;
      return;
    }
    if (digits.size() < kKeptDigits) {
      digits.push_back(c);
      if (in_fraction) --scale;
      return;
    }
    if (!in_fraction) ++scale;
    if (c != '0') dropped_nonzero = true;
  }
};

// Scans an exponent's digits; far beyond any int64 it stays pinned, which saturates the same.
std::int64_t ScanExponent(std::string_view text, std::size_t& i) {
  constexpr std::int64_t kCap = 1'000'000;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  while (i < text.size() && IsDigit(text[i])) {
    value = std::min(kCap, value * 10 + (text[i++] - '0'));
  }
  return negative ? -value : value;
}

// The value rounded to the nearest integer, an exact half to the even one, saturated.
std::int64_t RoundToInteger(const Decimal& d, bool negative) {
  if (d.digits.empty()) return 0;
  constexpr std::int64_t kMaxIntegerDigits = 19;  // every 19-digit magnitude fits in uint64
  const auto kept = static_cast<std::int64_t>(d.digits.size());
  const std::int64_t integer_digits = kept + d.scale;
  std::uint64_t magnitude = std::numeric_limits<std::uint64_t>::max();
  if (integer_digits <= kMaxIntegerDigits) {
    magnitude = 0;
    for (std::int64_t k = 0; k < integer_digits; ++k) {
      magnitude = magnitude * 10 + (k < kept ? static_cast<unsigned>(d.digits[k] - '0') : 0);
    }
    const bool first_inside = integer_digits >= 0 && integer_digits < kept;
    const int first = first_inside ? d.digits[integer_digits] - '0' : 0;
    bool rest_nonzero = d.dropped_nonzero;
    for (std::int64_t k = std::max<std::int64_t>(integer_digits + 1, 0); k < kept; ++k) {
      rest_nonzero = rest_nonzero || d.digits[k] != '0';
    }
    if (first > 5 || (first == 5 && (rest_nonzero || magnitude % 2 == 1))) ++magnitude;
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative)
    return magnitude > kMax ? std::numeric_limits<std::int64_t>::max()
                            : static_cast<std::int64_t>(magnitude);
  if (magnitude > kMax) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::int64_t ReadNumber(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  Decimal d;
  bool any_digit = false;
  for (; i < text.size() && IsDigit(text[i]); ++i, any_digit = true) d.AddDigit(text[i], false);
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i, any_digit = true) {
      d.AddDigit(text[i], true);
    }
  }
  if (!any_digit) return 0;
  if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
    ++i;
    d.scale += ScanExponent(text, i);
  }
  return RoundToInteger(d, negative);
}

}  // namespace dankmire
