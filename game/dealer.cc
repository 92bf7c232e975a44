// The dealer: weed for money, or a grab at his stash that may get the player shot.
#include <array>
#include <string_view>

#include "game/game.h"
#include "game/outcome_data.h"
#include "game/place_kit.h"

namespace dankmire {
namespace {

using enum Field;

enum class DealerAction { kAgain, kLook, kBuy, kPinch, kLeave };

// Any other answer looks at the products, as "L" does.
constexpr KeyAction<DealerAction> kDealerKeys[] = {
    {"", DealerAction::kAgain},  {"L", DealerAction::kLook},  {"B", DealerAction::kBuy},
    {"P", DealerAction::kPinch}, {"Q", DealerAction::kLeave},
};

// Legend: the answer at the buying prompt, the price (also the least Money that buys), the
// weed it brings.
struct Product {
  std::string_view key;
  int price;
  int weed;
};

constexpr Product kProducts[] = {
    {"1", 5, 5},   {"2", 10, 10}, {"3", 15, 15},   {"4", 20, 20},
    {"5", 25, 25}, {"6", 60, 60}, {"7", 120, 120},
};
// An answer that names no product gets the dime.
constexpr const Product& kDefaultProduct = kProducts[1];

struct PinchOutcome {
  Outcome outcome;
  bool fatal;  // the dealer shoots: the death screen follows and the run is over
};

// By Roll. The fatal one sets no colour, so it reads in the prompt's white on blue.
constexpr std::array<PinchOutcome, 4> kPinchOutcomes = {{
    {.outcome = {.screen = ScreenSteps::kClearOnly,
                 .texts = {{
                     {"You tried to pinch out of your dealers stach while he is not looking"},
                     {"He turns arround. And asks you what you are doing.. Nothing you studder"},
                     {"You gotta learn bitch. Your dealer pulls out his gun and shoots you."},
                 }}},
     .fatal = true},
    {.outcome = {.colour = 10,
                 .texts = {{{"Yeah dog you got a dime!"}}},
                 .before = {Add(kWeed, 10)}},
     .fatal = false},
    {.outcome = {.colour = 11,
                 .texts = {{
                     {"What the hell do you think that you are doing? your dealer yells as you "
                      "put your"},
                     {"hands in his sack? He beats your ass and takes your money"},
                 }},
                 .before = {SetTo(kMoney, 0)}},
     .fatal = false},
    {.outcome = {.colour = 12,
                 .texts = {{{"You try to pinch out of his stach and you get a 25 sack outta it"}}},
                 .before = {Add(kWeed, 25)}},
     .fatal = false},
}};

// The buying screen until the caller names something; then the purchase, without a word
// either way.
void BuyWeed(Game& game) {
  GameDoor& door = game.door();
  do {
    door.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    door.DoorCls();
    game.ShowScreen("product.ans");
    door.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    game.StandardPrompt("Yo Foo What Do You Want?:", 1);
  } while (game.Answered(""));
  const Product& product = ItemFor(door.InputLine(), kProducts, kDefaultProduct);
  PlayerState& player = game.player();
  if (TryPay(player, product.price)) AddTo(player.Weed, product.weed);
}

void Pinch(Game& game) {
  game.DrawRoll(static_cast<int>(kPinchOutcomes.size()));
  const PinchOutcome& pinch = kPinchOutcomes[static_cast<std::size_t>(game.player().Roll - 1)];
  game.RunOutcome(pinch.outcome);
  if (pinch.fatal) {
    game.ShowScreenPaused("dead.ans");
    game.door().DoorExit(Farewell::kNone);
  }
}

}  // namespace

void Game::Dealer() {
  for (;;) {
    door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    door_.DoorCls();
    ShowScreen("dealer.ans");
    StandardPrompt("Choose A Option:", 1);
    switch (ChooseAction(*this, kDealerKeys, DealerAction::kLook)) {
      case DealerAction::kAgain:
        break;
      case DealerAction::kLook:
        ShowScreenPaused("product.ans");
        break;
      case DealerAction::kBuy:
        BuyWeed(*this);
        break;
      case DealerAction::kPinch:
        // Whatever the stash gives, the player is back at the main menu, not at the dealer.
        Pinch(*this);
        return;
      case DealerAction::kLeave:
        return;
    }
  }
}

}  // namespace dankmire
