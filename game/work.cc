// The work shift: one hour of the player's job, one of its four outcomes at random.
#include <cstddef>
#include <string_view>

#include "game/game.h"
#include "game/work_table.h"

namespace dankmire {
namespace {

constexpr std::string_view kNoHoursLeft = "YOU DON'T HAVE ANYMORE HOURS TO WORK LEFT!!!!";

}  // namespace

void Game::WorkShift() {
  // Hours go down one a shift, so 0 is the only count that means none are left.
  if (player_.WorkHours == 0) {
    door_.DoorCls();
    door_.DoorColor(Colour::kRed, Colour::kBlack, Blink::kOff);
    door_.DoorBeep();
    door_.DoorPrint(kNoHoursLeft, LineEnd::kNone);
    door_.DoorPause(23);
    return;
  }
  const Job& job = JobOutcomesFor(player_.JobName);
  if (job.reseed) {
    DrawRoll(4);
  } else {
    DrawRollNoReseed(4);
  }
  const int roll = player_.Roll;
  const std::size_t pick = roll >= 2 && roll <= 4 ? static_cast<std::size_t>(roll - 1) : 0;
  RunOutcome(job.outcomes[pick]);
}

}  // namespace dankmire
