// The store, the head shop with its bongs, and the condom shop: where each key leads, and
// what a purchase costs at the edges of the money.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_rig.h"

namespace dankmire::testing {
namespace {

using Story = std::vector<std::string>;

// Where the first letters of `text` stand on a row: its attribute, or -1 when it is not there.
int AttrOfTextOnRow(const Screen& screen, int row, std::string_view text) {
  // The search uses only the first eight characters, because a long sentence that starts far along
  // the row is cut at the right edge and would not be found whole. The first match on the row
  // counts.
  const std::size_t at = screen.RowText(row).find(text.substr(0, 8));
  if (at == std::string::npos) return -1;
  // The find result counts from 0 and the screen's columns from 1, so a text found at index 52 is
  // read at column 53.
  return screen.at(row, static_cast<int>(at) + 1).attr;
}

// One walk through a menu: the keys answer the waits in order, and the story lists the screen
// files and pauses met on the way. A prompt leaves no entry of its own, so the two lists can
// differ in length: v, space, l in the condom shop is three keys but four entries.
struct MenuCase {
  const char* name;
  std::vector<std::string> keys;
  Story story;
  // True for a path that quits the game, where Run reports that the call ended. Left out, the menu
  // is expected to return by itself.
  bool call_ends = false;
};

TEST(StoreTest, MenuKeysGoWhereTheyShould) {
  const MenuCase cases[] = {
      {"q leaves", {"q"}, {"store.ans"}},
      {"Q leaves", {"Q"}, {"store.ans"}},
      {"enter draws the store again", {"\r", "q"}, {"store.ans", "store.ans"}},
      // The head shop's leave key goes to the main menu, not back to the store.
      {"4 opens the head shop", {"4", "q"}, {"store.ans", "420drug.ans"}},
      {"an unlisted letter opens the head shop", {"x", "q"}, {"store.ans", "420drug.ans"}},
      {"an unlisted digit opens the head shop", {"1", "q"}, {"store.ans", "420drug.ans"}},
      {"c is not ready yet", {"c", " "}, {"store.ans", kPause}},
      {"C is not ready yet", {"C", " "}, {"store.ans", kPause}},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    rig.Keys(c.keys);
    EXPECT_FALSE(rig.Run([&] { rig.game.StoreMenu(); }));
    EXPECT_EQ(rig.Story(), c.story);
    EXPECT_TRUE(rig.env.waiter.done()) << "the store left before the last key";
  }
}

TEST(StoreTest, NotReadyNoticeIsWrittenOverTheMenuInBrightWhite) {
  const std::string notice = "This will be finish shortly After i get more ideas.";
  GameRig rig;
  rig.Keys({"c", " "});
  ASSERT_FALSE(rig.Run([&] { rig.game.StoreMenu(); }));
  ASSERT_EQ(rig.moments.size(), 2u);
  // There is one moment for each key, taken while the door waits for it: 0 is the menu's prompt
  // and 1 is the pause after the notice.
  const Screen& shown = rig.moments[1].screen;
  EXPECT_EQ(shown.RowTrimmed(1), "{store.ans}") << "the screen is not cleared";
  // Right after the answer echoed in the prompt's field.
  const std::string row22 = shown.RowText(22);
  // The searched text is 18 characters long with the echoed c, so the notice starts at index at +
  // 18 and only what fits before column 80 can be compared. A prompt at index 34 would leave 28 of
  // the notice's 51 characters on the row.
  const std::size_t at = row22.find("Choose A Option: c");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(row22.substr(at + 18, 80 - (at + 18)), notice.substr(0, 80 - (at + 18)));
  EXPECT_EQ(AttrOfTextOnRow(shown, 22, notice), Attr(15));
}

// Both l and b draw pro2.ans, but only l ends in a pause; a purchase goes straight back to the
// menu.
TEST(DrugShopTest, MenuKeysGoWhereTheyShould) {
  const MenuCase cases[] = {
      {"q goes to the main menu", {"q"}, {"420drug.ans"}},
      {"Q goes to the main menu", {"Q"}, {"420drug.ans"}},
      {"enter draws the menu again", {"\r", "q"}, {"420drug.ans", "420drug.ans"}},
      {"l shows the bongs with a pause",
       {"l", " ", "q"},
       {"420drug.ans", "pro2.ans", kPause, "420drug.ans"}},
      {"b opens the bong shop, which comes back here",
       {"b", "1", "q"},
       {"420drug.ans", "pro2.ans", "420drug.ans"}},
      {"B opens the bong shop", {"B", "9", "Q"}, {"420drug.ans", "pro2.ans", "420drug.ans"}},
      {"an unlisted letter quits the game", {"x", " "}, {"420drug.ans", "l8r.ans", kPause}, true},
      {"an unlisted digit quits the game", {"4", " "}, {"420drug.ans", "l8r.ans", kPause}, true},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    rig.Keys(c.keys);
    // Starts at a value other than the expected one, so kMainMenu can only come from the menu's
    // own return. When the call ends inside the menu there is no result to look at, and the check
    // below is skipped.
    Next next = Next::kBack;
    EXPECT_EQ(rig.Run([&] { next = rig.game.DrugShopMenu(); }), c.call_ends);
    EXPECT_EQ(rig.Story(), c.story);
    EXPECT_TRUE(rig.env.waiter.done());
    if (!c.call_ends) {
      EXPECT_EQ(next, Next::kMainMenu);
    }
  }
}

TEST(DrugShopTest, QuittingFromTheStoreEndsTheCall) {
  GameRig rig;
  // The s is an unlisted letter and opens the head shop, z is unlisted there and quits, and the
  // space answers the pause after l8r.ans.
  rig.Keys({"s", "z", " "});
  EXPECT_TRUE(rig.Run([&] { rig.game.StoreMenu(); }));
  EXPECT_EQ(rig.Story(), (Story{"store.ans", "420drug.ans", "l8r.ans", kPause}));
  EXPECT_EQ(rig.Sent().find("Returning you to"), std::string::npos);
}

// Most items are tried with exactly their price and with one less. The prices are 2, 5, 4, 7, 7,
// 15 and 3 for keys 1 to 7, so they do not rise with the number. The fallback to the first item
// checks the price too: key 9 with 1 in hand buys nothing.
TEST(BongShopTest, PurchasesAtTheEdgesOfTheMoney) {
  struct Case {
    int money;
    const char* key;
    int money_after;
    const char* bong;
    const char* accessory;
  } cases[] = {
      {2, "1", 0, "Regular 20 Oz Bong", "No"},
      {1, "1", 1, "Nothing", "No"},
      {5, "2", 0, "Water Bong 20 Oz", "No"},
      {4, "2", 4, "Nothing", "No"},
      {4, "3", 0, "Regular 2 Liter Bong", "No"},
      {7, "4", 0, "2 Liter Water Bong", "No"},
      {7, "5", 0, "Regular 3 Liter Bong", "No"},
      {6, "5", 6, "Nothing", "No"},
      {15, "6", 0, "3 Liter Water Bong", "No"},
      {16, "6", 1, "3 Liter Water Bong", "No"},
      {7, "6", 7, "Nothing", "No"},
      {3, "7", 0, "Nothing", "Yes"},
      {2, "7", 2, "Nothing", "No"},
      {-1, "1", -1, "Nothing", "No"},
      // An answer that names no item buys the first.
      {10, "9", 8, "Regular 20 Oz Bong", "No"},
      {10, "x", 8, "Regular 20 Oz Bong", "No"},
      {10, "0", 8, "Regular 20 Oz Bong", "No"},
      {1, "9", 1, "Nothing", "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Money ") + std::to_string(c.money) + ", key " + c.key);
    GameRig rig;
    rig.game.player().Money = static_cast<std::int16_t>(c.money);
    rig.Keys({c.key});
    ASSERT_FALSE(rig.Run([&] { rig.game.BongShop(); }));
    EXPECT_EQ(rig.game.player().Money, c.money_after);
    EXPECT_EQ(rig.game.player().Bong, c.bong);
    EXPECT_EQ(rig.game.player().Accessory, c.accessory);
    // Silent either way: nothing but the list reaches the caller, and no pause.
    EXPECT_EQ(rig.Story(), Story{"pro2.ans"});
    EXPECT_TRUE(rig.env.waiter.done());
  }
}

TEST(BongShopTest, NewBongReplacesTheOldAndTheAccessoryCanBePaidForAgain) {
  GameRig rig;
  PlayerState& p = rig.game.player();
  p.Bong = "3 Liter Water Bong";
  p.Accessory = "Yes";
  // Just enough for both purchases: 2 for the bong leaves 3, and 3 for the accessory leaves 0,
  // although the player already has one.
  p.Money = 5;
  rig.Keys({"1"});
  ASSERT_FALSE(rig.Run([&] { rig.game.BongShop(); }));
  EXPECT_EQ(p.Bong, "Regular 20 Oz Bong");
  EXPECT_EQ(p.Money, 3) << "no refund";
  rig.Keys({"7"});
  ASSERT_FALSE(rig.Run([&] { rig.game.BongShop(); }));
  EXPECT_EQ(p.Money, 0);
  EXPECT_EQ(p.Accessory, "Yes");
  EXPECT_EQ(p.Bong, "Regular 20 Oz Bong");
}

TEST(BongShopTest, NoAndEnterShowTheListAgain) {
  GameRig rig;
  rig.game.player().Money = 100;
  // The list is drawn once per key: the first three answers buy nothing and bring it back, and the
  // fourth pays 5 of the 100. Enter does not fall back to the first item here, unlike in the
  // condom shop's purchase.
  rig.Keys({"n", "N", "\r", "2"});
  ASSERT_FALSE(rig.Run([&] { rig.game.BongShop(); }));
  EXPECT_EQ(rig.Story(), (Story{"pro2.ans", "pro2.ans", "pro2.ans", "pro2.ans"}));
  EXPECT_EQ(rig.game.player().Bong, "Water Bong 20 Oz");
  EXPECT_EQ(rig.game.player().Money, 95);
}

TEST(CondomShopTest, MenuKeysGoWhereTheyShould) {
  const MenuCase cases[] = {
      {"l leaves", {"l"}, {"cshop.ans"}},
      {"L leaves", {"L"}, {"cshop.ans"}},
      {"enter draws the shop again", {"\r", "l"}, {"cshop.ans", "cshop.ans"}},
      {"v shows the list with a pause",
       {"v", " ", "l"},
       {"cshop.ans", "pro3.ans", kPause, "cshop.ans"}},
      {"an unlisted letter shows the list",
       {"q", " ", "l"},
       {"cshop.ans", "pro3.ans", kPause, "cshop.ans"}},
      {"an unlisted digit shows the list",
       {"1", " ", "l"},
       {"cshop.ans", "pro3.ans", kPause, "cshop.ans"}},
      {"b buys, says so, and comes back to the shop",
       {"b", "1", " ", "L"},
       {"cshop.ans", "pro3.ans", kPause, "cshop.ans"}},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    rig.Keys(c.keys);
    EXPECT_FALSE(rig.Run([&] { rig.game.CondomShop(); }));
    EXPECT_EQ(rig.Story(), c.story);
    // The v and b cases leave the same story, so the check that every key was taken is what shows
    // that b asks one question more.
    EXPECT_TRUE(rig.env.waiter.done());
  }
}

// The packs cost 5, 8, 15, 35, 50 and 75 for 5, 10, 20, 50, 75 and 100 condoms. A player who
// cannot pay keeps the money and gets nothing, yet still reads the sentence.
TEST(CondomShopTest, PurchasesAtTheEdgesOfTheMoneyAlwaysGetTheSentence) {
  struct Case {
    int money;
    const char* key;
    int money_after;
    int condoms_added;
  } cases[] = {
      {5, "1", 0, 5},
      {4, "1", 4, 0},
      {8, "2", 0, 10},
      {7, "2", 7, 0},
      {15, "3", 0, 20},
      {14, "3", 14, 0},
      {35, "4", 0, 50},
      {34, "4", 34, 0},
      {50, "5", 0, 75},
      {49, "5", 49, 0},
      {75, "6", 0, 100},
      {74, "6", 74, 0},
      {100, "6", 25, 100},
      {-5, "1", -5, 0},
      // Any other answer, Enter alone too, is the first pack.
      {5, "\r", 0, 5},
      {4, "\r", 4, 0},
      {10, "9", 5, 5},
      {10, "x", 5, 5},
      {10, "0", 5, 5},
  };
  const std::string sentence = "You hand him the money and he hands you the condoms.";
  for (const Case& c : cases) {
    // Enter is spelled out, since a raw carriage return would garble the failure message.
    SCOPED_TRACE(std::string("Money ") + std::to_string(c.money) + ", key " +
                 (c.key[0] == '\r' ? "Enter" : c.key));
    GameRig rig;
    rig.game.player().Money = static_cast<std::int16_t>(c.money);
    // Starting from 2 shows that a pack is added to the stock and does not replace it: the first
    // pack gives 7.
    rig.game.player().Condoms = 2;
    rig.Keys({"b", c.key, " ", "l"});
    ASSERT_FALSE(rig.Run([&] { rig.game.CondomShop(); }));
    EXPECT_EQ(rig.game.player().Money, c.money_after);
    EXPECT_EQ(rig.game.player().Condoms, 2 + c.condoms_added);
    ASSERT_EQ(rig.moments.size(), 4u);
    const Moment& pause = rig.moments[2];
    EXPECT_EQ(pause.player.Condoms, 2 + c.condoms_added) << "bought before the sentence";
    // In the prompt's colours, right after the answer.
    EXPECT_EQ(AttrOfTextOnRow(pause.screen, 22, sentence), kPromptColours);
    // The row check above looks at the first eight characters only, so the whole sentence is
    // looked for in the bytes sent.
    EXPECT_NE(rig.Sent().find(sentence), std::string::npos);
  }
}

TEST(CondomShopTest, PurchaseScreenHasItsOwnPrompt) {
  GameRig rig;
  rig.Keys({"b", "1", " ", "l"});
  ASSERT_FALSE(rig.Run([&] { rig.game.CondomShop(); }));
  const Screen& buying = rig.moments[1].screen;
  EXPECT_EQ(buying.RowTrimmed(1), "{pro3.ans}");
  // Index 34 is column 35, where both prompts start. Comparing the whole rest of the row also
  // shows that no answer has been echoed yet.
  EXPECT_EQ(buying.RowTrimmed(22).substr(34), "Make Your Selection:");
  EXPECT_EQ(rig.moments[0].screen.RowTrimmed(22).substr(34), "Make a Selection?:");
}

}  // namespace
}  // namespace dankmire::testing
