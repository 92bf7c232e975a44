// The local screen's ANSI interpreter: every case is fed whole and split at every position,
// since the door writes a sequence in as many pieces as it likes.
#include "platform/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace dankmire {
namespace {

// One expected cell, with row and column counted from 1. In attr the low three bits are the
// foreground, bit 3 is bright, bits 4 to 6 are the background and bit 7 is blink: bright red on
// black with blink is 4 + 8 + 0x80 = 0x8c.
struct Glyph {
  int row, col;
  std::uint8_t ch, attr;
};

// An input and the state it must leave on a fresh screen. The cursor is where the next glyph would
// go, so "Hi" ends at column 3.
struct Case {
  const char* name;
  // A std::string and not a C string, because a zero byte is a glyph too: the LowGlyphs input
  // starts with one and has to give its length.
  std::string input;
  int cursor_row, cursor_col;
  // Cells left out of the list are not compared; an empty list checks the cursor and the bells
  // alone.
  std::vector<Glyph> cells;  // cells that must hold exactly this
  // Last and defaulted, so a case that rings nothing can leave it out and still requires that no
  // bell was counted.
  int bells = 0;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Result {
  Screen screen;
  int bells;
};

// Both pieces go through one interpreter and one screen, so a sequence cut in the middle can only
// work if the interpreter remembers its first half. A split of 0 or of the full length makes one
// piece empty, which is the input fed whole. A split beyond the length would make substr throw.
Result FeedPieces(const std::string& input, std::size_t split) {
  AnsiInterpreter interpreter;
  Result result{Screen(), 0};
  interpreter.Feed(std::string_view(input).substr(0, split), result.screen);
  interpreter.Feed(std::string_view(input).substr(split), result.screen);
  // Taken once, after both pieces, so bells rung in the first piece must still be counted here:
  // "a\ab\a" gives 2 wherever it is cut.
  result.bells = interpreter.TakeBells();
  return result;
}

// Fills rows for the wrap and erase cases: 160 characters are exactly rows 1 and 2 of 80 columns.
// With n of zero or less the result is empty.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The expected values can be worked out by hand. In Moves the cursor starts at 10;10, goes up 3 to
// row 7, right 2 to column 12, down 1 to row 8 and left 4 to column 8, so X lands at 8;8 and the
// cursor ends at 8;9. In ReverseKeepsBright bright green on blue is 0x1a; reverse swaps the two
// colours, 2 and 1, but leaves the bright bit in place, which gives 0x29.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Cursor position
      {"PlainText", "Hi", 1, 3, {{1, 1, 'H', 0x07}, {1, 2, 'i', 0x07}}},
      {"Position", "\x1b[5;10HX", 5, 11, {{5, 10, 'X', 0x07}}},
      {"PositionF", "\x1b[7;3fX", 7, 4, {{7, 3, 'X', 0x07}}},
      {"PositionMissingIsOne", "\x1b[9;9H\x1b[;5HX", 1, 6, {{1, 5, 'X', 0x07}}},
      {"PositionZeroIsOne", "\x1b[9;9H\x1b[0;0HX", 1, 2, {{1, 1, 'X', 0x07}}},
      {"PositionRowOnly", "\x1b[4HX", 4, 2, {{4, 1, 'X', 0x07}}},
      // Clamped to 25;80, where the glyph then wraps and scrolls the screen up a row.
      {"PositionClamped", "\x1b[99;200HZ", 25, 1, {{24, 80, 'Z', 0x07}}},
      {"PositionHugeParameter", "\x1b[99999999999999999999;5HX", 25, 6, {{25, 5, 'X', 0x07}}},
      // Relative moves
      {"Moves", "\x1b[10;10H\x1b[3A\x1b[2C\x1b[B\x1b[4DX", 8, 9, {{8, 8, 'X', 0x07}}},
      {"MovesDefaultOne", "\x1b[5;5H\x1b[A\x1b[DX", 4, 5, {{4, 4, 'X', 0x07}}},
      {"MovesZeroIsOne", "\x1b[5;5H\x1b[0A\x1b[0CX", 4, 7, {{4, 6, 'X', 0x07}}},
      {"MovesStopAtTopLeft", "\x1b[2;2H\x1b[9A\x1b[9DX", 1, 2, {{1, 1, 'X', 0x07}}},
      {"MovesStopAtBottomRight", "\x1b[99B\x1b[99C", 25, 80, {}},
      // Save and restore
      {"SaveRestore",
       "\x1b[3;4H\x1b[s\x1b[10;10HZ\x1b[uX",
       3,
       5,
       {{3, 4, 'X', 0x07}, {10, 10, 'Z', 0x07}}},
      {"RestoreWithoutSaveHomes", "\x1b[3;4H\x1b[uX", 1, 2, {{1, 1, 'X', 0x07}}},
      // Wrap and scroll
      {"EightyCharactersEndTheLine", Repeat("a", 80), 2, 1, {{1, 80, 'a', 0x07}}},
      {"WrapAtColumn80",
       Repeat("a", 80) + "b",
       2,
       2,
       {{1, 1, 'a', 0x07}, {1, 80, 'a', 0x07}, {2, 1, 'b', 0x07}}},
      {"ScrollAtRow25",
       "A\x1b[25;1HB\r\nC",
       25,
       2,
       {{24, 1, 'B', 0x07}, {25, 1, 'C', 0x07}, {1, 1, ' ', 0x07}}},
      {"ScrollFillsWithCurrentColour",
       "\x1b[25;1H\x1b[44m\n",
       25,
       1,
       {{25, 1, ' ', 0x17}, {25, 80, ' ', 0x17}, {24, 1, ' ', 0x07}}},
      {"LastCellScrolls", "\x1b[25;80HQ", 25, 1, {{24, 80, 'Q', 0x07}, {25, 80, ' ', 0x07}}},
      // Erasing
      {"ClearHomesWithColour",
       "\x1b[5;5HX\x1b[44m\x1b[2JY",
       1,
       2,
       {{1, 1, 'Y', 0x17}, {5, 5, ' ', 0x17}, {25, 80, ' ', 0x17}}},
      {"EraseToEndOfScreen",
       Repeat("x", 160) + "\x1b[1;3H\x1b[J",
       1,
       3,
       {{1, 2, 'x', 0x07}, {1, 3, ' ', 0x07}, {2, 1, ' ', 0x07}, {2, 80, ' ', 0x07}}},
      {"EraseToStartOfScreen",
       Repeat("x", 160) + "\x1b[2;3H\x1b[1J",
       2,
       3,
       {{1, 1, ' ', 0x07}, {2, 3, ' ', 0x07}, {2, 4, 'x', 0x07}}},
      {"EraseLine",
       "ABCDEF\r\nGH\x1b[1;3H\x1b[41m\x1b[K",
       1,
       3,
       {{1, 2, 'B', 0x07}, {1, 3, ' ', 0x47}, {1, 80, ' ', 0x47}, {2, 1, 'G', 0x07}}},
      // Colours: ANSI colour numbers become PC ones, bright and blink are bits
      {"Reset", "\x1b[1;31;44m\x1b[0mX", 1, 2, {{1, 1, 'X', 0x07}}},
      {"EmptyIsReset", "\x1b[1;31m\x1b[mX", 1, 2, {{1, 1, 'X', 0x07}}},
      {"BrightThenColour", "\x1b[1;33mX", 1, 2, {{1, 1, 'X', 0x0e}}},
      {"ColourThenBright", "\x1b[33;1mX", 1, 2, {{1, 1, 'X', 0x0e}}},
      {"StatusBarColours", "\x1b[0;1;33;44mX", 1, 2, {{1, 1, 'X', 0x1e}}},
      {"RedIsPcFour", "\x1b[31mX", 1, 2, {{1, 1, 'X', 0x04}}},
      {"BlueIsPcOne", "\x1b[34mX", 1, 2, {{1, 1, 'X', 0x01}}},
      {"YellowIsPcSix", "\x1b[33mX", 1, 2, {{1, 1, 'X', 0x06}}},
      {"CyanIsPcThree", "\x1b[36mX", 1, 2, {{1, 1, 'X', 0x03}}},
      {"GreenMagentaStay", "\x1b[32mA\x1b[35mB", 1, 3, {{1, 1, 'A', 0x02}, {1, 2, 'B', 0x05}}},
      {"Backgrounds",
       "\x1b[41mA\x1b[46mB\x1b[40mC",
       1,
       4,
       {{1, 1, 'A', 0x47}, {1, 2, 'B', 0x37}, {1, 3, 'C', 0x07}}},
      {"BlinkKeepsColour", "\x1b[1;31m\x1b[5mX", 1, 2, {{1, 1, 'X', 0x8c}}},
      {"Reverse", "\x1b[7mX", 1, 2, {{1, 1, 'X', 0x70}}},
      {"ReverseKeepsBright", "\x1b[1;32;44m\x1b[7mX", 1, 2, {{1, 1, 'X', 0x29}}},
      {"OtherValuesIgnored", "\x1b[1;4;22;39;49;8mX", 1, 2, {{1, 1, 'X', 0x0f}}},
      // The buffer keeps 16 parameters; the 31 at the end is beyond them.
      {"ParametersBounded", "\x1b[" + Repeat("1;", 100) + "31mX", 1, 2, {{1, 1, 'X', 0x0f}}},
      // Sequences that do nothing here, and must not show
      {"ModesIgnored",
       "\x1b[=7h\x1b[=3l\x1b[?25l\x1b[?7hA",
       1,
       2,
       {{1, 1, 'A', 0x07}, {1, 2, ' ', 0x07}}},
      {"UnknownSwallowed",
       "\x1b[1;2ZA\x1b[12;34;56xB\x1b[>cC\x1b[1 qD",
       1,
       5,
       {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}, {1, 3, 'C', 0x07}, {1, 4, 'D', 0x07}}},
      {"ShortEscapesSwallowed",
       "\x1b"
       "7A\x1b(BB\x1b"
       "cC",
       1,
       4,
       {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}, {1, 3, 'C', 0x07}}},
      {"EscapeRestartsSequence", "\x1b[3\x1b[2;2HX", 2, 3, {{2, 2, 'X', 0x07}}},
      // A byte that cannot continue a sequence ends it and counts as itself.
      {"ControlEndsSequence", "ab\x1b[3\rX", 1, 2, {{1, 1, 'X', 0x07}, {1, 2, 'b', 0x07}}},
      // Control bytes
      {"CarriageReturn", "abc\rX", 1, 2, {{1, 1, 'X', 0x07}, {1, 2, 'b', 0x07}}},
      {"LineFeedKeepsColumn", "ab\nX", 2, 4, {{2, 3, 'X', 0x07}}},
      {"Backspace", "ab\bX", 1, 3, {{1, 2, 'X', 0x07}}},
      {"BackspaceStopsAtColumnOne", "\b\bX", 1, 2, {{1, 1, 'X', 0x07}}},
      {"Tab", "a\tX", 1, 10, {{1, 9, 'X', 0x07}, {1, 2, ' ', 0x07}}},
      {"TabFromStop", "\x1b[1;9H\tX", 1, 18, {{1, 17, 'X', 0x07}}},
      {"TabStopsAtColumn80", "\x1b[1;78H\t\tX", 2, 1, {{1, 80, 'X', 0x07}}},
      {"BellRingsNotShown", "a\ab\a", 1, 3, {{1, 1, 'a', 0x07}, {1, 2, 'b', 0x07}}, 2},
      // Every other byte is a glyph, control range included
      {"LowGlyphs",
       std::string("\x00\x01\x0c\x1a\x7f", 5),
       1,
       6,
       {{1, 1, 0x00, 0x07},
        {1, 2, 0x01, 0x07},
        {1, 3, 0x0c, 0x07},
        {1, 4, 0x1a, 0x07},
        {1, 5, 0x7f, 0x07}}},
      {"HighGlyphs",
       "\xc9\xcd\xbb\xdb\xb0\xfe",
       1,
       7,
       {{1, 1, 0xc9, 0x07}, {1, 4, 0xdb, 0x07}, {1, 6, 0xfe, 0x07}}},
  };
  return cases;
}

