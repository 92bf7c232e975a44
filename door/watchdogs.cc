// The watchdogs of the input loop's passes: the time watch's answers acted on (the warnings,
// the inactivity exit, the expiry) and the sysop's keys.
#include <string>

#include "door/door.h"
#include "platform/sysop_keys.h"

namespace dankmire {
namespace {

const std::string kRow22Blank(40, ' ');

// The sysop who watches through dankmire-watch has a shell in that terminal already; one here
// would run on whatever terminal the door has, out of their sight.
constexpr std::string_view kNoShellForWatcher =
    "F5: no shell through dankmire-watch; use the shell you watch from.";

}  // namespace

std::int32_t Door::MinutesLeftNow() { return time_.MinutesLeftAt(services_.clock.Now()); }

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
  using End = TimeWatch::Verdict::End;
  const TimeWatch::Verdict due = time_.Check(services_.clock.Now());
  if (due.warn) ShowAtRow22("You only have " + NumberText(*due.warn) + " minutes remaining...");
  switch (due.end) {
    case End::kInactive:
      ShowAtRow22("You have been inactive for too long.");
      ending_ = "inactive for too long";
      DoorExit(Farewell::kNone);
    case End::kExpired:
      DoorNewLines(2);
      DoorPrint("Your time has expired...", LineEnd::kNewLine);
      ending_ = "the caller's time ran out";
      DoorExit(Farewell::kNone);
    case End::kNone:
      break;
  }
}

int Door::DoorPeekKey() { return services_.keyboard.Peek(); }

// SIGTERM is the system's way of pressing F8.
void Door::DoorCheckStop() {
  if (services_.signals.TerminateSeen()) DoorExit(Farewell::kNone);
}

void Door::DoorSysopKey() {
  DoorCheckStop();
  sysop_peek_ = DoorPeekKey();
  if (sysop_peek_ < 0) ActOnSysopKey(sysop_peek_);
}

void Door::ActOnSysopKey(int key) {
  int row = 0;
  int col = 0;
  DoorGetCursor(row, col);
  SoundTone();
  const SysopKey* sysop_key = FindSysopKey(-key);
  if (DoSysopAction(sysop_key ? sysop_key->action : SysopAction::kToneOnly, row, col)) {
    DoorLocate(row, col);
  }
}

// No default: the compiler names an action added to the table without its case here.
bool Door::DoSysopAction(SysopAction action, int row, int col) {
  switch (action) {
    case SysopAction::kKeyHelp:
      DoorStatusBar(StatusBarMode::kKeyHelp);
      return true;
    case SysopAction::kCallerData:
      DoorStatusBar(StatusBarMode::kCallerData);
      return true;
    case SysopAction::kShell:
      return SysopShell(row, col);
    case SysopAction::kReturnCaller:
      ending_ = "ended by the sysop (F8)";
      DoorExit(Farewell::kNone);
    case SysopAction::kTimeUp:
      DoorTimeUp();
      return true;
    case SysopAction::kTimeDown:
      DoorTimeDown();
      return true;
    case SysopAction::kToneOnly:
      return true;
  }
  return true;
}

bool Door::SysopShell(int row, int col) {
  // The caller may be at this terminal: the shell stays shut, and the caller is sent nothing.
  const std::string refusal = services_.keyboard.LastKeyFromWatcher()
                                  ? std::string(kNoShellForWatcher)
                                  : services_.commands.ShellRefusal();
  if (!refusal.empty()) {
    bar_.ShowNote(refusal, row, col, current_colour_);
    return false;
  }
  DoorPrint("Sysop shelling to DOS....  hold on", LineEnd::kNewLine);
  RunCommand("");
  DoorPrint("Sysop returning from Dos...  Howdy!", LineEnd::kNewLine);
  return true;
}

void Door::DoorTimeUp() {
  time_.AddMinutes(TimeWatch::kSysopStepMinutes, services_.clock.Now());
  DoorStatusBar(StatusBarMode::kCallerData);
}

void Door::DoorTimeDown() {
  time_.AddMinutes(-TimeWatch::kSysopStepMinutes, services_.clock.Now());
  DoorStatusBar(StatusBarMode::kCallerData);
}

}  // namespace dankmire
