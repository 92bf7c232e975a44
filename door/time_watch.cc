// The caller's time limit, the inactivity exit and the sysop's keys, all run from the input
// loop's passes.
#include <cmath>
#include <limits>
#include <string>

#include "door/door.h"

namespace dankmire {
namespace {

std::int16_t AddMinutes(std::int16_t allowed, int delta) {
  const int sum = allowed + delta;
  if (sum > std::numeric_limits<std::int16_t>::max()) return std::numeric_limits<std::int16_t>::max();
  if (sum < std::numeric_limits<std::int16_t>::min()) return std::numeric_limits<std::int16_t>::min();
  return static_cast<std::int16_t>(sum);
}

const std::string kRow22Blank(40, ' ');

// The sysop who watches through dankmire-watch has a shell in that terminal already; one here
// would run on whatever terminal the door has, out of their sight. The note fills row 25 short
// of its last column, where a write would scroll the screen.
std::string NoShellForWatcher() {
  std::string note = " F5: no shell through dankmire-watch; use the shell you watch from.";
  note.resize(79, ' ');
  return "\x1b[25;1H\x1b[0;1;37;41m" + note + "\x1b[0m";
}

}  // namespace

void Door::AccountTime() {
  // A small negative elapsed time is the rounded StartTime in the call's first half second.
  const double elapsed = std::max(0.0, SecondsSince(state_.StartTime));
  state_.MinutesUsed = static_cast<std::int32_t>(std::floor(elapsed / 60.0));
  state_.MinutesLeft = state_.TimeAllowed - state_.MinutesUsed;
}

// A message over the prompt row for two seconds, then erased, the cursor back where it was.
void Door::ShowAtRow22(std::string_view message) {
  int row = 0;
  int col = 0;
  DoorGetCursor(row, col);
  DoorLocate(22, 1);
  DoorPrint(message, 0);
  DoorWait(2);
  DoorPrintAt(22, 1, kRow22Blank);
  DoorLocate(row, col);
}

void Door::DoorCheckTime() {
  AccountTime();
  if (state_.MinutesLeft <= 5 && state_.MinutesLeft != state_.LastWarnLeft) {
    ShowAtRow22("You only have " + NumberText(state_.MinutesLeft) + " minutes remaining...");
  }
  if (state_.WaitStartLeft - state_.MinutesLeft == 5) {
    ShowAtRow22("You have been inactive for too long.");
    DoorExit(0);
  }
  state_.LastWarnLeft = state_.MinutesLeft;
  if (state_.MinutesLeft > 0) return;
  DoorNewLines(2);
  DoorPrint("Your time has expired...", 1);
  DoorExit(0);
}

int Door::DoorPeekKey() { return services_.keyboard.Peek(); }

void Door::DoorSysopKey() {
  // SIGTERM is the system's way of pressing F8.
  if (services_.signals.TerminateSeen()) DoorExit(0);
  sysop_peek_ = DoorPeekKey();
  if (sysop_peek_ < 0) ActOnSysopKey(sysop_peek_);
}

void Door::ActOnSysopKey(int key) {
  int row = 0;
  int col = 0;
  DoorGetCursor(row, col);
  services_.speaker.Tone(2000, 0.5 / 18.2);
  if (-key == scan::kF5 && services_.keyboard.LastKeyFromWatcher()) {
    // On the sysop's screen only, over the status bar, until the bar is drawn again.
    ConsoleWrite(NoShellForWatcher());
    ConsoleWrite(state_.CurrentColour);
    ConsoleLocate(row, col);
    return;
  }
  switch (-key) {
    case scan::kF8:
      DoorExit(0);
    case scan::kF2:
      DoorStatusBar(2);
      break;
    case scan::kF1:
      DoorStatusBar(1);
      break;
    case scan::kPgUp:
      DoorTimeUp();
      break;
    case scan::kPgDn:
      DoorTimeDown();
      break;
    case scan::kF5:
      DoorPrint("Sysop shelling to DOS....  hold on", 1);
      RunCommand("");
      DoorPrint("Sysop returning from Dos...  Howdy!", 1);
      break;
    default:
      break;  // the tone only, F10 included
  }
  DoorLocate(row, col);
}

void Door::DoorTimeUp() {
  state_.TimeAllowed = AddMinutes(state_.TimeAllowed, 5);
  AccountTime();
  state_.WaitStartLeft = state_.MinutesLeft;
  DoorStatusBar(2);
}

void Door::DoorTimeDown() {
  state_.TimeAllowed = AddMinutes(state_.TimeAllowed, -5);
  AccountTime();
  state_.WaitStartLeft = state_.MinutesLeft;
  DoorStatusBar(2);
}

}  // namespace dankmire
