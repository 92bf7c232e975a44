// The start-up check of the sysop's terminal size: a local game stops on a small terminal, a
// caller's game never does.
#include "game/console_check.h"

#include <gtest/gtest.h>

namespace dankmire {
namespace {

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
    EXPECT_EQ(v.message.empty(), c.action == ConsoleVerdict::kGoOn) << c.cols << "x" << c.rows;
  }
}

TEST(ConsoleCheck, MessagesNameBothSizesAndTheWayOut) {
  EXPECT_EQ(CheckConsoleSize(true, 20, 70).message,
            "Dankmire needs a terminal of at least 80x25; this one is 70x20. Make the window "
            "larger, then start it again.");
  const std::string note = CheckConsoleSize(false, 24, 100).message;
  EXPECT_NE(note.find("100x24"), std::string::npos) << note;
  EXPECT_NE(note.find("goes on"), std::string::npos) << note;
}

}  // namespace
}  // namespace dankmire
