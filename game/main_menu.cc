// The hub every action returns to, its two winning endings, quitting and the stats screen.
#include <string>

#include "game/game.h"
#include "game/place_kit.h"

namespace dankmire {
namespace {

using Place = void (Game::*)();

// The main menu's keys in the order the answer is compared; an unlisted key smokes, and the
// empty answer goes nowhere.
constexpr KeyAction<Place> kMainMenuKeys[] = {
    {"G", &Game::SmokePrompt},   {"V", &Game::Dealer},
    {"S", &Game::StoreMenu},     {"Q", &Game::QuitGame},
    {"Y", &Game::StatsScreen},   {"W", &Game::WorkShift},
    {"O", &Game::OtherMenu},     {"H", &Game::Hospital},
    {"J", &Game::JumpMenu},      {"", nullptr},
    {"D", &Game::DoctorHandOff}, {"C", &Game::CondomShop},
};

}  // namespace

void Game::MainMenu() {
  for (;;) {
    door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    door_.DoorCls();
    ShowScreen("dmmain.ans");
    if (player_.Buzz >= 100) {
      ShowScreenPaused("youwin.ans");
      door_.DoorExit(Farewell::kNone);
    }
    if (player_.PimpScore > 68) {
      ShowScreenPaused("bestpimp.ans");
      door_.DoorExit(Farewell::kNone);
    }
    StandardPrompt("Choose A Option:", 1);

    const Place place = ChooseAction(*this, kMainMenuKeys, Place{&Game::SmokePrompt});
    if (place != nullptr) (this->*place)();
  }
}

void Game::QuitGame() {
  ShowScreenPaused("l8r.ans");
  door_.DoorExit(Farewell::kNone);
}

void Game::StatsScreen() {
  door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
  door_.DoorCls();
  ShowScreen("stats.ans");
  const PlayerState& p = player_;
  // In the order they are printed; no colour in between, so the values take the screen's.
  const struct {
    int row;
    int col;
    std::string value;
  } values[] = {
      {8, 6, p.PlayerName},
      {9, 6, ShownNumber(p.Weed)},
      {10, 7, ShownNumber(p.Money)},
      {11, 13, p.Accessory},
      {12, 7, ShownNumber(p.PimpScore)},
      {13, 5, p.Disease},
      {14, 9, ShownNumber(p.HighCount)},
      {15, 9, ShownNumber(p.Condoms)},
      {8, 27, ShownNumber(p.ExtraStat1)},
      {9, 31, ShownNumber(p.ExtraStat2)},
      {10, 34, ShownNumber(p.Bank)},
      {11, 26, p.Bong},
      {12, 25, ShownNumber(p.Buzz)},
      {13, 24, p.JobName},
      {14, 43, ShownNumber(p.Pay)},
      {15, 39, ShownNumber(p.WorkHours)},
      {16, 32, ShownNumber(p.ExtraStat3)},
  };
  for (const auto& v : values) door_.DoorPrintAt(v.row, v.col, v.value);
  door_.DoorPause(23);
}

}  // namespace dankmire