// Holds no state of its own: each split gets its interpreter and screen from FeedPieces, so
// nothing carries over from one split to the next.
class AnsiInterpreterCase : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiInterpreterCase, WholeAndSplitAtEveryPosition) {
  const Case& c = GetParam();
  // The end is included, so an input of n bytes runs n + 1 times: "Hi" is split at 0, 1 and 2.
  for (std::size_t split = 0; split <= c.input.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    const Result result = FeedPieces(c.input, split);
    EXPECT_EQ(result.screen.cursor_row, c.cursor_row);
    EXPECT_EQ(result.screen.cursor_col, c.cursor_col);
    for (const Glyph& g : c.cells) {
      // The reference points into result's screen, which lives until the end of this split.
      const Cell& cell = result.screen.at(g.row, g.col);
      EXPECT_EQ(cell.ch, g.ch) << "at " << g.row << ";" << g.col;
      EXPECT_EQ(cell.attr, g.attr) << "at " << g.row << ";" << g.col;
    }
    EXPECT_EQ(result.bells, c.bells);
    // EXPECT does not leave the loop by itself. Stopping at the first bad split keeps one fault
    // from being reported again for every later position.
    if (::testing::Test::HasFailure()) break;
  }
}

// The case's name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(AnsiInterpreter, AnsiInterpreterCase, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiInterpreterTest, UnknownSequencesLeaveNoTrace) {
  // Whatever a sequence says, none of its bytes may reach the screen.
  const std::vector<std::string> sequences = {
      "\x1b[=7h",
      "\x1b[?1049h",
      "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18z",
      "\x1b[38;5;200m",
      "\x1b[6n",
      "\x1b"
      "8",
      "\x1b)0",
      "\x1b[0c",
  };
  // The sequence of 18 parameters is longer than the 16 that are kept; the extra ones and the
  // final z must be swallowed all the same.
  for (const std::string& s : sequences) {
    // The trace leaves out the leading escape byte, so a failure message does not send a live
    // sequence to the terminal it is read on.
    SCOPED_TRACE(s.substr(1));
    AnsiInterpreter interpreter;
    Screen screen;
    // A shows that text before the sequence stays, and B that plain text resumes right after its
    // last byte. A leaked byte would stand between them.
    interpreter.Feed("A" + s + "B", screen);
    EXPECT_EQ(screen.RowTrimmed(1), "AB");
  }
}

