// The local Screen written out as a CP437 ANSI file, so an ANSI art viewer (ansilove) can draw
// the sysop's view as a picture.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/screen.h"

namespace dankmire::testing {

// Control bytes a viewer would act on instead of drawing; they go out as blanks.
inline bool ActsAsControl(std::uint8_t ch) {
  return ch == 0x00 || ch == 0x07 || ch == 0x08 || ch == 0x09 || ch == 0x0a || ch == 0x0d ||
         ch == 0x1a || ch == 0x1b;
}

inline std::string AnsSgr(std::uint8_t attr) {
  // PC colour numbers and ANSI colour numbers order red and blue the other way round.
  static constexpr std::array<char, 8> kAnsi = {'0', '4', '2', '6', '1', '5', '3', '7'};
  std::string sgr = "\x1b[0;";
  if (attr & 0x08) sgr += "1;";
  if (attr & 0x80) sgr += "5;";
  sgr += std::string("3") + kAnsi[attr & 0x07] + ";4" + kAnsi[(attr >> 4) & 0x07] + "m";
  return sgr;
}

// Each row placed with a cursor move, so no row depends on how a viewer wraps; a row's trailing
// cells in the default colours are left out, and so is the bottom-right cell, which would
// scroll an ANSI screen.
inline std::string ScreenToAns(const Screen& screen) {
  constexpr Cell kDefault{};
  std::string out = "\x1b[0m\x1b[2J";
  int attr = -1;
  for (int row = 1; row <= Screen::kRows; ++row) {
    int last = row == Screen::kRows ? Screen::kCols - 1 : Screen::kCols;
    while (last > 0 && screen.at(row, last) == kDefault) --last;
    if (last == 0) continue;
    out += "\x1b[" + std::to_string(row) + ";1H";
    for (int col = 1; col <= last; ++col) {
      const Cell& cell = screen.at(row, col);
      if (cell.attr != attr) {
        out += AnsSgr(cell.attr);
        attr = cell.attr;
      }
      out += static_cast<char>(ActsAsControl(cell.ch) ? ' ' : cell.ch);
    }
  }
  return out + "\x1b[0m";
}

}  // namespace dankmire::testing
