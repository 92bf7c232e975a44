// Smoking: the amount prompt's answers, the bong bonus, the outcomes' changes and when they are
// made, and the herpes outcomes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "game/smoke_table.h"
#include "game_rig.h"

namespace dankmire::testing {
namespace {

constexpr std::string_view kPrompt = "How Much Weed Do You Wanna Smoke?:";
constexpr std::string_view kWarning = "Make Sure that you have Enough Weed";
// The outcome that changes nothing, so what a test sees is the prompt's or the bonus's doing.
constexpr int kQuietRoll = 6;

// Tells the test the player's state at the moment the draw reseeds the generator.
class WatchedRandom : public FakeRandom {
 public:
  void Seed(std::uint32_t seed) override {
    FakeRandom::Seed(seed);
    if (on_seed) on_seed();
  }
  std::function<void()> on_seed;
};

TEST(SmokeTableTest, HoldsThirtyOneOutcomesAndFourForHerpes) {
  EXPECT_EQ(kSmokeOutcomes.size(), 31u);
  EXPECT_EQ(kHerpesOutcomes.size(), 4u);
  for (const Outcome& o : kSmokeOutcomes) {
    EXPECT_EQ(o.screen, ScreenSteps::kClearThenColour);
    EXPECT_FALSE(o.texts[0].text.empty());
  }
}

// Each answer typed at the prompt, key by key, with a key ready for a pause after it.
TEST(SmokePromptTest, AnswersAreRefusedOrSmokedInTheirOrder) {
  struct Case {
    std::int16_t weed;
    std::vector<std::string> keys;
    std::vector<std::string> commands;
    std::int16_t weed_after;
    bool draws;
  };
  const std::vector<std::string> neg = {"type neg.ans"};
  const std::vector<std::string> dumbass = {"type dumbass.ans"};
  const Case cases[] = {
      {10, {"0", "\r"}, {}, 10, false},
      {10, {"\r"}, neg, 10, false},
      {10, {"-", "5", "\r"}, neg, 10, false},
      {10, {" ", "5", "\r"}, neg, 10, false},
      {10, {"x", "\r"}, dumbass, 10, false},
      {10, {"Z", "9", "\r"}, dumbass, 10, false},
      {10, {"W", "1", "\r"}, dumbass, 10, false},
      {10, {"\xE1", "\r"}, dumbass, 10, false},  // bytes above 127 sort after "W"
      {10, {"w", "\r"}, {}, 10, true},
      {10, {"A", "\r"}, {}, 10, true},
      {10, {"0", "0", "\r"}, {}, 10, true},
      {10, {"1", "2", "\r"}, {}, -2, true},
      {10, {"1", "2", "x"}, {}, -2, true},  // three characters end the answer
      {10, {"5", "-", "3"}, {}, 5, true},
      {-3, {"1", "\r"}, {}, -4, true},
      // A burst goes into the field whole, however wide it is; 2^32 + 10 must not wrap to 10.
      {10, {"4294967306", "\r"}, {}, -32768, true},
      {10, {"99999999999999999999", "\r"}, {}, -32768, true},
      {10, {"12x"}, {}, -2, true},
      // Enter in the same read as the digits, as a line-mode client or a merged packet gives it.
      {10, {"1\r"}, {}, 9, true},
      {10, {"12\r"}, {}, -2, true},
      {10, {"12\r\n"}, {}, -2, true},
  };
  for (const Case& c : cases) {
    const std::string label = c.keys.empty() ? "" : c.keys[0];
    GameRig g;
    g.player().Weed = c.weed;
    g.random.NextRoll(kQuietRoll, 31);
    for (const std::string& k : c.keys) g.env.CallerTypes(k);
    ASSERT_TRUE(g.Visit(&Game::SmokePrompt)) << label;
    EXPECT_EQ(g.env.commands.commands, c.commands) << label;
    EXPECT_EQ(g.player().Weed, c.weed_after) << label;
    EXPECT_EQ(g.random.seeds.size(), c.draws ? 1u : 0u) << label;
    EXPECT_EQ(g.player().Roll, c.draws ? kQuietRoll : 0) << label;
  }
}

TEST(SmokePromptTest, AsksBelowAWarningInTheMenusColour) {
  GameRig g;
  g.AtMainMenu();
  g.env.CallerTypes("0");
  g.env.CallerTypes("\r");
  ASSERT_TRUE(g.Visit(&Game::SmokePrompt));
  const Screen& screen = g.env.console.screen();
  EXPECT_EQ(screen.RowTrimmed(1), kWarning);
  EXPECT_EQ(screen.at(1, 1).attr, Attr(15, 1));
  EXPECT_EQ(screen.RowText(22).substr(34, kPrompt.size()), kPrompt);
  EXPECT_EQ(screen.at(22, 35).attr, Attr(14, 0));
}

TEST(SmokePromptTest, WithoutWeedShowsTheNoWeedScreenInsteadOfAsking) {
  GameRig g;
  g.env.files.Put("nowd.ans", "NO WEED, DUDE\r\n");
  g.player().Weed = 0;
  g.env.CallerTypes("5");  // would be an answer, were there a prompt
  ASSERT_TRUE(g.Visit(&Game::SmokePrompt));
  const Screen& screen = g.env.console.screen();
  EXPECT_EQ(screen.RowTrimmed(1), "NO WEED, DUDE");
  EXPECT_EQ(g.Sent().find(kPrompt), std::string::npos);
  EXPECT_EQ(g.Sent().find(kWarning), std::string::npos);
  EXPECT_EQ(g.player().Weed, 0);
  EXPECT_TRUE(g.random.seeds.empty());
}

// The bonus is in Buzz by the time the draw reseeds; herpes takes no bonus at all.
TEST(SmokeDrawTest, BongAndAccessoryAddTheirBonusBeforeTheDraw) {
  struct Case {
    std::string bong;
    std::string accessory;
    std::string disease;
    int buzz;
  };
  const Case cases[] = {
      {"Nothing", "No", "Nothing Yet", 0},
      {"Nothing", "Yes", "Nothing Yet", 1},
      {"Regular 20 Oz Bong", "No", "Nothing Yet", 1},
      {"Water Bong 20 Oz", "No", "Nothing Yet", 2},
      {"Regular 2 Liter Bong", "No", "Nothing Yet", 3},
      {"2 Liter Water Bong", "No", "Nothing Yet", 4},
      {"Regular 3 Liter Bong", "No", "Nothing Yet", 5},
      {"3 Liter Water Bong", "No", "Nothing Yet", 6},
      {"3 Liter Water Bong", "Yes", "Nothing Yet", 7},
      {"3 liter water bong", "yes", "Nothing Yet", 0},  // names match exactly
      {"3 Liter Water Bong", "Yes", "Herpies", 0},
  };
  for (const Case& c : cases) {
    FakeDoorEnv env;
    env.StartRemote();
    WatchedRandom random;
    Game game(env.door, env.files, env.clock, random);
    game.player().Bong = c.bong;
    game.player().Accessory = c.accessory;
    game.player().Disease = c.disease;
    game.player().Buzz = 10;
    int buzz_at_draw = -1;
    random.on_seed = [&] { buzz_at_draw = game.player().Buzz; };
    random.NextRoll(c.disease == "Herpies" ? 2 : kQuietRoll, c.disease == "Herpies" ? 4 : 31);
    env.CallerTypes(" ");
    ASSERT_FALSE(env.Run([&] { game.SmokeDraw(); }));
    EXPECT_EQ(buzz_at_draw, 10 + c.buzz) << c.bong << "/" << c.accessory << "/" << c.disease;
    EXPECT_EQ(game.player().Buzz, 10 + c.buzz) << c.bong << "/" << c.accessory;
  }
}

// The state while the pause waits and once it is over: most outcomes change before the pause,
// 3, 4 and 5 after it, and 14 on both sides of it.
TEST(SmokeDrawTest, ChangesComeBeforeOrAfterThePause) {
  struct Case {
    int roll;
    Tally start;
    Tally at_pause;
    Tally end;
  };
  const Case cases[] = {
      {1, {}, {.buzz = 2, .high_count = 1}, {.buzz = 2, .high_count = 1}},
      {3, {}, {}, {.weed = 8, .buzz = 1}},
      {4, {}, {}, {.weed = 5, .money = 30}},
      {5, {}, {}, {.buzz = 2, .high_count = 1}},
      {14, {}, {.high_count = 2}, {.buzz = 4, .high_count = 2}},
      {10, {.money = -40}, {.money = 0}, {.money = 0}},
      {27, {.money = 20}, {.money = -15}, {.money = -15}},
      {13, {.weed = 50}, {.weed = 0}, {.weed = 0}},
  };
  for (const Case& c : cases) {
    GameRig g;
    SetTally(g.player(), c.start);
    g.random.NextRoll(c.roll, 31);
    Tally at_pause;
    g.env.waiter.Then([&] {
      at_pause = TallyOf(g.player());
      g.env.line.Receive(" ");
    });
    ASSERT_FALSE(g.env.Run([&] { g.game.SmokeDraw(); })) << c.roll;
    EXPECT_EQ(at_pause, c.at_pause) << c.roll;
    EXPECT_EQ(TallyOf(g.player()), c.end) << c.roll;
  }
}

TEST(SmokeDrawTest, TwoTextsShareOneLineWithNothingBetween) {
  GameRig g;
  g.AtMainMenu();
  g.random.NextRoll(2, 31);
  ASSERT_TRUE(g.Visit(&Game::SmokeDraw));
  EXPECT_EQ(g.Sent(), CallerBytesOf([](Door& d) {
              d.DoorCls();
              d.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
              d.DoorPrint("Shit This little Shake Got You Fried", LineEnd::kNone);
              d.DoorPrint("Damn this was probably Laced Buzz Goes Up 1%", LineEnd::kNone);
              d.DoorPause(23);
            }));
  EXPECT_EQ(g.env.console.screen().RowTrimmed(1),
            "Shit This little Shake Got You FriedDamn this was probably Laced Buzz Goes Up 1%");
}

// Outcomes 1, 2 and 4 show the screen file on a cleared screen first; 4 then sets no colour,
// so its texts take the file's.
TEST(HerpesSmokeTest, ShowTheScreenFileAndTakeNoBonus) {
  constexpr std::string_view kArt = "\x1b[1;35mITCHY";
  for (int roll = 1; roll <= 4; ++roll) {
    GameRig g;
    g.AtMainMenu();
    g.env.files.Put("herpies.ans", std::string(kArt) + "\r\n");
    g.player().Disease = "Herpies";
    g.player().Bong = "3 Liter Water Bong";
    g.player().Accessory = "Yes";
    g.random.NextRoll(roll, 4);
    ASSERT_TRUE(g.Visit(&Game::SmokeDraw)) << roll;

    const Outcome& o = kHerpesOutcomes[roll - 1].outcome;
    const bool art = roll != 3;
    const std::string expected = CallerBytesOf([&](Door& d) {
      if (art) {
        d.DoorCls();
        d.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
        d.DoorCls();
        d.DoorPrint(kArt, LineEnd::kNewLine);
        if (roll != 4) d.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
      } else {
        d.DoorCls();
        d.DoorColor(Colour::kLightRed, Colour::kBlack, Blink::kOff);
      }
      for (const Text& t : o.texts) d.DoorPrint(t.text, LineEnd::kNone);
      d.DoorPause(23);
    });
    EXPECT_EQ(g.Sent(), expected) << roll;

    const Screen& screen = g.env.console.screen();
    const int text_row = art ? 2 : 1;
    EXPECT_EQ(screen.RowTrimmed(1).substr(0, 5), art ? "ITCHY" : "Your ") << roll;
    EXPECT_EQ(screen.at(text_row, 1).attr, roll == 4   ? Attr(13, 0)
                                           : roll == 3 ? Attr(12, 0)
                                                       : Attr(15, 0))
        << roll;
  }
}

TEST(HerpesSmokeTest, ChangesAreTheOutcomesOwn) {
  struct Case {
    int roll;
    Tally end;
  };
  const Case cases[] = {
      {1, {.weed = 7, .buzz = 1}},
      {2, {.weed = 7}},
      {3, {.weed = 7, .money = 21, .buzz = 2}},
      {4, {.weed = 0}},
  };
  for (const Case& c : cases) {
    GameRig g;
    g.player().Disease = "Herpies";
    g.player().Weed = 7;
    g.random.NextRoll(c.roll, 4);
    ASSERT_TRUE(g.Visit(&Game::SmokeDraw));
    EXPECT_EQ(TallyOf(g.player()), c.end) << c.roll;
  }
}

}  // namespace
}  // namespace dankmire::testing
