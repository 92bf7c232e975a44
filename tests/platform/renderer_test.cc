// The renderer is checked by applying its bytes to a terminal model that starts from the old
// screen, and expecting the new one.
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/screen.h"
#include "vt_model.h"

namespace dankmire {
namespace {

using testing::VtModel;

// Glyphs start at 1 because code 0 is drawn as a blank, which has its own test below; attributes
// cover the full byte, blink bit included.
Screen RandomScreen(std::mt19937& rng) {
  std::uniform_int_distribution<int> glyph(1, 255), attr(0, 255);
  std::uniform_int_distribution<int> row(1, Screen::kRows), col(1, Screen::kCols);
  Screen s;
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      s.at(r, c) =
          Cell{static_cast<std::uint8_t>(glyph(rng)), static_cast<std::uint8_t>(attr(rng))};
    }
  }
  s.cursor_row = row(rng);
  s.cursor_col = col(rng);
  return s;
}

// Changes `count` random cells of `base`, in runs of one colour so gaps and runs both occur.
Screen Sprinkle(Screen base, std::mt19937& rng, int count) {
  std::uniform_int_distribution<int> row(1, Screen::kRows), col(1, Screen::kCols);
  std::uniform_int_distribution<int> glyph(1, 255), attr(0, 255), run(1, 6);
  // Each pass writes one run of 1 to 6 cells in a single attribute, and later runs may overwrite
  // earlier ones. The caller's screen is untouched, since base is a copy.
  for (int i = 0; i < count; ++i) {
    const int r = row(rng), c = col(rng), n = run(rng);
    const auto a = static_cast<std::uint8_t>(attr(rng));
    // Runs are cut at the right edge instead of wrapping: with 80 columns, 6 cells from column 78
    // write only 78, 79 and 80.
    for (int k = 0; k < n && c + k <= Screen::kCols; ++k) {
      base.at(r, c + k) = Cell{static_cast<std::uint8_t>(glyph(rng)), a};
    }
  }
  base.cursor_row = row(rng);
  base.cursor_col = col(rng);
  return base;
}

// The model must start from the same screen RenderDiff is told is shown, because the bytes only
// cover the differences between the two.
void ExpectDiffApplies(const Screen& shown, const Screen& now) {
  VtModel terminal(shown);
  terminal.Feed(RenderDiff(shown, now));
  EXPECT_EQ(terminal.oddities(), 0);
  EXPECT_TRUE(terminal.screen() == now);
}

// Counts escape sequences whose first byte after the digits and semicolons is H: "\x1b[10;20H"
// counts, "\x1b[0;37;40m" does not. Moves made by other sequences or control characters are not
// counted.
int CountCursorMoves(const std::string& bytes) {
  int moves = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    const std::size_t end = bytes.find_first_not_of("0123456789;", i + 2);
    if (end != std::string::npos && bytes[end] == 'H') ++moves;
  }
  return moves;
}

TEST(RendererTest, RandomChangesApply) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Screen shown = RandomScreen(rng);
    // The number of runs grows from 0 to 343; round 0 leaves the cells alone and redraws only the
    // cursor position.
    ExpectDiffApplies(shown, Sprinkle(shown, rng, round * 7));
    ExpectDiffApplies(shown, RandomScreen(rng));
  }
}

TEST(RendererTest, AwkwardPlacesApply) {
  struct Place {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // empty: all of row 7
    int cursor_row = 12, cursor_col = 40;
  };
  // Terminals hold the cursor at column 80 after its cell is written, until the next glyph.
  const std::vector<Place> places = {
      {"LastCell", {{25, 80}}},
      {"LastCellCursorThere", {{25, 80}}, 25, 80},
      {"EndOfRowThenNextRow", {{3, 80}, {4, 1}}},
      {"EndOfRowCursorOnNextRow", {{3, 80}}, 4, 1},
      {"WholeRowCursorAfter", {}, 8, 1},
      {"GapOfOne", {{5, 10}, {5, 12}}},
      {"GapOfFive", {{5, 10}, {5, 16}}},
      {"FirstAndLast", {{1, 1}, {25, 80}}},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    Screen shown;
    // Starting at the last cell means LastCellCursorThere has the same cursor before and after,
    // although a glyph is written under it.
    shown.cursor_row = 25;
    shown.cursor_col = 80;
    Screen now = shown;
    auto cells = place.cells;
    if (cells.empty()) {
      for (int c = 1; c <= Screen::kCols; ++c) cells.push_back({7, c});
    }
    for (const auto& [r, c] : cells) now.at(r, c) = Cell{0xdb, 0x1e};
    now.cursor_row = place.cursor_row;
    now.cursor_col = place.cursor_col;
    ExpectDiffApplies(shown, now);
  }
}

