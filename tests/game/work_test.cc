// Work shifts: the outcome table's shape, the screen steps and effects as the caller sees them,
// the hours refusal, the job lookup and its fallback, and which jobs reseed the draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "game/work_table.h"
#include "game_rig.h"
#include "platform/std_random.h"

namespace dankmire::testing {
namespace {

constexpr std::string_view kNoHoursLeft = "YOU DON'T HAVE ANYMORE HOURS TO WORK LEFT!!!!";

// Each test gets a fresh rig, but several shifts within one test work on the same player, so hours
// and money carry over from one to the next.
class WorkTest : public ::testing::Test {
 protected:
  // One shift of `job` whose draw gives `roll`.
  void Shift(std::string_view job, int roll) {
    g.player().JobName = std::string(job);
    g.random.NextRoll(roll, 4);
    // A fatal failure here leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(g.Visit(&Game::WorkShift));
  }
  GameRig g;
};

TEST(WorkTableTest, EveryJobHasFourWrittenOutcomes) {
  for (const Job& job : kJobs) {
    for (const Outcome& o : job.outcomes) {
      EXPECT_FALSE(o.texts[0].text.empty()) << job.title;
      // An outcome may use the first four texts at most; the fifth slot has to stay empty.
      EXPECT_TRUE(o.texts[4].text.empty()) << job.title;
    }
  }
}

TEST(WorkTableTest, OnlyFarmerAndTelevangelestSkipTheReseed) {
  std::vector<std::string_view> without;
  for (const Job& job : kJobs) {
    if (!job.reseed) without.push_back(job.title);
  }
  // The vectors are compared in order, so Farmer also has to stand before Televangelest in the
  // table.
  EXPECT_EQ(without, (std::vector<std::string_view>{"Farmer", "Televangelest"}));
}

TEST(WorkTableTest, EveryOutcomeTakesOneHourButTwoThatGiveHours) {
  for (const Job& job : kJobs) {
    // Counted from 1 to match the rolls, so roll n is the outcome at index n - 1.
    for (std::size_t n = 1; n <= 4; ++n) {
      std::vector<Effect> hours;
      for (const Effect& e : job.outcomes[n - 1].before) {
        if (e.field == Field::kWorkHours) hours.push_back(e);
      }
      int expected = -1;
      if (job.title == "Farmer" && n == 3) expected = 10;
      if (job.title == "FBI agent" && n == 2) expected = 1;
      // Exactly one hours effect is required before the pause. This stops the test when there is
      // none, because the lines below read the first entry.
      ASSERT_EQ(hours.size(), 1u) << job.title << " " << n;
      EXPECT_EQ(hours[0].op, Op::kAdd) << job.title << " " << n;
      EXPECT_EQ(hours[0].amount, expected) << job.title << " " << n;
      for (const Effect& e : job.outcomes[n - 1].after) {
        EXPECT_EQ(e.field, Field::kNone) << job.title << " " << n << ": nothing after the pause";
      }
    }
  }
}

// The five screen-step forms, each compared with the door calls it stands for. The forms that
// do not clear write over the menu from where its prompt left the cursor, and the forms that
// set no colour keep the prompt's white on blue.
TEST(WorkScreenTest, ScreenStepsReachTheCallerAsTheirDoorCalls) {
  // Row and column count from 1 and say where the text's first character lands. Column 52 on row
  // 22 is where the menu's prompt leaves the cursor, so the forms that do not clear start there.
  struct Case {
    std::string_view job;
    int roll;
    std::string_view text;
    std::function<void(Door&)> steps;  // before the text
    int row, col;
    std::uint8_t attr;
  };
  const Case cases[] = {
      {"Maid", 1, "While cleaning your masters bedroom you find a twenty sack of weed.",
       [](Door& d) {
         d.DoorCls();
         d.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
       },
       1, 1, Attr(15, 0)},
      {"Con Artist", 1, "You con tons of people today..",
       [](Door& d) { d.DoorColor(Colour::kLightGreen, Colour::kBlack, Blink::kOff); }, 22, 52,
       Attr(10, 0)},
      {"Slut", 1, "You get alot of customers..",
       [](Door& d) {
         d.DoorColor(Colour::kLightGreen, Colour::kBlack, Blink::kOff);
         d.DoorCls();
       },
       1, 1, Attr(10, 0)},
      {"Slut", 2, "You get robbed.", [](Door& d) { d.DoorCls(); }, 1, 1, Attr(15, 1)},
      {"Con Artist", 4,
       "You try to con someone but, it is a cop and they arrest you. Your buzz goes down to 0",
       [](Door&) {}, 22, 52, Attr(15, 1)},
  };
  for (const Case& c : cases) {
    GameRig shift;
    // Has to come before the shift: the menu gives the cursor position and the white on blue that
    // the forms without a clear or a colour rely on.
    shift.AtMainMenu();
    shift.player().JobName = std::string(c.job);
    shift.random.NextRoll(c.roll, 4);
    ASSERT_TRUE(shift.Visit(&Game::WorkShift));
    // The same door calls are made again and their bytes compared, which also fixes the order of
    // clear and colour; the Maid and the first Slut case differ in that order.
    const std::string expected = CallerBytesOf([&](Door& d) {
      c.steps(d);
      d.DoorPrint(c.text, LineEnd::kNone);
      d.DoorPause(23);
    });
    EXPECT_EQ(shift.Sent(), expected) << c.job << " " << c.roll;
    const Screen& screen = shift.env.console.screen();
    // Only the cells up to column 80 can be compared. From column 52 there are 29, so the 30
    // characters of the Con Artist's first text lose their last one.
    const std::size_t shown = std::min<std::size_t>(c.text.size(), 81 - c.col);
    EXPECT_EQ(screen.RowText(c.row).substr(c.col - 1, shown), c.text.substr(0, shown))
        << c.job << " " << c.roll;
    EXPECT_EQ(screen.at(c.row, c.col).attr, c.attr) << c.job << " " << c.roll;
  }
}

TEST_F(WorkTest, TextsFollowOneAnotherWithNothingBetween) {
  Shift("Waiter", 2);
  const std::string first = "You don't get any tips.. Oh well you still make money though..";
  const std::string second = "Not enough to matter though.";
  // The escape sequence moves the cursor to row 23, column 26 for the pause. Finding it right
  // behind the second text shows that no line end was sent in between.
  EXPECT_NE(g.Sent().find(first + second + "\x1b[23;26H"), std::string::npos);
  const Screen& screen = g.env.console.screen();
  // The texts have 62 and 28 characters, so 80 fill row 1 and the last 10 wrap to row 2. Row 1 is
  // taken untrimmed, as a blank at its end would belong to the text.
  EXPECT_EQ(screen.RowText(1) + screen.RowTrimmed(2), first + second);
}

// Effects in their listed order, on a player who starts with the defaults but `start`.
TEST(WorkEffectsTest, ChangeThePlayerAsListed) {
  // Fields left out of a Tally have the player's defaults. The default is 5 work hours, which is
  // why most cases end with 4.
  struct Case {
    std::string_view job;
    int roll;
    Tally start;
    Tally end;
  };
  // Worked through: 9 halves to 4.5 and gives 4, 11 to 5.5 and gives 6, and -5 to -2.5 and gives
  // -2. For the Waiter, -32760 - 25 stops at -32768 and + 4 makes -32764; from 100 the same two
  // steps give 79.
  const Case cases[] = {
      // Set, not raised.
      {"Maid", 1, {.money = 500}, {.weed = 30, .money = 10, .work_hours = 4}},
      {"Maid", 1, {.money = 0}, {.weed = 30, .money = 10, .work_hours = 4}},
      {"Butler", 1, {.weed = 3, .money = 900}, {.weed = 20, .money = 10, .work_hours = 4}},
      // Halved, an exact half going to the even neighbour.
      {"Doctor", 2, {.buzz = 9}, {.money = 45, .buzz = 4, .work_hours = 4}},
      {"Doctor", 2, {.buzz = 11}, {.money = 45, .buzz = 6, .work_hours = 4}},
      {"Cop", 4, {.weed = 5}, {.weed = 2, .money = 35, .work_hours = 4}},
      {"Cop", 4, {.weed = 7}, {.weed = 4, .money = 35, .work_hours = 4}},
      {"Cop", 4, {.weed = 1}, {.weed = 0, .money = 35, .work_hours = 4}},
      {"Cop", 4, {.weed = -5}, {.weed = -2, .money = 35, .work_hours = 4}},
      // Below zero stays below zero.
      {"Shoufer", 3, {.money = 10}, {.money = -490, .work_hours = 4}},
      {"Narcotics Officer", 4, {.buzz = 0}, {.money = 36, .buzz = -1, .work_hours = 4}},
      {"Televangelest", 2, {.bank = 300}, {.work_hours = 4, .bank = 0}},
      // Order: -25 reaches the floor before +4 lifts it; 0 then +1200 is 1200 from anything.
      {"Waiter", 3, {.money = -32760}, {.money = -32764, .work_hours = 4}},
      {"Waiter", 3, {.money = 100}, {.money = 79, .work_hours = 4}},
      {"Televangelest", 4, {.money = 5000}, {.money = 1200, .work_hours = 4}},
      // The two that give hours instead of taking one.
      {"Farmer", 3, {.work_hours = 1}, {.weed = 70, .work_hours = 11}},
      {"FBI agent", 2, {.work_hours = 1}, {.money = 65, .work_hours = 2}},
      {"Prostitue", 4, {}, {.money = 145, .work_hours = 4}},
  };
  for (const Case& c : cases) {
    GameRig g;
    SetTally(g.player(), c.start);
    g.player().JobName = std::string(c.job);
    g.random.NextRoll(c.roll, 4);
    ASSERT_TRUE(g.Visit(&Game::WorkShift));
    EXPECT_EQ(TallyOf(g.player()), c.end) << c.job << " " << c.roll;
    EXPECT_EQ(g.player().Roll, c.roll) << c.job;
  }
}

TEST_F(WorkTest, EffectsAreMadeBeforeThePause) {
  g.player().JobName = "Maid";
  g.random.NextRoll(1, 4);
  Tally at_pause;
  // Runs when the door waits for the pause's key, which is the only moment to see the state
  // between the effects and the end of the shift. It has to send a key itself, or the pause would
  // go on waiting.
  g.env.waiter.Then([&] {
    at_pause = TallyOf(g.player());
    g.env.line.Receive(" ");
  });
  ASSERT_FALSE(g.env.Run([&] { g.game.WorkShift(); }));
  EXPECT_EQ(at_pause, (Tally{.weed = 30, .money = 10, .work_hours = 4}));
}

TEST_F(WorkTest, WithNoHoursLeftRefusesWithoutADraw) {
  g.AtMainMenu();
  g.player().JobName = "Farmer";
  g.player().WorkHours = 0;
  g.player().Roll = 3;
  g.random.NextRoll(3, 4);
  // A copy, not a reference, so the comparison after the visit is with the old values.
  const PlayerState before = g.player();
  ASSERT_TRUE(g.Visit(&Game::WorkShift));
  EXPECT_EQ(g.Sent(), CallerBytesOf([](Door& d) {
              d.DoorCls();
              d.DoorColor(Colour::kRed, Colour::kBlack, Blink::kOff);
              d.DoorBeep();
              d.DoorPrint(kNoHoursLeft, LineEnd::kNone);
              d.DoorPause(23);
            }));
  EXPECT_EQ(g.env.console.screen().RowTrimmed(1), kNoHoursLeft);
  EXPECT_EQ(g.env.speaker.tones.size(), 1u);
  EXPECT_EQ(TallyOf(g.player()), TallyOf(before));
  EXPECT_EQ(g.player().Roll, 3);
  EXPECT_TRUE(g.random.seeds.empty());
  // This is the check that tells most here: the Farmer does not reseed in any case, and the
  // scripted draw would give 3, the same as the Roll set above.
  EXPECT_EQ(g.random.draws.size(), 1u) << "the scripted draw is still there";
}

TEST_F(WorkTest, TheLastHourIsWorkedThenRefused) {
  g.player().WorkHours = 1;
  Shift("Doctor", 1);
  EXPECT_EQ(g.player().WorkHours, 0);
  // Roll 4 is scripted but not used, because the first shift took the last hour.
  Shift("Doctor", 4);
  EXPECT_EQ(g.env.console.screen().RowTrimmed(1), kNoHoursLeft);
  EXPECT_EQ(g.player().Money, 45) << "only the first shift paid";
}

// Exact titles only: anything else works the first job, with no message.
TEST(WorkLookupTest, AnUnknownJobWorksTheFirstEntry) {
  // Case, a trailing blank or tab and an empty name all count as different. Each name is run
  // beside a player who really has the first job, with the same roll, so the bytes and the changes
  // must agree for all four outcomes.
  for (const std::string_view job : {"cop", "", "Cop ", "COP", "Farmer\t"}) {
    for (int roll = 1; roll <= 4; ++roll) {
      GameRig odd;
      odd.player().JobName = std::string(job);
      odd.random.NextRoll(roll, 4);
      ASSERT_TRUE(odd.Visit(&Game::WorkShift));
      GameRig first;
      first.player().JobName = "Convinece Store Worker";
      first.random.NextRoll(roll, 4);
      ASSERT_TRUE(first.Visit(&Game::WorkShift));
      EXPECT_EQ(odd.Sent(), first.Sent()) << "'" << job << "' " << roll;
      EXPECT_EQ(TallyOf(odd.player()), TallyOf(first.player())) << "'" << job << "' " << roll;
      EXPECT_EQ(odd.random.seeds.size(), 1u) << "the first entry reseeds";
    }
  }
}

TEST_F(WorkTest, EachJobRunsItsOwnOutcomes) {
  Shift("Narcotics Officer", 4);
  const std::string texts =
      "You went drving and you stepped out of the car.. You are jumped.. "
      "They make you take acid.. WhOaH YoU aRe tRiPPiN BaLLz..";
  // The texts come to 121 characters: 80 on the first row and 41 on the second.
  EXPECT_EQ(g.env.console.screen().RowText(1) + g.env.console.screen().RowTrimmed(2), texts);
  EXPECT_EQ(g.player().Buzz, -1);
  EXPECT_EQ(g.player().Money, 36);
}

// Both shifts use one rig, so the seeds add up: two for a job that reseeds, none for the other
// two. The default 5 hours are enough for both.
TEST(WorkDrawTest, EveryJobButTwoReseedsBeforeEachShift) {
  for (const Job& job : kJobs) {
    GameRig g;
    g.player().JobName = std::string(job.title);
    for (const int roll : {2, 4}) {
      g.random.NextRoll(roll, 4);
      ASSERT_TRUE(g.Visit(&Game::WorkShift));
      EXPECT_EQ(g.player().Roll, roll) << job.title;
    }
    EXPECT_EQ(g.random.seeds.size(), job.reseed ? 2u : 0u) << job.title;
  }
}

// With a real generator the farmer's rolls are the generator's sequence drawn on: a twin that
// is never reseeded gives the same rolls.
TEST(WorkDrawTest, FarmerShiftsContinueOneSequence) {
  FakeDoorEnv env;
  env.StartRemote();
  StdRandom random;
  random.Seed(1234);
  StdRandom twin;
  twin.Seed(1234);
  // Built without GameRig, whose rolls are scripted. The game may draw exactly once per shift and
  // nowhere else, or it falls out of step with the twin.
  Game game(env.door, env.files, env.clock, random);
  game.player().JobName = "Farmer";
  // More hours than twelve shifts can use up. A refused shift draws nothing, so running out would
  // leave the twin ahead.
  game.player().WorkHours = 100;
  for (int shift = 0; shift < 12; ++shift) {
    env.CallerTypes(" ");
    ASSERT_FALSE(env.Run([&] { game.WorkShift(); }));
    // A value from 0 up to but not including 1 becomes a roll from 1 to 4: 0.74 * 4 is 2.96, cut
    // to 2, plus 1 is 3.
    const int expected = static_cast<int>(twin.Next() * 4) + 1;
    EXPECT_EQ(game.player().Roll, expected) << shift;
  }
}

}  // namespace
}  // namespace dankmire::testing
