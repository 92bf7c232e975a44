// The hospital and the jump: two menus whose one action is still to come with a later module,
// so they only say so.
#include <string_view>

#include "game/game.h"
#include "game/place_kit.h"

namespace dankmire {
namespace {

enum class AnnouncedAction { kNotice, kLeave, kAgain };

// In both menus any other answer gets the notice.
constexpr KeyAction<AnnouncedAction> kHospitalKeys[] = {
    {"C", AnnouncedAction::kNotice},
    {"Q", AnnouncedAction::kLeave},
    {"", AnnouncedAction::kAgain},
};
constexpr KeyAction<AnnouncedAction> kJumpKeys[] = {
    {"", AnnouncedAction::kAgain},
    {"J", AnnouncedAction::kNotice},
    {"Q", AnnouncedAction::kLeave},
};

// No colour of their own: they show in the prompt's white on blue.
constexpr Outcome kHospitalNotice = {
    .screen = ScreenSteps::kClearOnly,
    .texts = {{{"This option will be added when the jump IGM is completed."}}},
};
constexpr Outcome kJumpNotice = {
    .screen = ScreenSteps::kClearOnly,
    .texts = {{{"This will be coming soon in a IGM"}}},
};

}  // namespace

void Game::Hospital() {
  for (;;) {
    door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    door_.DoorCls();
    ShowScreen("hospital.ans");
    StandardPrompt("Choose A Option:", 1);
    switch (ChooseAction(*this, kHospitalKeys, AnnouncedAction::kNotice)) {
      case AnnouncedAction::kNotice:
        RunOutcome(kHospitalNotice);
        break;
      case AnnouncedAction::kLeave:
        return;
      case AnnouncedAction::kAgain:
        break;
    }
  }
}

void Game::JumpMenu() {
  for (;;) {
    door_.DoorCls();
    door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    door_.DoorCls();
    ShowScreen("jump.ans");
    StandardPrompt("Choose A Option:", 1);
    switch (ChooseAction(*this, kJumpKeys, AnnouncedAction::kNotice)) {
      case AnnouncedAction::kNotice:
        RunOutcome(kJumpNotice);
        break;
      case AnnouncedAction::kLeave:
        return;
      case AnnouncedAction::kAgain:
        break;
    }
  }
}

}  // namespace dankmire