TEST(AnsiInterpreterTest, StateCarriesAcrossFeeds) {
  AnsiInterpreter interpreter;
  Screen screen;
  // Cuts fall after the escape byte, between parameters and inside the number 34. Put together,
  // the pieces are 1;34m, X, then 5;5H, Y: bright (8) plus blue (1) gives 0x09.
  for (const char* piece : {"\x1b", "[", "1;", "3", "4", "m", "X", "\x1b[", "5;", "5HY"}) {
    interpreter.Feed(piece, screen);
  }
  EXPECT_EQ(screen.at(1, 1).ch, 'X');
  EXPECT_EQ(screen.at(1, 1).attr, 0x09);
  EXPECT_EQ(screen.at(5, 5).ch, 'Y');
  // The cursor move after X must not touch the colour, so the interpreter still holds 0x09 for
  // what comes next.
  EXPECT_EQ(interpreter.attr(), 0x09);
}

// The cursor belongs to the screen, not to the interpreter, so other code may move it between
// feeds and the next glyph must follow it.
TEST(AnsiInterpreterTest, CursorMovedByOthersIsUsedAndKeptInBounds) {
  AnsiInterpreter interpreter;
  Screen screen;
  screen.cursor_row = 12;
  screen.cursor_col = 40;
  interpreter.Feed("A", screen);
  EXPECT_EQ(screen.at(12, 40).ch, 'A');
  // Both values are out of range on purpose. They must be brought to the nearest edge before the
  // cell is written: row 0 becomes 1 and column 500 becomes 80.
  screen.cursor_row = 0;
  screen.cursor_col = 500;
  interpreter.Feed("B", screen);
  EXPECT_EQ(screen.at(1, 80).ch, 'B');
}

