// The door layer: the Door, which keeps the record of the call and runs everything a BBS door
// does. The game sees it only as a GameDoor (door/game_door.h); main builds it over the real
// services, and the tests over the fakes. Implemented over the door's sources, one part each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/call_record.h"
#include "door/door_flags.h"
#include "door/drop_files.h"
#include "door/game_door.h"
#include "door/line_editor.h"
#include "door/status_bar.h"
#include "door/time_watch.h"
#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/serial_port.h"
#include "platform/signals.h"
#include "platform/speaker.h"
#include "platform/sysop_keys.h"
#include "platform/sysop_report.h"
#include "platform/text_number.h"
#include "platform/waiter.h"

namespace dankmire {

// The services the door stands on. Only main builds the real ones.
struct DoorServices {
  SerialPort& line;
  Console& console;
  Keyboard& keyboard;
  Clock& clock;
  Waiter& waiter;
  Speaker& speaker;
  CommandRunner& commands;
  Files& files;
  Signals& signals;
  // Where the door tells the sysop what is for no screen: why a start failed, and where.
  SysopReport& report;
};

// Text from a file made safe for a log or stderr: control bytes (C1 included) as \xNN, never
// raw.
std::string EscapedText(std::string_view text);

// Why a start-up file that is there could not be read: the file and the system's reason.
std::string ReadFailure(std::string_view file_name, std::string_view reason);

// One line of DANKMIRE.LOG: when, which node, who, and how the call ended or why it could
// not start.
std::string CallLogLine(std::string_view time, int node, std::string_view caller,
                        std::string_view how);

class Door final : public GameDoor {
 public:
  Door(DoorServices services, std::string command_tail);

  // What the door knows of the call, for main's call log and the watchers' status line.
  const CallRecord& call() const { return call_; }
  const DoorSettings& settings() const { return settings_; }
  const TimeWatch& time_watch() const { return time_; }
  // The colour sequences last set, which a redraw puts back on both screens.
  const std::string& CurrentColour() const { return current_colour_; }
  // How the call ended, or why it could not start; empty while it runs.
  const std::string& Ending() const { return ending_; }
  // The caller's minutes left as of now, whether or not a check has run since the last minute.
  std::int32_t MinutesLeftNow();

  // The test kit's way into the middle of a call, as DoorInit leaves it but without its bytes:
  // the record, the settings, the line end, and the time watch counting from start_time. The
  // program always starts with DoorInit.
  void ResumeCall(const CallRecord& call, std::int32_t start_time,
                  const DoorSettings& settings = {});

  // The call-data readers, each given the call as read so far. ReadNodeRecord reads record
  // call.NodeNumber of the node record file and ends the call when that file cannot be read.
  NodeRecordRead ReadNodeRecord(std::string_view file_name, const CallRecord& call);
  // Each reads DropPath + "\" + call.DropFileName; nullopt when that file cannot be opened.
  // DOOR.SYS and DOOR32.SYS also tell the line which descriptor the BBS handed over, if any.
  std::optional<CallRecord> ReadDoorSys(std::string_view drop_path, const CallRecord& call);
  std::optional<CallRecord> ReadDorinfo(std::string_view drop_path, const CallRecord& call);
  std::optional<CallRecord> ReadTribbsSys(std::string_view drop_path, const CallRecord& call);
  std::optional<CallRecord> ReadDoor32Sys(std::string_view drop_path, const CallRecord& call);

  // What the game sees.
  void DoorInit(const DoorSettings& settings) override;
  void NoteUnreadable(std::string_view file_name, const Status& why) override;
  void DoorPrint(std::string_view text, LineEnd line_end) override;
  void DoorPrintAt(int row, int col, std::string_view text) override;
  void DoorColor(Colour fg, Colour bg, Blink blink) override;
  void DoorCls() override;
  void DoorBeep() override;
  void DoorInput(const PromptLayout& layout) override;
  void DoorPause(int row) override;
  const std::string& InputLine() const override { return input_line_; }
  const std::string& InputUpper() const override { return input_upper_; }
  void DoorCheckStop() override;
  int FileExists(std::string_view name) override;
  void RunCommand(std::string_view command_line) override;

