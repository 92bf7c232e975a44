/*
 * Reads rows as text and blanks or shifts cells; the cursor stays where it was.
 */
#include "platform/screen.h"

#include <algorithm>

namespace dankmire {

std::string Screen::RowText(int row) const {
  std::string text(kCols, ' ');
  for (int col = 1; col <= kCols; ++col) text[col - 1] = static_cast<char>(at(row, col).ch);
  return text;
}

std::string Screen::RowTrimmed(int row) const {
  std::string text = RowText(row);
  // For an all-blank row the search gives npos, and npos + 1 wraps to 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void Screen::Clear(std::uint8_t attr) { cells_.fill(Cell{' ', attr}); }

void Screen::ScrollUp(std::uint8_t attr) {
  // The ranges overlap; copying front to back works because the destination starts first.
  std::copy(cells_.begin() + kCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kCols, cells_.end(), Cell{' ', attr});
}

}  // namespace dankmire
