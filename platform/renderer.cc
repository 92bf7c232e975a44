#include "platform/renderer.h"

#include <array>
#include <charconv>

#include "platform/cp437.h"

namespace dankmire {
namespace {

// PC colour numbers name red and blue the other way round from ANSI's.
constexpr std::array<char, 8> kPcToAnsi = {'0', '4', '2', '6', '1', '5', '3', '7'};

// A gap of unchanged cells this short is cheaper to draw again than to jump over.
constexpr int kMaxRedrawGap = 4;

std::string BuildSgr(std::uint8_t attr) {
  const int fg = attr & 0x07;
  const int bg = (attr >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  sgr += (attr & 0x08) ? '9' : '3';
  sgr += kPcToAnsi[fg];
  sgr += ";4";
  sgr += kPcToAnsi[bg];
  if (attr & 0x80) sgr += ";5";
  sgr += 'm';
  return sgr;
}

// BuildSgr of every attribute, made once.
const std::array<std::string, 256>& SgrTable() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int a = 0; a < 256; ++a) t[a] = BuildSgr(static_cast<std::uint8_t>(a));
    return t;
  }();
  return table;
}

// Writes cells while tracking where the terminal's cursor is and which colours it has.
class Painter {
 public:
  Painter(std::string& out, int row, int col) : out_(out), row_(row), col_(col) {}

  // Draws the cell at (row, col) of `now`, moving there first unless already in place.
  void Draw(const Screen& now, int row, int col) {
    if (row != row_ || col != col_) MoveOrRedrawGap(now, row, col);
    Put(now.at(row, col));
  }

  void Finish(int row, int col) {
    if (row != row_ || col != col_) MoveTo(row, col);
  }

 private:
  void MoveOrRedrawGap(const Screen& now, int row, int col) {
    if (col_ != 0 && row == row_ && col > col_ && col - col_ <= kMaxRedrawGap &&
        GapKeepsColour(now, col)) {
      while (col_ < col) Put(now.at(row_, col_));
      return;
    }
    MoveTo(row, col);
  }

  bool GapKeepsColour(const Screen& now, int col) const {
    for (int c = col_; c < col; ++c) {
      if (now.at(row_, c).attr != attr_) return false;
    }
    return true;
  }

  void MoveTo(int row, int col) {
    out_ += "\x1b[";
    AppendNumber(row);
    out_ += ';';
    AppendNumber(col);
    out_ += 'H';
    row_ = row;
    col_ = col;
  }

  void AppendNumber(int n) {
    char digits[12];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }

  void Put(const Cell& cell) {
    if (cell.attr != attr_) {
      out_ += SgrTable()[cell.attr];
      attr_ = cell.attr;
    }
    out_ += Cp437ToUtf8(cell.ch);
    // After the last column terminals differ (pending wrap), so the position is unknown.
    col_ = col_ < Screen::kCols ? col_ + 1 : 0;
  }

  std::string& out_;
  int row_;
  int col_;        // 0: unknown
  int attr_ = -1;  // -1: unknown
};

}  // namespace

std::string AttributeSgr(std::uint8_t attr) { return SgrTable()[attr]; }

std::string RenderDiff(const Screen& shown, const Screen& now) {
  std::string out;
  Painter painter(out, shown.cursor_row, shown.cursor_col);
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      if (shown.at(row, col) != now.at(row, col)) painter.Draw(now, row, col);
    }
  }
  painter.Finish(now.cursor_row, now.cursor_col);
  return out;
}

std::string RenderFull(const Screen& now) {
  std::string out;
  out.reserve(8192);
  out = "\x1b[0m\x1b[2J";
  Painter painter(out, 0, 0);
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) painter.Draw(now, row, col);
  }
  painter.Finish(now.cursor_row, now.cursor_col);
  return out;
}

}  // namespace dankmire