  // The door's own steps, which the tests drive one at a time.
  void DoorLocate(int row, int col);
  void DoorGetCursor(int& row, int& col) const;
  void DoorStatusBar(StatusBarMode mode);
  void DoorWait(int seconds);
  void DoorReadLine(AutoEnter auto_enter, int max_len, MaskInput mask_input);
  void DoorCheckTime();
  void DoorBreakGuard(BreakKeys keys);

 private:
  void CloseCall(Farewell show_farewell) override;
  void ConsoleWrite(std::string_view bytes);
  void ConsoleLocate(int row, int col);
  // The colour last set, sent to both screens again after a redraw.
  void RestoreColour();
  // The tone of a sysop key and of DoorBeep on the local speaker.
  void SoundTone();
  void DoorNewLines(int n);
  // How hard a carrier check looks: at the line itself (once a pass of the input loop, after a
  // sleep), or only at what is known already (between the writes of one screen, where the
  // bytes still wait in the line's buffer and a write that fails says so itself).
  enum class Look { kAtLine, kKnown };
  void DoorCheckCarrier(Look look = Look::kAtLine);
  [[noreturn]] void DoorCarrierLost();
  // True when the caller is gone: the line says so, or a SIGHUP came.
  bool CarrierGone(Look look = Look::kAtLine);
  // Waits, within the line's own bound, until it has asked the caller's terminal what it needs
  // to before the first screen; a hang-up or an ending signal stops the wait.
  void WaitUntilLineReady();
  // Hands pending output to the system: before every wait.
  void FlushOutput();

  // What the caller has sent in one pass of the line editor, with the bytes it drops gone.
  std::string ReceivedChunk();
  // A step's echo on both screens, in its order.
  void ShowEcho(const LineEditor::Step& step);

  // The watchdogs of the input loop: the time watch's answers and the sysop's keys.
  void DoorSysopKey();
  int DoorPeekKey();
  // What a sysop key does, given its (negative) DoorPeekKey value: the tone, then the key's
  // action from the sysop keys' table (platform/sysop_keys.h).
  void ActOnSysopKey(int key);
  // One action, the cursor at row, col before it; false when the action has put the cursor
  // back itself.
  bool DoSysopAction(SysopAction action, int row, int col);
  // F5's shell, or the sysop told on the bar why there is none.
  bool SysopShell(int row, int col);
  void DoorTimeUp();
  void DoorTimeDown();
  // Draws the prompt of a remembered row and column back after a message at row 22.
  void ShowAtRow22(std::string_view message);
  // The caller's data as the status bar shows it.
  BarFigures Figures() const;

  // The record of a node call, or the call ends with the reason it cannot start.
  CallRecord ReadCallData(std::string_view node_record_file);
  // The port, the line end, the clock and the first screens of a call whose record is read.
  void StartCall();
  void DoorOpenPort();
  void DoorReleaseFossil();
  // Shows a start-up failure locally, waits 3 s or a key, ends the call. Stderr (where it is
  // a place of its own) and the ending also get where the door looked (by default the node and
  // the game directory) and how to fix it.
  [[noreturn]] void FailStart(std::string_view message, bool beep, std::string_view where = {},
                              std::string_view fix = {});

  DoorServices services_;
  std::string command_tail_;
  CallRecord call_;
  DoorSettings settings_;
  TimeWatch time_;
  StatusBar bar_{services_.console};
  std::string print_;  // DoorPrint's line and its end
  // Output: what ends a printed line ("" until the call starts) and the colour last set.
  std::string line_end_;
  std::string current_colour_;
  // The last answer.
  std::string input_line_;
  std::string input_upper_;
  // What the last DoorSysopKey saw waiting; a key polled after it saw none arrived in between.
  int sysop_peek_ = 0;
  std::string start_problem_;
  std::string start_problem_file_;  // the file start_problem_ is about, and why
  Status start_problem_error_;
  std::string ending_;
};

}  // namespace dankmire
