// The caller's time limit, the inactivity exit and the sysop's keys, all run from the input
// loop's passes.
#include <cmath>
#include <string>

#include "door/door.h"

namespace dankmire {
namespace {

const std::string kRow22Blank(40, ' ');
constexpr double kPastTheTurn = 0.001;
// Each minute from this many left down is warned of as it begins.
constexpr int kWarningMinutes = 5;

// The sysop who watches through dankmire-watch has a shell in that terminal already; one here
// would run on whatever terminal the door has, out of their sight.
constexpr std::string_view kNoShellForWatcher =
    "F5: no shell through dankmire-watch; use the shell you watch from.";

}  // namespace

double Door::ElapsedForTimeWatch() {
  // A small negative elapsed time is the rounded StartTime in the call's first half second.
  return std::max(0.0, SecondsSince(state_.StartTime));
}

void Door::AccountTime() {
  time_counted_ = true;
  state_.MinutesUsed = static_cast<std::int32_t>(std::floor(ElapsedForTimeWatch() / 60.0));
  state_.MinutesLeft = state_.TimeAllowed - state_.MinutesUsed;
}

std::int32_t Door::MinutesLeftNow() {
  if (!time_counted_) return state_.MinutesLeft;
  return state_.TimeAllowed - static_cast<std::int32_t>(std::floor(ElapsedForTimeWatch() / 60.0));
}

double Door::SecondsUntilTimeWatch() {
  // Every check of DoorCheckTime acts on the minutes used alone, so the next one that can do
  // anything is at a minute's turn: the first with at most kWarningMinutes left (each one after
  // it warns, the last expires), or the one that makes 5 minutes without a key.
  const long used = state_.MinutesUsed;
  long due = std::max(used + 1, static_cast<long>(state_.TimeAllowed) - kWarningMinutes);
  const long inactive = static_cast<long>(state_.TimeAllowed) - state_.WaitStartLeft + 5;
  if (inactive > used) due = std::min(due, inactive);
  // A millisecond past the turn, so the check that wakes there sees the new minute.
  // Minute `due` turns at due * 60 s by the time of day, also while that is set back before
  // the call's start.
  const double until = static_cast<double>(due) * 60.0 - SecondsSince(state_.StartTime);
  return std::max(0.0, until + kPastTheTurn);
}

// A message over the prompt row for two seconds, then erased, the cursor back where it was.
void Door::ShowAtRow22(std::string_view message) {
  int row = 0;
  int col = 0;
  DoorGetCursor(row, col);
  DoorLocate(22, 1);
  DoorPrint(message, LineEnd::kNone);
  DoorWait(2);
  DoorPrintAt(22, 1, kRow22Blank);
  DoorLocate(row, col);
}

void Door::DoorCheckTime() {
  AccountTime();
  if (state_.MinutesLeft <= kWarningMinutes && state_.MinutesLeft != state_.LastWarnLeft) {
    ShowAtRow22("You only have " + NumberText(state_.MinutesLeft) + " minutes remaining...");
  }
  if (state_.WaitStartLeft - state_.MinutesLeft == 5) {
    ShowAtRow22("You have been inactive for too long.");
    ending_ = "inactive for too long";
    DoorExit(Farewell::kNone);
  }
  state_.LastWarnLeft = state_.MinutesLeft;
  if (state_.MinutesLeft > 0) return;
  DoorNewLines(2);
  DoorPrint("Your time has expired...", LineEnd::kNewLine);
  ending_ = "the caller's time ran out";
  DoorExit(Farewell::kNone);
}

int Door::DoorPeekKey() { return services_.keyboard.Peek(); }

void Door::DoorSysopKey() {
  // SIGTERM is the system's way of pressing F8.
  if (services_.signals.TerminateSeen()) DoorExit(Farewell::kNone);
  sysop_peek_ = DoorPeekKey();
  if (sysop_peek_ < 0) ActOnSysopKey(sysop_peek_);
}

void Door::ActOnSysopKey(int key) {
  int row = 0;
  int col = 0;
  DoorGetCursor(row, col);
  SoundTone();
  if (-key == scan::kF5) {
    // The caller may be at this terminal: the shell stays shut, and the caller is sent nothing.
    const std::string refusal = services_.keyboard.LastKeyFromWatcher()
                                    ? std::string(kNoShellForWatcher)
                                    : services_.commands.ShellRefusal();
    if (!refusal.empty()) {
      bar_.ShowNote(refusal, row, col, state_.CurrentColour);
      return;
    }
  }
  switch (-key) {
    case scan::kF8:
      ending_ = "ended by the sysop (F8)";
      DoorExit(Farewell::kNone);
    case scan::kF2:
      DoorStatusBar(StatusBarMode::kCallerData);
      break;
    case scan::kF1:
      DoorStatusBar(StatusBarMode::kKeyHelp);
      break;
    case scan::kPgUp:
      DoorTimeUp();
      break;
    case scan::kPgDn:
      DoorTimeDown();
      break;
    case scan::kF5:
      DoorPrint("Sysop shelling to DOS....  hold on", LineEnd::kNewLine);
      RunCommand("");
      DoorPrint("Sysop returning from Dos...  Howdy!", LineEnd::kNewLine);
      break;
    default:
      break;  // the tone only, F10 included
  }
  DoorLocate(row, col);
}

void Door::DoorTimeUp() {
  AddTo(state_.TimeAllowed, 5);
  AccountTime();
  state_.WaitStartLeft = state_.MinutesLeft;
  DoorStatusBar(StatusBarMode::kCallerData);
}

void Door::DoorTimeDown() {
  AddTo(state_.TimeAllowed, -5);
  AccountTime();
  state_.WaitStartLeft = state_.MinutesLeft;
  DoorStatusBar(StatusBarMode::kCallerData);
}

}  // namespace dankmire