TEST(AnsiInterpreterTest, ScreenFileOfManyLinesScrolls) {
  AnsiInterpreter interpreter;
  Screen screen;
  for (int i = 1; i <= 30; ++i) interpreter.Feed("line " + std::to_string(i) + "\r\n", screen);
  EXPECT_EQ(screen.RowTrimmed(1), "line 7");
  EXPECT_EQ(screen.RowTrimmed(24), "line 30");
  EXPECT_EQ(screen.RowTrimmed(25), "");
  EXPECT_EQ(screen.cursor_row, 25);
}

TEST(AnsiInterpreterTest, RandomBytesStayOnTheScreen) {
  // Escape-heavy noise in random pieces: nothing may index outside the 80x25 cells.
  std::mt19937 rng(1234);
  // Rich in bytes that open, fill and end sequences, so the noise often forms real moves and
  // erases. The generator's seed is fixed, so a failing run repeats exactly.
  const std::string alphabet = "\x1b[;0123456789?=HfABCDsuJKm\r\n\b\t\a\xff\x80 x";
  AnsiInterpreter interpreter;
  Screen screen;
  for (int piece = 0; piece < 2000; ++piece) {
    // Lengths run from 0 to 63, so empty feeds occur too; about one byte in four is then drawn
    // from the whole byte range.
    std::string bytes(rng() % 64, ' ');
    for (char& b : bytes)
      b = rng() % 4 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    interpreter.Feed(bytes, screen);
    // Checked after every piece, with ASSERT, so the test stops at the first piece that takes the
    // cursor off the screen.
    ASSERT_GE(screen.cursor_row, 1);
    ASSERT_LE(screen.cursor_row, Screen::kRows);
    ASSERT_GE(screen.cursor_col, 1);
    ASSERT_LE(screen.cursor_col, Screen::kCols);
  }
}

