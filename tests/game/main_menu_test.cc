// The main menu: where each key goes, the two endings and when they are tested, quitting, and
// the stats screen's values at their places.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "game_rig.h"

namespace dankmire::testing {
namespace {

using Story = std::vector<std::string>;

// The hub's own screens, beside the places' that the rig already has.
constexpr std::string_view kHubScreens[] = {"dmmain.ans", "stats.ans", "youwin.ans", "bestpimp.ans",
                                            "nowd.ans"};
const std::string kMain = "{dmmain.ans}";
const std::string kStats = "{stats.ans}";
const std::string kWin = "{youwin.ans}";
const std::string kBestPimp = "{bestpimp.ans}";
const std::string kQuit = "l8r.ans";
const std::string kSmoke = "Make Sure that you have Enough Weed";
const std::string kNoHours = "YOU DON'T HAVE ANYMORE HOURS TO WORK LEFT!!!!";
const std::string kNoDoctor = "Please install Sawbonia today!";
const std::string kMenuPrompt = "Choose A Option:";

// A rig whose hub screens name themselves too.
void AddHubScreens(GameRig& rig) {
  for (std::string_view name : kHubScreens) {
    rig.env.files.Put(std::string(name), "{" + std::string(name) + "}\r\n");
  }
}

Story StoryOf(const GameRig& rig, std::vector<std::string_view> more = {}) {
  std::vector<std::string_view> landmarks = {kMain,  kStats,   kWin,     kBestPimp,
                                             kSmoke, kNoHours, kNoDoctor};
  landmarks.insert(landmarks.end(), more.begin(), more.end());
  return rig.Story(landmarks);
}

// Every key of the menu, and the places each one reaches; every case leaves the place, comes
// back to the menu and quits with q.
TEST(MainMenuTest, EveryKeyGoesToItsPlace) {
  const Story quit = {kMain, kQuit, kPause};
  auto then_quit = [&](Story story) {
    story.insert(story.end(), quit.begin(), quit.end());
    return story;
  };
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // up to the return to the main menu
    Story story;                    // up to the same point
  } cases[] = {
      {"g smokes", {"g", "0", "\r"}, {kMain, kSmoke}},
      {"G smokes", {"G", "0", "\r"}, {kMain, kSmoke}},
      {"v visits the dealer", {"v", "q"}, {kMain, "dealer.ans"}},
      {"s opens the store", {"s", "q"}, {kMain, "store.ans"}},
      {"y shows the stats", {"y", " "}, {kMain, kStats, kPause}},
      {"w works a shift", {"w", " "}, {kMain, kNoHours, kPause}},
      {"o opens the other places", {"o", "q"}, {kMain, "other.ans"}},
      {"h opens the hospital", {"h", "q"}, {kMain, "hospital.ans"}},
      {"j opens the jump", {"j", "q"}, {kMain, "jump.ans"}},
      {"Enter alone draws the menu again", {"\r"}, {kMain}},
      {"d hands over to the doctor", {"d", " "}, {kMain, kNoDoctor, kPause}},
      {"c opens the condom shop", {"c", "l"}, {kMain, "cshop.ans"}},
      {"C opens the condom shop", {"C", "l"}, {kMain, "cshop.ans"}},
      {"an unlisted letter smokes", {"x", "0", "\r"}, {kMain, kSmoke}},
      {"an unlisted digit smokes", {"1", "0", "\r"}, {kMain, kSmoke}},
      {"a blank smokes", {" ", "0", "\r"}, {kMain, kSmoke}},
      {"a byte above 127 smokes", {"\xE1", "0", "\r"}, {kMain, kSmoke}},
      {"a key glued to Enter, then an amount glued to it", {"g\r", "0\r"}, {kMain, kSmoke}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    AddHubScreens(rig);
    rig.game.player().WorkHours = 0;  // so a shift shows one fixed text
    std::vector<std::string> keys = c.keys;
    keys.insert(keys.end(), {"q", " "});
    rig.Keys(keys);
    EXPECT_TRUE(rig.Run([&] { rig.game.MainMenu(); }));
    EXPECT_EQ(StoryOf(rig), then_quit(c.story));
    EXPECT_TRUE(rig.env.waiter.done()) << "the call ended before the last key";
  }
}

TEST(MainMenuTest, QuitShowsTheFarewellScreenPausesAndEndsTheCall) {
  for (const char* key : {"q", "Q"}) {
    SCOPED_TRACE(key);
    GameRig rig;
    AddHubScreens(rig);
    rig.Keys({key, " "});
    ASSERT_TRUE(rig.Run([&] { rig.game.MainMenu(); }));
    EXPECT_EQ(StoryOf(rig), (Story{kMain, kQuit, kPause}));
    const Screen& shown = rig.moments[1].screen;  // at the pause
    EXPECT_EQ(shown.RowTrimmed(1), "{l8r.ans}");
    EXPECT_EQ(shown.at(1, 1).attr, Attr(15));
    EXPECT_EQ(rig.Sent().find("Returning you to"), std::string::npos);
    EXPECT_EQ(rig.env.line.close_calls, 1);
  }
}

TEST(MainMenuTest, APassChangesNothingInThePlayerState) {
  GameRig rig;
  AddHubScreens(rig);
  PlayerState& p = rig.game.player();
  p.Buzz = 99;
  p.PimpScore = 68;
  p.Money = -7;
  const PlayerState before = p;
  rig.Keys({"\r", "\r", "y", " ", "q", " "});
  ASSERT_TRUE(rig.Run([&] { rig.game.MainMenu(); }));
  for (const Moment& m : rig.moments) EXPECT_EQ(Fields(m.player), Fields(before));
  EXPECT_EQ(Fields(p), Fields(before));
}

// The endings are tested after the menu is drawn and before it asks, on the first pass too.
TEST(MainMenuTest, EndingsOnTheFirstPass) {
  struct Case {
    int buzz;
    int pimp_score;
    std::string ending;  // empty: none, the menu asks
  } cases[] = {
      {99, 0, ""},     {100, 0, kWin},     {101, 0, kWin},       {32767, 0, kWin},
      {0, 68, ""},     {0, 69, kBestPimp}, {-5, 500, kBestPimp}, {99, 68, ""},
      {100, 69, kWin}, {250, 32767, kWin}, {-32768, -32768, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Buzz " + std::to_string(c.buzz) + ", PimpScore " + std::to_string(c.pimp_score));
    GameRig rig;
    AddHubScreens(rig);
    rig.game.player().Buzz = static_cast<std::int16_t>(c.buzz);
    rig.game.player().PimpScore = static_cast<std::int16_t>(c.pimp_score);
    if (c.ending.empty()) {
      rig.Keys({"q", " "});
    } else {
      rig.Keys({" "});
    }
    ASSERT_TRUE(rig.Run([&] { rig.game.MainMenu(); }));
    const Story expected = c.ending.empty() ? Story{kMain, kMenuPrompt, kQuit, kPause}
                                            : Story{kMain, c.ending, kPause};
    EXPECT_EQ(StoryOf(rig, {kMenuPrompt}), expected);
    EXPECT_TRUE(rig.env.waiter.done());
    if (!c.ending.empty()) {
      // The ending's screen alone, white on black, over a cleared menu; the call is over.
      const Screen& shown = rig.moments[0].screen;
      EXPECT_EQ(shown.RowTrimmed(1), c.ending);
      EXPECT_EQ(shown.RowTrimmed(2), "");
      EXPECT_EQ(shown.at(1, 1).attr, Attr(15));
      EXPECT_EQ(rig.Sent().find("Returning you to"), std::string::npos);
      EXPECT_EQ(rig.env.line.close_calls, 1);
    }
  }
}

// A change made while the player is elsewhere ends the game on the next pass, whichever way
// the player came back.
TEST(MainMenuTest, EndingsOnALaterPass) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // the last one comes with the change
    void (*change)(PlayerState&);
    Story story;
  } cases[] = {
      {"buzz reached at the stats screen",
       {"y", " "},
       [](PlayerState& p) { p.Buzz = 100; },
       {kMain, kMenuPrompt, kStats, kPause, kMain, kWin, kPause}},
      {"pimp score reached at the stats screen",
       {"y", " "},
       [](PlayerState& p) { p.PimpScore = 69; },
       {kMain, kMenuPrompt, kStats, kPause, kMain, kBestPimp, kPause}},
      {"both at once at the stats screen",
       {"y", " "},
       [](PlayerState& p) {
         p.PimpScore = 69;
         p.Buzz = 100;
       },
       {kMain, kMenuPrompt, kStats, kPause, kMain, kWin, kPause}},
      {"buzz reached while the menu waits, then Enter",
       {"\r", "\r"},
       [](PlayerState& p) { p.Buzz = 100; },
       {kMain, kMenuPrompt, kMain, kMenuPrompt, kMain, kWin, kPause}},
      {"not quite: 99 and 68",
       {"y", " ", "q"},
       [](PlayerState& p) {
         p.Buzz = 99;
         p.PimpScore = 68;
       },
       {kMain, kMenuPrompt, kStats, kPause, kMain, kMenuPrompt, kQuit, kPause}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    AddHubScreens(rig);
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      const bool last = i + 1 == c.keys.size();
      rig.env.waiter.Then([&rig, &c, key = c.keys[i], last] {
        if (last) c.change(rig.game.player());
        rig.env.line.Receive(key);
      });
    }
    rig.Keys({" "});  // for the ending's pause, or for the quit's
    ASSERT_TRUE(rig.Run([&] { rig.game.MainMenu(); }));
    EXPECT_EQ(StoryOf(rig, {kMenuPrompt}), c.story);
    EXPECT_TRUE(rig.env.waiter.done());
  }
}

TEST(MainMenuTest, ASmokeThatLiftsTheBuzzToOneHundredWinsAfterItsPause) {
  GameRig rig;
  AddHubScreens(rig);
  rig.game.player().Buzz = 98;
  rig.random.NextRoll(1, 31);  // "Your Buzz Goes up 2%"
  rig.Keys({"g", "0", "0", "\r", " ", " "});
  ASSERT_TRUE(rig.Run([&] { rig.game.MainMenu(); }));
  EXPECT_EQ(StoryOf(rig, {"Your Buzz Goes up 2%"}),
            (Story{kMain, kSmoke, "Your Buzz Goes up 2%", kPause, kMain, kWin, kPause}));
  EXPECT_EQ(rig.game.player().Buzz, 100);
  EXPECT_TRUE(rig.env.waiter.done());
}

// Legend: where the stats screen prints each value, in the order it prints them, and the text
// it prints for the state that StatsTest sets up.
struct StatsValue {
  int row;
  int col;
  std::string text;
};

void SetUpStats(PlayerState& p) {
  p.PlayerName = "Zed";
  p.Weed = -3;
  p.Money = 5;
  p.Accessory = "Yes";
  p.PimpScore = 12;
  p.Disease = "Herpies";
  p.HighCount = 7;
  p.Condoms = 0;
  p.ExtraStat1 = 100;
  p.ExtraStat2 = 99;
  p.Bank = -32768;
  p.Bong = "3 Liter Water Bong";
  p.Buzz = 42;
  p.JobName = "Teacher";
  p.Pay = 12;
  p.WorkHours = 4;
  p.ExtraStat3 = 10;
}

const StatsValue kStatsValues[] = {
    {8, 6, "Zed"},   {9, 6, "-3"},        {10, 7, " 5"},      {11, 13, "Yes"},
    {12, 7, " 12"},  {13, 5, "Herpies"},  {14, 9, " 7"},      {15, 9, " 0"},
    {8, 27, " 100"}, {9, 31, " 99"},      {10, 34, "-32768"}, {11, 26, "3 Liter Water Bong"},
    {12, 25, " 42"}, {13, 24, "Teacher"}, {14, 43, " 12"},    {15, 39, " 4"},
    {16, 32, " 10"},
};

std::string CursorTo(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// What the caller gets between the stats screen's last line and its pause.
std::string ValuesSent(const std::string& sent) {
  const std::string after_screen = "{stats.ans}\r\n";
  const std::size_t from = sent.find(after_screen);
  const std::size_t pause = sent.find(CursorTo(23, 26), from);
  if (from == std::string::npos || pause == std::string::npos) return "(no stats screen)";
  return sent.substr(from + after_screen.size(), pause - from - after_screen.size());
}

TEST(StatsScreenTest, EachValueAtItsRowAndColumnInOrderWithNoColourBetween) {
  GameRig g;
  g.env.files.Put("stats.ans", "{stats.ans}\r\n");
  SetUpStats(g.player());
  g.AtMainMenu();
  ASSERT_TRUE(g.Visit(&Game::StatsScreen));
  std::string expected;
  for (const StatsValue& v : kStatsValues) expected += CursorTo(v.row, v.col) + v.text;
  EXPECT_EQ(ValuesSent(g.Sent()), expected);
  // Cleared and coloured first, then the screen file.
  const std::string start = CallerBytesOf([](Door& d) {
    d.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    d.DoorCls();
    d.DoorPrint("{stats.ans}", LineEnd::kNewLine);
  });
  EXPECT_EQ(g.Sent().substr(0, start.size()), start);
  EXPECT_TRUE(g.env.waiter.done()) << "the pause took its key";
}

TEST(StatsScreenTest, ValuesTakeTheColourTheScreenFileLeaves) {
  GameRig g;
  g.env.files.Put("stats.ans", "\x1b[0;1;32m{stats.ans}\r\n");
  SetUpStats(g.player());
  Screen at_pause;
  g.env.waiter.Then([&] {
    at_pause = g.env.console.screen();
    g.env.line.Receive(" ");
  });
  ASSERT_FALSE(g.env.Run([&] { g.game.StatsScreen(); }));
  for (const StatsValue& v : kStatsValues) {
    SCOPED_TRACE(v.text);
    EXPECT_EQ(at_pause.RowText(v.row).substr(static_cast<std::size_t>(v.col - 1), v.text.size()),
              v.text);
    EXPECT_EQ(at_pause.at(v.row, v.col).attr, Attr(10, 0));
  }
}

TEST(StatsScreenTest, NumbersAndAnEmptyName) {
  struct Case {
    const char* label;
    void (*set)(PlayerState&);
    std::string bytes;  // from the cursor move of one value to the next one's
  } cases[] = {
      {"negative Money", [](PlayerState& p) { p.Money = -5; }, "\x1b[10;7H-5\x1b[11;13H"},
      {"Money 5 with its leading blank", [](PlayerState& p) { p.Money = 5; },
       "\x1b[10;7H 5\x1b[11;13H"},
      {"Money 0", [](PlayerState& p) { p.Money = 0; }, "\x1b[10;7H 0\x1b[11;13H"},
      {"an empty name prints nothing", [](PlayerState& p) { p.PlayerName.clear(); },
       "\x1b[8;6H\x1b[9;6H"},
      {"a name kept as typed", [](PlayerState& p) { p.PlayerName = " mIxEd "; },
       "\x1b[8;6H mIxEd \x1b[9;6H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GameRig g;
    g.env.files.Put("stats.ans", "{stats.ans}\r\n");
    c.set(g.player());
    ASSERT_TRUE(g.Visit(&Game::StatsScreen));
    EXPECT_NE(ValuesSent(g.Sent()).find(c.bytes), std::string::npos);
  }
  // On the screen: Money -5 starts at column 7 with its sign, 5 with a blank before it, and an
  // empty name leaves row 8 as the screen file left it.
  for (int money : {-5, 5}) {
    GameRig g;
    g.env.files.Put("stats.ans", "{stats.ans}\r\n");
    g.player().Money = static_cast<std::int16_t>(money);
    g.player().PlayerName.clear();
    ASSERT_TRUE(g.Visit(&Game::StatsScreen));
    const Screen& s = g.env.console.screen();
    EXPECT_EQ(s.RowText(10).substr(6, 2), money < 0 ? "-5" : " 5");
    EXPECT_EQ(s.RowText(8).substr(0, 26), std::string(26, ' '));
  }
}

}  // namespace
}  // namespace dankmire::testing
