// Named values for the door operations' choices: colours, line ends, status-bar modes and
// the switches of input and shutdown. Each stands for the number the operation has always
// taken, so a number that comes from data converts one to one and means what it meant.
#pragma once

namespace dankmire {

// The 16 PC text colours; a background is one of the first eight.
enum class Colour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kBrightWhite = 15,
};

// A colour by its PC number, for colours kept as numbers in the game's tables.
constexpr Colour ColourNumber(int number) { return static_cast<Colour>(number); }

// DoorColor: a blinking colour keeps the attributes set before it; any value but kOn is no
// blink.
enum class Blink : int { kOff = 0, kOn = 1 };

// DoorPrint: whether the text is followed by the call's line end; any value but kNone is one.
enum class LineEnd : int { kNone = 0, kNewLine = 1 };

// DoorStatusBar: the sysop key help or the caller's data; any other mode draws no texts.
enum class StatusBarMode : int { kKeyHelp = 1, kCallerData = 2 };

// DoorReadLine and DoorInput: kOn finishes the line as soon as it is exactly the field's
// length; with any other value only Enter finishes it.
enum class AutoEnter : int { kOff = 0, kOn = 1 };

// DoorReadLine and DoorInput: every accepted chunk is echoed as one mask glyph instead of
// itself; any value but kOff masks.
enum class MaskInput : int { kOff = 0, kOn = 1 };

// DoorExit: whether the caller is told where they return to; any value but kNone tells.
enum class Farewell : int { kNone = 0, kShow = 1 };

// DoorBreakGuard: the break keys' handlers as they were at the first call, or ignored; any
// value but kIgnore restores.
enum class BreakKeys : int { kIgnore = 0, kRestore = 1 };

}  // namespace dankmire