TEST(ScreenTest, RowsAndScrolling) {
  Screen screen;
  screen.at(1, 1).ch = 'a';
  screen.at(2, 3).ch = 'b';
  screen.at(2, 80).ch = 'c';
  // RowText keeps the blanks to the full width, while RowTrimmed drops those at the end only: the
  // two before b stay.
  EXPECT_EQ(screen.RowText(2).size(), 80u);
  EXPECT_EQ(screen.RowTrimmed(2), "  b" + std::string(76, ' ') + "c");
  EXPECT_EQ(screen.RowTrimmed(3), "");
  // Row 2 moves up to row 1, and the new bottom row takes the given attribute, not the one that
  // was there.
  screen.ScrollUp(0x1f);
  EXPECT_EQ(screen.RowTrimmed(1), "  b" + std::string(76, ' ') + "c");
  EXPECT_EQ(screen.at(25, 1), (Cell{' ', 0x1f}));
  screen.Clear(0x4e);
  // The scroll left b in this cell, so this shows that Clear wipes the character as well as
  // setting the colour.
  EXPECT_EQ(screen.at(1, 3), (Cell{' ', 0x4e}));
  EXPECT_EQ(screen.at(25, 80), (Cell{' ', 0x4e}));
}

}  // namespace
}  // namespace dankmire
