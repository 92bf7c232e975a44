// The sysop's terminal size: at the start a local game stops on a small terminal, a caller's
// game never does; during the call a small terminal shows a note in place of the screen.
#include "game/console_check.h"

#include <gtest/gtest.h>

namespace dankmire {
namespace {

// Both limits are inclusive: 25 rows by 80 columns passes, and one row or one column less stops a
// local game. Zero rows do not count as small, so a local 0 by 70 goes on although 70 is under 80,
// while 1 by 1 stops.
TEST(ConsoleCheck, SmallTerminalsStopOnlyALocalGame) {
  struct Case {
    bool local;
    int rows, cols;
    ConsoleVerdict::Action action;
  } cases[] = {
      {true, 25, 80, ConsoleVerdict::kGoOn},  {true, 50, 132, ConsoleVerdict::kGoOn},
      {true, 24, 80, ConsoleVerdict::kStop},  {true, 25, 79, ConsoleVerdict::kStop},
      {true, 1, 1, ConsoleVerdict::kStop},    {true, 0, 0, ConsoleVerdict::kGoOn},
      {true, 0, 70, ConsoleVerdict::kGoOn},   {false, 20, 70, ConsoleVerdict::kNote},
      {false, 25, 80, ConsoleVerdict::kGoOn}, {false, 0, 0, ConsoleVerdict::kGoOn},
  };
  for (const Case& c : cases) {
    const ConsoleVerdict v = CheckConsoleSize(c.local, c.rows, c.cols);
    EXPECT_EQ(v.action, c.action) << (c.local ? "local " : "remote ") << c.cols << "x" << c.rows;
    // Ties the text to the action: kGoOn must come with an empty message, kStop and kNote with
    // some words.
    EXPECT_EQ(v.message.empty(), c.action == ConsoleVerdict::kGoOn) << c.cols << "x" << c.rows;
  }
}

TEST(ConsoleCheck, MessagesNameBothSizesAndTheWayOut) {
  // The arguments are rows then columns, but the text puts columns first: 20, 70 reads as 70x20.
  EXPECT_EQ(CheckConsoleSize(true, 20, 70).message,
            "Dankmire needs a terminal of at least 80x25; this one is 70x20. Make the window "
            "larger, then start it again.");
  const std::string note = CheckConsoleSize(false, 24, 100).message;
  EXPECT_NE(note.find("100x24"), std::string::npos) << note;
  EXPECT_NE(note.find("goes on"), std::string::npos) << note;
}

// Here a local game gets a note at 20 rows by 70 columns, the kind of size that CheckConsoleSize
// answers with kStop.
TEST(ConsoleCheck, TheNoteShowsOnlyWhileTheScreenDoesNotFit) {
  struct Case {
    bool local;
    int rows, cols;
    bool note;
  } cases[] = {
      {false, 25, 80, false}, {false, 0, 0, false}, {false, 40, 132, false}, {false, 24, 80, true},
      {false, 25, 79, true},  {true, 20, 70, true}, {true, 25, 80, false},
  };
  for (const Case& c : cases) {
    const std::string note = ConsoleSizeNote(c.local, c.rows, c.cols);
    EXPECT_EQ(!note.empty(), c.note) << c.cols << "x" << c.rows << ": " << note;
  }
  const std::string caller = ConsoleSizeNote(false, 20, 70);
  EXPECT_NE(caller.find("70x20"), std::string::npos) << caller;
  EXPECT_NE(caller.find("80x25"), std::string::npos) << caller;
  EXPECT_NE(caller.find("The caller's game goes on"), std::string::npos) << caller;
  // The same size in a local game, where the wording must not speak of a caller.
  EXPECT_EQ(ConsoleSizeNote(true, 20, 70).find("caller"), std::string::npos);
}

}  // namespace
}  // namespace dankmire
