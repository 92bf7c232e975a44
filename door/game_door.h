// The door as the game sees it: output to both screens, the prompts and their answer, the end
// of the call, and the two services a place asks of the door (a file looked for, the command
// interpreter). The Door implements it (door/door.h); the game holds nothing else of the door,
// and tests/door/layering_test.cc keeps it so.
#pragma once

#include <string>
#include <string_view>

#include "door/door_flags.h"
#include "platform/result.h"

namespace dankmire {

// What the game hands the door before the call starts: its title for the status bar, and the
// first three lines of BBSDOOR.CFG.
struct DoorSettings {
  std::string ProgramTitle{};
  std::string BBSName{};         // where the farewell sends the caller back to
  std::string LocalUserName{};   // the caller of a game without a node number
  std::string NodeRecordFile{};  // where each node's record says where its drop file is
};

// Thrown by DoorExit once the call is over. Only main (and the tests' call runner) catch it;
// unwinding restores the terminals on the way.
class CallEnded {};

// Where a prompt stands and how it looks, in the order DoorInput has always taken them: the
// answer's field, then the prompt's text left of it.
struct PromptLayout {
  int field_width = 0;
  AutoEnter auto_enter = AutoEnter::kOff;
  Colour field_fg = Colour::kLightGrey;
  Colour field_bg = Colour::kBlack;
  Blink prompt_blink = Blink::kOff;
  std::string_view prompt;
  Colour prompt_fg = Colour::kLightGrey;
  Colour prompt_bg = Colour::kBlack;
  int row = 1;
  int column = 1;
  MaskInput mask_input = MaskInput::kOff;
};

class GameDoor {
 public:
  virtual ~GameDoor() = default;

  // Start-up: the settings first, then the call data, the port and the first screens; a call
  // that cannot start ends here (CallEnded).
  virtual void DoorInit(const DoorSettings& settings) = 0;
  // A start-up file that is there but could not be read; a node call then fails with the
  // cause instead of a missing-file message, a local call says so in the sysop's report and goes
  // on.
  virtual void NoteUnreadable(std::string_view file_name, const Status& why) = 0;

  // Both screens, the local one first.
  virtual void DoorPrint(std::string_view text, LineEnd line_end) = 0;
  virtual void DoorPrintAt(int row, int col, std::string_view text) = 0;
  virtual void DoorColor(Colour fg, Colour bg, Blink blink) = 0;
  virtual void DoorCls() = 0;
  virtual void DoorBeep() = 0;

  // The prompts; the answer stands in InputLine (as typed) and InputUpper (upper-cased) until
  // the next one.
  virtual void DoorInput(const PromptLayout& layout) = 0;
  virtual void DoorPause(int row) = 0;
  virtual const std::string& InputLine() const = 0;
  virtual const std::string& InputUpper() const = 0;

  // The end of the call: unwinds to main (CallEnded), never returns.
  [[noreturn]] void DoorExit(Farewell show_farewell);
  // Ends the call as the sysop's F8 does when the system has asked it to end (SIGTERM): for
  // long output with no wait in it, where the door would otherwise look.
  virtual void DoorCheckStop() = 0;

  // -1 when a file matches the DOS name (wildcards allowed), 0 when none does.
  virtual int FileExists(std::string_view name) = 0;
  // The command interpreter, with everything sent so far handed to the system first.
  virtual void RunCommand(std::string_view command_line) = 0;

 protected:
  // Everything DoorExit does before the call unwinds: the farewell, the port, the guards.
  virtual void CloseCall(Farewell show_farewell) = 0;
};

// Not virtual, so that every caller, the game's [[noreturn]] places included, knows it ends.
inline void GameDoor::DoorExit(Farewell show_farewell) {
  CloseCall(show_farewell);
  throw CallEnded{};
}

}  // namespace dankmire
