// The sysop's keys, one row each: what the key does, whether dankmire-watch may send it, where
// the status bar names it and what the watcher's usage calls it. The door acts on the action,
// the status bar draws the labels, both ends of the watch socket let through only the keys
// marked for watchers, and the watcher's usage lists those; a key added here is known to all.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace dankmire {

// What a sysop key does in the door; every key, listed or not, first sounds the tone.
enum class SysopAction {
  kKeyHelp,       // the status bar shows the sysop keys' help (the F1 bar)
  kCallerData,    // the status bar shows the caller's data
  kShell,         // a shell for the sysop at the local terminal, the caller told
  kReturnCaller,  // the call ends and the caller goes back to the BBS
  kTimeUp,        // the caller's time, plus a step
  kTimeDown,      // the caller's time, less a step
  kToneOnly,      // nothing beyond the tone
};

// Which of the status bar's two faces names a key.
enum class KeyBar { kNone, kKeyHelp, kCallerData };

struct SysopKey {
  int scan;
  SysopAction action;
  bool from_watcher;  // whether dankmire-watch may send it
  // The label on the bar, with the blanks up to the next label, and where it starts. Labels
  // that meet on a row are drawn as one piece.
  KeyBar bar;
  int row;
  int col;
  std::string_view label;
  std::string_view name;  // as the watcher's usage lists it
};

// In the order the watcher's usage lists them.
inline constexpr std::array<SysopKey, 7> kSysopKeys = {{
    {scan::kF1, SysopAction::kKeyHelp, true, KeyBar::kCallerData, 24, 69, "F1=Help", "F1"},
    {scan::kF2, SysopAction::kCallerData, true, KeyBar::kKeyHelp, 24, 2, "F2=User Information   ",
     "F2"},
    // A watcher's F5 opens no shell: the door tells that watcher why instead.
    {scan::kF5, SysopAction::kShell, true, KeyBar::kKeyHelp, 25, 2, "F5=DOS Shell      ", "F5"},
    {scan::kF8, SysopAction::kReturnCaller, true, KeyBar::kKeyHelp, 25, 20,
     "F8=Return Caller To BBS      ", "F8"},
    {scan::kPgUp, SysopAction::kTimeUp, true, KeyBar::kKeyHelp, 25, 64, "PgUp=Time + ", "PgUp"},
    {scan::kPgDn, SysopAction::kTimeDown, true, KeyBar::kKeyHelp, 24, 64, "PgDn=Time -", "PgDn"},
    // Named on the bar, but chat is not built: the key sounds the tone and no more.
    {scan::kF10, SysopAction::kToneOnly, false, KeyBar::kKeyHelp, 25, 49, "F10=Chat       ", "F10"},
}};

// The row of a scan code; nullptr for a key that is not a sysop key.
const SysopKey* FindSysopKey(int scan);
// Whether a watcher may send the key with this scan code.
bool WatcherMaySend(int scan);
// The names of the keys a watcher may send, in the table's order, a blank between.
std::string WatcherKeyNames();

}  // namespace dankmire