// Even a cursor move or colour reset would fail here, so an idle screen costs the line no bytes.
TEST(RendererTest, NothingChangedSendsNothing) {
  std::mt19937 rng(7);
  const Screen s = RandomScreen(rng);
  EXPECT_EQ(RenderDiff(s, s), "");
}

TEST(RendererTest, CursorOnlyChangeIsOneMove) {
  Screen shown;
  Screen now = shown;
  now.cursor_row = 22;
  now.cursor_col = 52;
  EXPECT_EQ(RenderDiff(shown, now), "\x1b[22;52H");
}

TEST(RendererTest, OneCellIsOneMoveOneColourOneGlyph) {
  Screen shown;
  Screen now = shown;
  now.at(10, 20) = Cell{'X', 0x07};
  // Writing X leaves the cursor at 10;21, so a second move takes it back to 1;1, where it stands
  // on both screens. The colour is sent even for 0x07.
  EXPECT_EQ(RenderDiff(shown, now), "\x1b[10;20H\x1b[0;37;40mX\x1b[1;1H");
}

TEST(RendererTest, TypingMovesNoCursor) {
  // The echo of a key: one new cell right at the cursor, the cursor one on.
  Screen shown;
  shown.cursor_row = 22;
  shown.cursor_col = 52;
  Screen now = shown;
  now.at(22, 52) = Cell{'W', 0x1f};
  now.cursor_col = 53;
  // The glyph itself carries the cursor from column 52 to 53, so a move before or after it would
  // be waste.
  EXPECT_EQ(RenderDiff(shown, now), "\x1b[0;97;44mW");
}

TEST(RendererTest, CursorMovesOnlyBetweenSeparateRuns) {
  Screen shown;
  Screen now = shown;
  for (int c = 10; c < 30; ++c) now.at(3, c) = Cell{'a', 0x07};
  for (int c = 50; c < 60; ++c) now.at(3, c) = Cell{'b', 0x07};
  for (int c = 1; c <= 80; ++c) now.at(4, c) = Cell{'c', 0x07};
  const std::string out = RenderDiff(shown, now);
  // To the first run, to the second, to row 4, and back to the cursor.
  EXPECT_EQ(CountCursorMoves(out), 4);
  // The count alone would accept four moves to wrong places, so the same bytes are also applied.
  VtModel terminal(shown);
  terminal.Feed(out);
  EXPECT_TRUE(terminal.screen() == now);
}

TEST(RendererTest, FullDrawFromAnyState) {
  std::mt19937 rng(99);
  const Screen garbage = RandomScreen(rng);
  const Screen now = RandomScreen(rng);
  VtModel terminal(garbage);
  // RenderFull is given only the new screen, so its bytes must overwrite whatever the terminal
  // held.
  terminal.Feed(RenderFull(now));
  EXPECT_EQ(terminal.oddities(), 0);
  EXPECT_TRUE(terminal.screen() == now);
}

TEST(RendererTest, NulShowsAsBlank) {
  Screen now;
  now.at(1, 1) = Cell{0, 0x07};
  // The x shows that the blank takes up its column: terminals commonly ignore a raw NUL, which
  // would put x in column 1.
  now.at(1, 2) = Cell{'x', 0x07};
  VtModel terminal(now);
  terminal.Feed(RenderFull(now));
  EXPECT_EQ(terminal.screen().RowTrimmed(1), " x");
}

TEST(RendererTest, AttributesAsSgr) {
  // The low four bits choose the foreground, the next three the background, and the top bit adds 5
  // for blink. In 0x8c, 12 is bright red (91), the background is 0 (40) and blink is on. PC
  // colours number red and blue the other way round from SGR, so background 1 becomes 44. The
  // leading 0 clears earlier attributes.
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {0x07, "\x1b[0;37;40m"},   {0x1e, "\x1b[0;93;44m"}, {0x4f, "\x1b[0;97;41m"},
      {0x8c, "\x1b[0;91;40;5m"}, {0x08, "\x1b[0;90;40m"}, {0x36, "\x1b[0;33;46m"},
  };
  for (const auto& [attr, sgr] : cases) EXPECT_EQ(AttributeSgr(attr), sgr) << int(attr);
}

}  // namespace
}  // namespace dankmire
