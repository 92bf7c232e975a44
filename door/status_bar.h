// The sysop's two rows under the caller's screen (rows 24 and 25, on the local screen alone):
// the sysop keys' help or the caller's data, the program's title, and the notes only the sysop
// reads. Values that come from outside are written as characters, so a name cannot drive the
// screen. The door moves both cursors between the parts (DoorStatusBar).
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "door/door_flags.h"
#include "platform/console.h"

namespace dankmire {

// The ANSI sequence that puts the cursor at row, col, made without an allocation: the door
// moves the cursor many times in every screen.
class CursorMove {
 public:
  CursorMove(int row, int col);
  operator std::string_view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, 32> bytes_;  // ESC [ row ; col H, each number at most 11 characters
  std::size_t size_;
};

// What the caller's data shows.
struct BarFigures {
  std::string_view UserName;
  long SecurityLevel = 0;
  long CallerBaud = 0;
  long NodeNumber = 0;
  long TimeLeft = 0;
  long TimeUsed = 0;
};

class StatusBar {
 public:
  explicit StatusBar(Console& console) : console_(console) {}

  // Both rows blank in the bar's colours, yellow on blue.
  void Clear();
  // The mode's texts; the caller's data also has its figures, each cut to its field. Any
  // other mode draws no texts.
  void DrawTexts(StatusBarMode mode, const BarFigures& figures);
  // The texts' colour ended.
  void EndTexts();
  // The title, centred in its room left of the help bar's last key, red on blue.
  void DrawTitle(std::string_view title);
  // A line for the sysop on the last row, cut to the bar's width; then the local cursor at
  // row, col in `colour`, as they were.
  void ShowNote(std::string_view note, int row, int col, std::string_view colour);

 private:
  void Write(std::string_view bytes) { console_.Write(bytes); }
  // The parts made one write, in a buffer kept for the next.
  std::string_view Joined(std::initializer_list<std::string_view> parts);
  // The help bar's or the caller's bar's labels and keys, each piece one write, the bar's
  // colours with the first.
  void DrawPieces(bool caller_data);

  Console& console_;
  std::string out_;
};

}  // namespace dankmire
