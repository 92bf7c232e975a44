// Smoking: the amount prompt with its two rebukes, the bong bonus and the random smoke.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "game/game.h"
#include "game/smoke_table.h"

namespace dankmire {
namespace {

// A refused answer: when the answer compares with bound as `order` says (-1 before, +1 after),
// the command interpreter types a rebuke on the local screen.
struct Rebuke {
  const std::string& (GameDoor::*answer)() const;
  int order;
  std::string_view bound;
  std::string_view command;
};

// The empty answer, and one starting with a blank or a minus sign, sort before "0"; X, Y, Z,
// anything above them, and W followed by more sort after "W".
constexpr Rebuke kRebukes[] = {
    {&GameDoor::InputLine, -1, "0", "type neg.ans"},
    {&GameDoor::InputUpper, +1, "W", "type dumbass.ans"},
};

// Byte-wise with a proper prefix first; char_traits<char> compares the bytes as unsigned, so
// bytes above 127 sort after every letter.
int Order(std::string_view answer, std::string_view bound) {
  const int c = answer.compare(bound);
  return (c > 0) - (c < 0);
}

// Far more than any 16-bit Weed holds, so the sum with Weed saturates and never overflows.
constexpr int kMostSmoked = 1'000'000;

// The value of the answer's leading digits: "12x" is 12, an answer with none is 0. A burst of
// typing can leave more than the field's three characters.
int AmountSmoked(std::string_view answer) {
  int amount = 0;
  for (const char c : answer) {
    if (c < '0' || c > '9') break;
    amount = std::min(kMostSmoked, amount * 10 + (c - '0'));
  }
  return amount;
}

// Outcome n of a draw of the table's size; the index stays inside the table whatever Roll is.
template <typename Table>
const auto& Drawn(const Table& table, int roll) {
  const auto n = static_cast<int>(table.size());
  return table[static_cast<std::size_t>(std::clamp(roll, 1, n) - 1)];
}

}  // namespace

void Game::SmokePrompt() {
  door_.DoorCls();
  if (player_.Weed == 0) {
    ShowScreenPaused("nowd.ans");
    return;
  }
  // No colour of its own: it takes the one the main menu's prompt left.
  door_.DoorPrint("Make Sure that you have Enough Weed", LineEnd::kNone);
  StandardPrompt("How Much Weed Do You Wanna Smoke?:", 3);

  if (door_.InputLine() == "0") return;
  for (const Rebuke& r : kRebukes) {
    if (Order((door_.*r.answer)(), r.bound) == r.order) {
      door_.RunCommand(r.command);
      return;
    }
  }
  AddTo(player_.Weed, -AmountSmoked(door_.InputLine()));
  SmokeDraw();
}

void Game::SmokeDraw() {
  if (player_.Disease == "Herpies") {
    HerpesSmokeDraw();
    return;
  }
  for (const BuzzBonus& b : kBuzzBonuses) {
    if (player_.*b.field == b.value) AddTo(player_.Buzz, b.buzz);
  }
  DrawRoll(static_cast<int>(kSmokeOutcomes.size()));
  RunOutcome(Drawn(kSmokeOutcomes, player_.Roll));
}

void Game::HerpesSmokeDraw() {
  DrawRoll(static_cast<int>(kHerpesOutcomes.size()));
  const HerpesOutcome& h = Drawn(kHerpesOutcomes, player_.Roll);
  if (h.herpes_screen) {
    door_.DoorCls();
    door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    door_.DoorCls();
    ShowScreen("herpies.ans");
  }
  RunOutcome(h.outcome);
}

}  // namespace dankmire
