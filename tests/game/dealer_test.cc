// The dealer: his menu, buying weed at the price boundaries, and the four ways a pinch ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_rig.h"

namespace dankmire::testing {
namespace {

using Story = std::vector<std::string>;

// Each story lists the screens and pauses in the order they appear, so a menu drawn again shows up
// as a second dealer.ans. A pinch has no second one, because Dealer returns after the pause
// instead of looping.
TEST(DealerTest, MenuKeysGoWhereTheyShould) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    Story story;
  } cases[] = {
      {"q leaves", {"q"}, {"dealer.ans"}},
      {"Q leaves", {"Q"}, {"dealer.ans"}},
      {"enter draws the menu again", {"\r", "q"}, {"dealer.ans", "dealer.ans"}},
      {"l looks, with a pause",
       {"l", " ", "q"},
       {"dealer.ans", "product.ans", kPause, "dealer.ans"}},
      {"L looks", {"L", " ", "q"}, {"dealer.ans", "product.ans", kPause, "dealer.ans"}},
      {"an unlisted letter looks",
       {"x", " ", "q"},
       {"dealer.ans", "product.ans", kPause, "dealer.ans"}},
      {"an unlisted digit looks",
       {"7", " ", "q"},
       {"dealer.ans", "product.ans", kPause, "dealer.ans"}},
      {"b buys and comes back to the dealer menu",
       {"b", "1", "q"},
       {"dealer.ans", "product.ans", "dealer.ans"}},
      {"enter at the buying prompt draws the products again",
       {"B", "\r", "\r", "1", "q"},
       {"dealer.ans", "product.ans", "product.ans", "product.ans", "dealer.ans"}},
      {"p pinches and goes straight back to the main menu", {"p", " "}, {"dealer.ans", kPause}},
      {"P pinches", {"P", " "}, {"dealer.ans", kPause}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    // Queued for all cases, though just the two pinch cases draw it. It has to be an outcome the
    // player survives: a 1 would add the death screen and make Run return true.
    rig.random.NextRoll(2, 4);
    rig.Keys(c.keys);
    EXPECT_FALSE(rig.Run([&] { rig.game.Dealer(); }));
    EXPECT_EQ(rig.Story(), c.story);
    EXPECT_TRUE(rig.env.waiter.done()) << "the dealer left before the last key";
  }
}

// For the listed answers the price and the weed gained are the same number, from 5 for "1" to 120
// for "7". Having exactly the price is enough: 5 buys the 5 and leaves 0, while 4 buys nothing and
// stays 4. Money below zero is refused and kept as it is. An answer outside 1 to 7 costs 10, so 12
// with "X" leaves 2.
TEST(DealerTest, BuyingTakesThePriceOnlyWhenTheMoneyIsThere) {
  struct Case {
    int money;
    const char* answer;
    int money_after;
    int weed_added;
  } cases[] = {
      {5, "1", 0, 5},
      {4, "1", 4, 0},
      {6, "1", 1, 5},
      {10, "2", 0, 10},
      {9, "2", 9, 0},
      {20, "3", 5, 15},
      {14, "3", 14, 0},
      {20, "4", 0, 20},
      {25, "5", 0, 25},
      {24, "5", 24, 0},
      {60, "6", 0, 60},
      {59, "6", 59, 0},
      {120, "7", 0, 120},
      {119, "7", 119, 0},
      {500, "7", 380, 120},
      {-5, "1", -5, 0},
      {-20, "7", -20, 0},
      // Anything that names no product is the dime.
      {10, "8", 0, 10},
      {10, "x", 0, 10},
      {10, "0", 0, 10},
      {9, "x", 9, 0},
      {12, "X", 2, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Money ") + std::to_string(c.money) + ", answer " + c.answer);
    GameRig rig;
    rig.game.player().Money = static_cast<std::int16_t>(c.money);
    // Starting from 3 shows that a purchase adds to the stash instead of replacing it: answer "1"
    // with 5 in hand must end at 8.
    rig.game.player().Weed = 3;
    rig.Keys({"b", c.answer, "q"});
    ASSERT_FALSE(rig.Run([&] { rig.game.Dealer(); }));
    EXPECT_EQ(rig.game.player().Money, c.money_after);
    EXPECT_EQ(rig.game.player().Weed, 3 + c.weed_added);
    // Silent either way: from the buying screen straight to the dealer's.
    EXPECT_EQ(rig.Story(), (Story{"dealer.ans", "product.ans", "dealer.ans"}));
  }
}

TEST(DealerTest, BuyingScreenIsInBrightWhiteWithItsPrompt) {
  GameRig rig;
  rig.Keys({"b", "1", "q"});
  ASSERT_FALSE(rig.Run([&] { rig.game.Dealer(); }));
  // A moment is kept for each key the game waits for, counted from zero: 0 is the dealer's menu, 1
  // the prompt on the buying screen.
  const Screen& buying = rig.moments[1].screen;
  EXPECT_EQ(buying.RowTrimmed(1), "{product.ans}");
  EXPECT_EQ(buying.at(1, 1).attr, Attr(15));
  // Skipping 34 characters pins the prompt's start to column 35 of row 22.
  EXPECT_EQ(buying.RowTrimmed(22).substr(34), "Yo Foo What Do You Want?:");
}

// A roll of 3 sets Money to 0 rather than taking an amount off, so 30 and -7 both end there. The
// -7 case has no rows because the case before it already checks the text, whose first row fills
// all 80 columns. The other two rolls leave Money alone and add 10 or 25 to Weed.
TEST(DealerTest, PinchOutcomesThatSendThePlayerBack) {
  struct Case {
    int roll;
    int money_before;
    std::vector<std::string> rows;  // the screen's first rows at the pause
    int colour;
    int money_after;
    int weed_added;
  } cases[] = {
      {2, 30, {"Yeah dog you got a dime!"}, 10, 30, 10},
      {3,
       30,
       {"What the hell do you think that you are doing? your dealer yells as you put your",
        "hands in his sack? He beats your ass and takes your money"},
       11,
       0,
       0},
      {3, -7, {}, 11, 0, 0},
      {4, 30, {"You try to pinch out of his stach and you get a 25 sack outta it"}, 12, 30, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("roll " + std::to_string(c.roll) + ", Money " + std::to_string(c.money_before));
    GameRig rig;
    rig.game.player().Money = static_cast<std::int16_t>(c.money_before);
    rig.game.player().Weed = 1;
    rig.random.NextRoll(c.roll, 4);
    rig.Keys({"p", " "});
    ASSERT_FALSE(rig.Run([&] { rig.game.Dealer(); }));
    EXPECT_EQ(rig.random.seeds.size(), 1u) << "the draw reseeds once";
    EXPECT_EQ(rig.game.player().Money, c.money_after);
    EXPECT_EQ(rig.game.player().Weed, 1 + c.weed_added);
    // Two keys give two moments, the menu and the pause. This must stop the test on failure, since
    // moments[1] is read next.
    ASSERT_EQ(rig.moments.size(), 2u);
    const Moment& pause = rig.moments[1];
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(pause.screen.RowTrimmed(static_cast<int>(i) + 1), c.rows[i]);
    }
    EXPECT_EQ(pause.screen.at(1, 1).attr, Attr(c.colour));
    EXPECT_EQ(pause.player.Money, c.money_after) << "the change comes before the pause";
  }
}

// Unlike the other three rolls, a 1 makes Run return true. It takes two spaces after the "p": one
// for the pause under the story of the shooting, one for the pause on the death screen.
TEST(DealerTest, ShotByTheDealerEndsTheCallAfterTheDeathScreen) {
  GameRig rig;
  rig.random.NextRoll(1, 4);
  rig.Keys({"p", " ", " "});
  EXPECT_TRUE(rig.Run([&] { rig.game.Dealer(); }));
  EXPECT_EQ(rig.Story(), (Story{"dealer.ans", kPause, "dead.ans", kPause}));
  EXPECT_TRUE(rig.env.waiter.done());
  EXPECT_EQ(rig.Sent().find("Returning you to"), std::string::npos);

  // The three texts run on from the top left and keep the prompt's colours.
  const std::string texts =
      "You tried to pinch out of your dealers stach while he is not looking"
      "He turns arround. And asks you what you are doing.. Nothing you studder"
      "You gotta learn bitch. Your dealer pulls out his gun and shoots you.";
  ASSERT_EQ(rig.moments.size(), 3u);
  const Screen& death = rig.moments[1].screen;
  // The texts are 68, 71 and 68 characters long with nothing between them, 207 in all, so they
  // spill over into a third row of 80. Reading the rows as one string lets the comparison ignore
  // where they wrap.
  EXPECT_EQ(ScreenFromTop(death, 3).substr(0, texts.size()), texts);
  EXPECT_EQ(AttrAtOffset(death, 0), kPromptColours);
  EXPECT_EQ(AttrAtOffset(death, texts.size() - 1), kPromptColours);
  EXPECT_EQ(rig.moments[2].screen.RowTrimmed(1), "{dead.ans}");
  EXPECT_EQ(rig.moments[2].screen.at(1, 1).attr, Attr(15));
  // The rig's player was never changed here, so a default PlayerState is what he must still equal:
  // being shot costs no Money, Weed or other compared field.
  const PlayerState untouched;
  EXPECT_EQ(Fields(rig.game.player()), Fields(untouched));
}

// Both rolls are queued ahead and drawn in order, one per visit. The 2 brings Weed from 0 to 10,
// then the 4 adds 25 for 35. Each visit gets its own keys, because Dealer returns after a single
// pinch.
TEST(DealerTest, ASecondPinchNeedsTheDealerAgain) {
  GameRig rig;
  rig.random.NextRoll(2, 4);
  rig.random.NextRoll(4, 4);
  // A new player already holds 10 weed, which would make the totals 20 and 45.
  rig.game.player().Weed = 0;
  rig.Keys({"p", " "});
  ASSERT_FALSE(rig.Run([&] { rig.game.Dealer(); }));
  EXPECT_EQ(rig.game.player().Weed, 10);
  rig.Keys({"p", " "});
  ASSERT_FALSE(rig.Run([&] { rig.game.Dealer(); }));
  EXPECT_EQ(rig.game.player().Weed, 35);
}

}  // namespace
}  // namespace dankmire::testing
