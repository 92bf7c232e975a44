// The sysop's local view of a local game at the main menu: the screen and the status bar under
// it, from the real game directory. With DANKMIRE_LOCAL_VIEW_ANS set, the test also writes that
// view as an ANSI file (tools/render_local_view.sh turns it into docs/local-view.png).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes.h"
#include "game/game.h"
#include "platform/ansi_interpreter.h"
#include "screen_ans.h"

namespace dankmire::testing {
namespace {

namespace fs = std::filesystem;

bool RowHas(const Screen& screen, int row, const std::string& text) {
  return screen.RowText(row).find(text) != std::string::npos;
}

// A local call from data/, played by a sysop who reads the screen: any key at a pause, a name
// at the name prompt. Stops at the main menu with F8.
struct LocalCall {
  LocalCall() {
    for (const auto& entry : fs::directory_iterator(fs::path(DANKMIRE_SOURCE_DIR) / "data")) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      env.files.Put(entry.path().filename().string(), bytes.str());
    }
    for (int i = 0; i < kMaxSteps; ++i) env.waiter.Then([this] { Step(); });
  }

  void Step() {
    if (menu) return;
    const Screen& screen = env.console.screen();
    if (RowHas(screen, 22, "Choose A Option:")) {
      menu = screen;
      env.keyboard.PressExtended(scan::kF8);
    } else if (RowHas(screen, 22, "What is your name?:")) {
      env.keyboard.Press(typed < kName.size() ? std::string(1, kName[typed++]) : "\r");
    } else if (RowHas(screen, 23, "Continue")) {
      env.keyboard.Press(" ");
    }
  }

  static constexpr int kMaxSteps = 60;
  static constexpr std::string_view kName = "Sysop";
  std::size_t typed = 0;
  FakeDoorEnv env{""};
  FakeRandom random;
  Game game{env.door, env.files, env.clock, random};
  std::optional<Screen> menu;
};

TEST(LocalView, MainMenuWithTheSysopsStatusBar) {
  LocalCall call;
  ASSERT_TRUE(call.env.Run([&] { call.game.GameStart(); }));
  ASSERT_TRUE(call.menu.has_value()) << call.env.console.screen().RowText(22);
  const Screen& view = *call.menu;

  bool title_seen = false;
  for (int row = 1; row <= 21; ++row) title_seen = title_seen || RowHas(view, row, "M A I N");
  EXPECT_TRUE(title_seen);
  EXPECT_EQ(view.RowText(24).substr(1, 11), "User: Sysop");
  EXPECT_TRUE(RowHas(view, 24, "Dankmire v1.6Beta"));
  EXPECT_TRUE(RowHas(view, 24, "F1=Help"));
  for (const char* field : {"Level: 1000", "Node: 0", "Time Left: 90", "Time Used: 0"}) {
    EXPECT_TRUE(RowHas(view, 25, field)) << field << "\n" << view.RowText(25);
  }
  // Yellow labels and a bright red title, both on blue.
  EXPECT_EQ(view.at(24, 2).attr, 0x1e);
  const std::size_t title_col = view.RowText(24).find("Dankmire") + 1;
  EXPECT_EQ(view.at(24, static_cast<int>(title_col)).attr, 0x1c);

  if (const char* path = std::getenv("DANKMIRE_LOCAL_VIEW_ANS")) {
    std::ofstream(path, std::ios::binary) << ScreenToAns(view);
  }
}

// What the ANSI file says, read back by the same interpreter that builds the local screen.
Screen ReadBack(const std::string& ans) {
  Screen screen;
  AnsiInterpreter interpreter;
  interpreter.Feed(ans, screen);
  return screen;
}

TEST(LocalView, AnsFileGivesBackTheScreenCellForCell) {
  Screen every;
  int n = 0;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col, ++n) {
      if (row == Screen::kRows && col == Screen::kCols) break;  // the cell that would scroll
      auto ch = static_cast<std::uint8_t>(0x20 + n % 0xdf);
      every.at(row, col) = Cell{ch, static_cast<std::uint8_t>(n % 256)};
    }
  }
  LocalCall call;
  ASSERT_TRUE(call.env.Run([&] { call.game.GameStart(); }));
  ASSERT_TRUE(call.menu.has_value());
  for (const Screen& screen : {every, *call.menu}) {
    Screen back = ReadBack(ScreenToAns(screen));
    back.cursor_row = screen.cursor_row;
    back.cursor_col = screen.cursor_col;
    for (int row = 1; row <= Screen::kRows; ++row) {
      for (int col = 1; col <= Screen::kCols; ++col) {
        if (row == Screen::kRows && col == Screen::kCols) continue;  // never written
        ASSERT_EQ(back.at(row, col), screen.at(row, col)) << row << "," << col;
      }
    }
  }
}

}  // namespace
}  // namespace dankmire::testing
