// The local screen as the PC holds it: 80x25 cells of a CP437 character and a PC attribute,
// and a cursor. A value type, so tests compare whole screens.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dankmire {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;  // PC attribute: blink<<7 | bg<<4 | fg (bright in bit 3)
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // Rows and columns count from 1.
  Cell& at(int row, int col) { return cells_[(row - 1) * kCols + (col - 1)]; }
  const Cell& at(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }

  // The characters of one row (80 bytes, CP437), for tests and the fuzzers.
  std::string RowText(int row) const;
  // RowText without trailing blanks.
  std::string RowTrimmed(int row) const;

  void Clear(std::uint8_t attr);
  // Moves rows 2..25 up one and blanks row 25 with attr.
  void ScrollUp(std::uint8_t attr);

  int cursor_row = 1;
  int cursor_col = 1;

  bool operator==(const Screen&) const = default;

 private:
  std::array<Cell, kRows * kCols> cells_{};
};

}  // namespace dankmire
