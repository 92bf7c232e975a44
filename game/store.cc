// The store and its head shop, which sells bongs and the accessory, and the condom shop.
// Purchases are silent, except that the condom man always says his line.
#include <string>
#include <string_view>

#include "game/game.h"
#include "game/place_kit.h"

namespace dankmire {
namespace {

enum class StoreAction { kHeadShop, kAgain, kComingSoon, kLeave };

// Any other answer goes to the head shop, as "4" does.
constexpr KeyAction<StoreAction> kStoreKeys[] = {
    {"4", StoreAction::kHeadShop},
    {"", StoreAction::kAgain},
    {"C", StoreAction::kComingSoon},
    {"Q", StoreAction::kLeave},
};

// Written over the store's menu, without clearing it.
constexpr Outcome kComingSoon = {
    .screen = ScreenSteps::kColourOnly,
    .colour = 15,
    .texts = {{{"This will be finish shortly After i get more ideas."}}},
};

enum class HeadShopAction { kAgain, kBongs, kLook, kLeave, kQuit };

// Any other answer quits the game.
constexpr KeyAction<HeadShopAction> kHeadShopKeys[] = {
    {"", HeadShopAction::kAgain},
    {"B", HeadShopAction::kBongs},
    {"L", HeadShopAction::kLook},
    {"Q", HeadShopAction::kLeave},
};

// Legend: the key, the price, and the field a purchase sets to its new value.
struct BongItem {
  std::string_view key;
  int price;
  std::string PlayerState::*field;
  std::string_view value;
};

constexpr BongItem kBongItems[] = {
    {"1", 2, &PlayerState::Bong, "Regular 20 Oz Bong"},
    {"2", 5, &PlayerState::Bong, "Water Bong 20 Oz"},
    {"3", 4, &PlayerState::Bong, "Regular 2 Liter Bong"},
    {"4", 7, &PlayerState::Bong, "2 Liter Water Bong"},
    {"5", 7, &PlayerState::Bong, "Regular 3 Liter Bong"},
    {"6", 15, &PlayerState::Bong, "3 Liter Water Bong"},
    {"7", 3, &PlayerState::Accessory, "Yes"},
};
// An answer that names no item buys the first.
constexpr const BongItem& kDefaultBongItem = kBongItems[0];

enum class CondomAction { kList, kBuy, kLeave, kAgain };

// Any other answer shows the list, as "V" does.
constexpr KeyAction<CondomAction> kCondomKeys[] = {
    {"V", CondomAction::kList},
    {"B", CondomAction::kBuy},
    {"L", CondomAction::kLeave},
    {"", CondomAction::kAgain},
};

// Legend: the key, the price, the condoms it brings.
struct CondomPack {
  std::string_view key;
  int price;
  int condoms;
};

constexpr CondomPack kCondomPacks[] = {
    {"1", 5, 5}, {"2", 8, 10}, {"3", 15, 20}, {"4", 35, 50}, {"5", 50, 75}, {"6", 75, 100},
};
// Any other answer, the empty one too, takes the smallest pack.
constexpr const CondomPack& kDefaultCondomPack = kCondomPacks[0];

// Said whether or not the money was there, in the colours the prompt left.
constexpr Outcome kCondomsHandedOver = {
    .screen = ScreenSteps::kNothing,
    .texts = {{{"You hand him the money and he hands you the condoms."}}},
};

void BuyCondoms(Game& game) {
  GameDoor& door = game.door();
  door.DoorCls();
  door.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
  door.DoorCls();
  game.ShowScreen("pro3.ans");
  game.StandardPrompt("Make Your Selection:", 1);
  const CondomPack& pack = ItemFor(door.InputLine(), kCondomPacks, kDefaultCondomPack);
  PlayerState& player = game.player();
  if (TryPay(player, pack.price)) AddTo(player.Condoms, pack.condoms);
  game.RunOutcome(kCondomsHandedOver);
}

}  // namespace

void Game::StoreMenu() {
  for (;;) {
    door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    door_.DoorCls();
    ShowScreen("store.ans");
    StandardPrompt("Choose A Option:", 1);
    switch (ChooseAction(*this, kStoreKeys, StoreAction::kHeadShop)) {
      case StoreAction::kHeadShop:
        if (DrugShopMenu() == Next::kMainMenu) return;
        break;
      case StoreAction::kAgain:
        break;
      case StoreAction::kComingSoon:
        RunOutcome(kComingSoon);
        return;
      case StoreAction::kLeave:
        return;
    }
  }
}

Next Game::DrugShopMenu() {
  for (;;) {
    door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    door_.DoorCls();
    ShowScreen("420drug.ans");
    door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    StandardPrompt("Choose A Option:", 1);
    switch (ChooseAction(*this, kHeadShopKeys, HeadShopAction::kQuit)) {
      case HeadShopAction::kAgain:
        break;
      case HeadShopAction::kBongs:
        BongShop();
        break;
      case HeadShopAction::kLook:
        ShowScreenPaused("pro2.ans");
        break;
      case HeadShopAction::kLeave:
        return Next::kMainMenu;
      case HeadShopAction::kQuit:
        QuitGame();
    }
  }
}

void Game::BongShop() {
  // "N" and Enter alone show the price list again.
  do {
    door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    door_.DoorCls();
    ShowScreen("pro2.ans");
    StandardPrompt("What do you want:", 1);
  } while (Answered("N") || Answered(""));
  const BongItem& item = ItemFor(door_.InputLine(), kBongItems, kDefaultBongItem);
  // A new bong replaces the old one with no refund; the accessory can be paid for twice.
  if (TryPay(player_, item.price)) player_.*item.field = std::string(item.value);
}

void Game::CondomShop() {
  for (;;) {
    door_.DoorCls();
    door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    door_.DoorCls();
    ShowScreen("cshop.ans");
    StandardPrompt("Make a Selection?:", 1);
    switch (ChooseAction(*this, kCondomKeys, CondomAction::kList)) {
      case CondomAction::kList:
        door_.DoorCls();
        ShowScreenPaused("pro3.ans");
        break;
      case CondomAction::kBuy:
        BuyCondoms(*this);
        break;
      case CondomAction::kLeave:
        return;
      case CondomAction::kAgain:
        break;
    }
  }
}

}  // namespace dankmire
