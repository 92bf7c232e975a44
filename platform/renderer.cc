#include "platform/renderer.h"

#include <array>
#include <charconv>

namespace dankmire {
namespace {

// Unicode code points of the 256 CP437 glyphs, 0 shown as a blank.
constexpr std::array<char16_t, 256> kCp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct Utf8 {
  std::array<char, 3> bytes{};
  std::uint8_t size = 0;
};

constexpr Utf8 Encode(char16_t cp) {
  Utf8 out;
  if (cp < 0x80) {
    out.bytes[0] = static_cast<char>(cp);
    out.size = 1;
  } else if (cp < 0x800) {
    out.bytes[0] = static_cast<char>(0xc0 | (cp >> 6));
    out.bytes[1] = static_cast<char>(0x80 | (cp & 0x3f));
    out.size = 2;
  } else {
    out.bytes[0] = static_cast<char>(0xe0 | (cp >> 12));
    out.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out.bytes[2] = static_cast<char>(0x80 | (cp & 0x3f));
    out.size = 3;
  }
  return out;
}

constexpr std::array<Utf8, 256> kUtf8 = [] {
  std::array<Utf8, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = Encode(kCp437[i]);
  return table;
}();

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
    const Utf8& glyph = kUtf8[cell.ch];
    out_.append(glyph.bytes.data(), glyph.size);
    // After the last column terminals differ (pending wrap), so the position is unknown.
    col_ = col_ < Screen::kCols ? col_ + 1 : 0;
  }

  std::string& out_;
  int row_;
  int col_;        // 0: unknown
  int attr_ = -1;  // -1: unknown
};

}  // namespace

std::string_view Cp437ToUtf8(std::uint8_t byte) {
  const Utf8& glyph = kUtf8[byte];
  return {glyph.bytes.data(), glyph.size};
}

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
