#include "door/status_bar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/sysop_keys.h"
#include "platform/text_number.h"

namespace dankmire {
namespace {

// The bar's rows hold 79 columns, so writing row 25 never scrolls the screen.
constexpr std::size_t kWidth = 79;
constexpr std::string_view kBarColours = "\x1b[0;1;33;44m";

struct StatusText {
  int row;
  int col;
  std::string_view text;
};

// The caller's bar's own labels; the sysop keys' labels come from their table.
constexpr StatusText kCallerBarLabels[] = {
    {24, 2, "User:"},
    {25, 1, " Level:          Baud:         Node:        Time Left:         Time Used:    "},
};

// One write of the bar: a label, or labels that meet on a row, at its place.
struct BarPiece {
  int row;
  int col;
  std::string text;
};

// A face's labels and the sysop keys it names, in the order they stand on the bar.
std::vector<BarPiece> BarPieces(KeyBar bar, std::span<const StatusText> labels) {
  std::vector<StatusText> texts(labels.begin(), labels.end());
  for (const SysopKey& key : kSysopKeys) {
    if (key.bar == bar) texts.push_back({key.row, key.col, key.label});
  }
  std::sort(texts.begin(), texts.end(), [](const StatusText& a, const StatusText& b) {
    return std::tie(a.row, a.col) < std::tie(b.row, b.col);
  });
  std::vector<BarPiece> pieces;
  for (const StatusText& t : texts) {
    BarPiece* last = pieces.empty() ? nullptr : &pieces.back();
    if (last != nullptr && last->row == t.row &&
        last->col + static_cast<int>(last->text.size()) == t.col) {
      last->text += t.text;
    } else {
      pieces.push_back({t.row, t.col, std::string(t.text)});
    }
  }
  return pieces;
}

// A face's pieces, worked out once: the bar is drawn again at every clear of the screen.
const std::vector<BarPiece>& PiecesOf(bool caller_data) {
  static const std::vector<BarPiece> key_help = BarPieces(KeyBar::kKeyHelp, {});
  static const std::vector<BarPiece> caller = BarPieces(KeyBar::kCallerData, kCallerBarLabels);
  return caller_data ? caller : key_help;
}

// Where a value of the caller's bar stands and how many columns it has: the name up to the
// title's margin, each number up to a blank before the next label, the last one up to the
// bar's end. Values come from outside (the drop file), so they are cut to fit.
struct ValueField {
  int row;
  int col;
  std::size_t width;
};
constexpr ValueField kUserField{24, 8, 17};
constexpr ValueField kLevelField{25, 9, 8};
constexpr ValueField kBaudField{25, 24, 7};
constexpr ValueField kNodeField{25, 38, 6};
constexpr ValueField kTimeLeftField{25, 56, 7};
constexpr ValueField kTimeUsedField{25, 75, 5};

// The title and its margins stand in columns 25 to 63, left of the help bar's "PgDn=Time -".
constexpr std::size_t kTitleRoom = 39;

}  // namespace

CursorMove::CursorMove(int row, int col) {
  char* const end = bytes_.data() + bytes_.size();
  char* at = bytes_.data();
  *at++ = '\x1b';
  *at++ = '[';
  at = std::to_chars(at, end, row).ptr;
  *at++ = ';';
  at = std::to_chars(at, end, col).ptr;
  *at++ = 'H';
  size_ = static_cast<std::size_t>(at - bytes_.data());
}

void StatusBar::Clear() {
  static constexpr std::string_view kBlanks =
      "                                                                               ";
  static_assert(kBlanks.size() == kWidth);
  Write(Joined({"\x1b[24;1H", kBarColours, kBlanks}));
  Write(Joined({"\x1b[25;1H", kBlanks}));
}

std::string_view StatusBar::Joined(std::initializer_list<std::string_view> parts) {
  out_.clear();
  for (const std::string_view part : parts) out_ += part;
  return out_;
}

void StatusBar::DrawPieces(bool caller_data) {
  const std::vector<BarPiece>& pieces = PiecesOf(caller_data);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const BarPiece& p = pieces[i];
    Write(Joined({CursorMove(p.row, p.col), i == 0 ? kBarColours : "", p.text}));
  }
}

void StatusBar::DrawTexts(StatusBarMode mode, const BarFigures& figures) {
  // A value is written as characters: a name with escape sequences must not drive the screen.
  const auto put_value = [this](const ValueField& f, std::string_view value) {
    Write(CursorMove(f.row, f.col));
    console_.WriteText(value.substr(0, f.width));
  };
  if (mode == StatusBarMode::kKeyHelp) {
    DrawPieces(false);
  } else if (mode == StatusBarMode::kCallerData) {
    DrawPieces(true);
    put_value(kUserField, figures.UserName);
    put_value(kLevelField, NumberText(figures.SecurityLevel));
    put_value(kBaudField, NumberText(figures.CallerBaud));
    put_value(kNodeField, NumberText(figures.NodeNumber));
    put_value(kTimeLeftField, NumberText(figures.TimeLeft));
    put_value(kTimeUsedField, NumberText(figures.TimeUsed));
  }
}

void StatusBar::EndTexts() { Write("\x1b[0m"); }

void StatusBar::DrawTitle(std::string_view title) {
  const long title_len = static_cast<long>(title.size());
  const long pad = std::max(0L, static_cast<long>(std::floor(0.5 * (30 - 0.5 * title_len))));
  const std::size_t margin = std::min(static_cast<std::size_t>(pad), kTitleRoom);
  const std::string_view shown = title.substr(0, kTitleRoom - margin);
  static constexpr std::string_view kRoom = "                                       ";
  static_assert(kRoom.size() == kTitleRoom);
  Write(Joined({"\x1b[24;25H\x1b[0;1;31;44m", kRoom.substr(0, margin)}));
  console_.WriteText(shown);
  Write(kRoom.substr(0, std::min(margin, kTitleRoom - margin - shown.size())));
}

void StatusBar::ShowNote(std::string_view note, int row, int col, std::string_view colour) {
  std::string line(note.substr(0, kWidth));
  line.resize(kWidth, ' ');
  Write("\x1b[25;1H" + std::string(kBarColours) + line + "\x1b[0m");
  Write(CursorMove(row, col));
  console_.SetCursor(row, col);
  Write(colour);
}

}  // namespace dankmire
