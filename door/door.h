// The door layer: the record of the call and every Door operation the game uses. The door
// talks to the caller through the serial kit and mirrors everything on the local console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door_flags.h"
#include "door/line_editor.h"
#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/serial_port.h"
#include "platform/signals.h"
#include "platform/speaker.h"
#include "platform/text_number.h"
#include "platform/waiter.h"

namespace dankmire {

// What the door knows about the current call. All zero or empty at program start.
struct DoorState {
  std::int16_t NodeNumber = 0;
  std::int16_t ComPort = 0;  // 0: no port, output stays local
  std::int32_t PortSpeed = 0;
  std::int16_t FlowClass = 0;
  std::int16_t DataBits = 0;
  std::int16_t ParityCode = 0;
  std::int16_t StopBits = 0;
  std::int16_t UseFossil = 0;
  std::int16_t IrqOverride = 0;
  std::string DropFileName;
  std::string UserName;
  std::int16_t SecurityLevel = 0;
  std::int16_t TimeAllowed = 0;
  std::int32_t CallerBaud = 0;
  std::int16_t AnsiEnabled = 0;
  std::string LineEnd;
  std::string CurrentColour;
  std::int32_t StartTime = 0;
  std::int32_t MinutesUsed = 0;
  std::int32_t MinutesLeft = 0;
  std::int32_t WaitStartLeft = 0;
  std::int32_t LastWarnLeft = 0;
  std::string InputLine;
  std::string InputUpper;

  // Set by the game before DoorInit.
  std::string ProgramTitle;
  std::string BBSName;
  std::string LocalUserName;
  std::string NodeRecordFile;
};

// Thrown by DoorExit once the call is over. Only main (and the tests' call runner) catch it;
// unwinding restores the terminals on the way.
class CallEnded {};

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
};

// Leading and trailing blanks removed, a to z upper-cased.
std::string TrimUpper(std::string_view text);
// The decimal value prefix of text after leading blanks, rounded to an integer; 0 when there
// are no digits. Saturates far outside the 32-bit range instead of overflowing.
std::int64_t ReadNumber(std::string_view text);
// T(x): the decimal text of x without blanks.
std::string NumberText(long value);
// The node number a command-line tail gives: its first two characters once leading blanks are
// removed; 0 (local mode) when they are not a number.
std::int16_t NodeNumberFromTail(std::string_view tail);

// Text from a file made safe for a log or stderr: control bytes (C1 included) as \xNN, never
// raw.
std::string EscapedText(std::string_view text);

// Why a start-up file that is there could not be read: the file and the system's reason.
std::string ReadFailure(std::string_view file_name, std::string_view reason);

// One line of DANKMIRE.LOG: when, which node, who, and how the call ended or why it could
// not start.
std::string CallLogLine(std::string_view time, int node, std::string_view caller,
                        std::string_view how);

class Door {
 public:
  Door(DoorServices services, std::string command_tail);

  DoorState& state() { return state_; }
  const DoorState& state() const { return state_; }

  // Call data and drop files.
  void ReadNodeNumber();
  void SetLocalDefaults();
  // Reads record NodeNumber of the node record file and gives DropPath.
  std::string ReadNodeRecord(std::string_view file_name);
  // Each reads DropPath + "\" + DropFileName; false when that file cannot be opened.
  bool ReadDoorSys(std::string_view drop_path);
  bool ReadDorinfo(std::string_view drop_path);
  bool ReadTribbsSys(std::string_view drop_path);
  // Also tells the line which descriptor the BBS handed over, if any.
  bool ReadDoor32Sys(std::string_view drop_path);

  // Dual output, status bar and carrier watch.
  void DoorPrint(std::string_view text, LineEnd line_end);
  void DoorPrintAt(int row, int col, std::string_view text);
  void DoorLocate(int row, int col);
  void DoorColor(Colour fg, Colour bg, Blink blink);
  void DoorCls();
  void DoorBeep();
  void DoorNewLines(int n);
  void DoorGetCursor(int& row, int& col) const;
  void DoorStatusBar(StatusBarMode mode);
  void DoorCheckCarrier();
  [[noreturn]] void DoorCarrierLost();
  void DoorWait(int seconds);

  // Keyboard and remote input.
  void DoorReadLine(AutoEnter auto_enter, int max_len, MaskInput mask_input);
  void DoorInput(int field_width, AutoEnter auto_enter, Colour field_fg, Colour field_bg,
                 Blink prompt_blink, std::string_view prompt, Colour prompt_fg, Colour prompt_bg,
                 int row, int column, MaskInput mask_input);
  void DoorPause(int row);

  // Time watch and sysop keys.
  void DoorCheckTime();
  void DoorSysopKey();
  void DoorTimeUp();
  void DoorTimeDown();
  int DoorPeekKey();
  // The caller's minutes left as of now, whether or not a check has run since the last minute.
  std::int32_t MinutesLeftNow();

  // Start-up and shutdown.
  void DoorInit(std::string_view node_record_file);
  // A start-up file that is there but could not be read; a node call then fails with the
  // cause instead of a missing-file message, a local call says so on stderr and goes on.
  void NoteUnreadable(std::string_view file_name, const Status& why);
  // How the call ended, or why it could not start; empty while it runs.
  const std::string& Ending() const { return ending_; }
  [[noreturn]] void DoorExit(Farewell show_farewell);
  void DoorOpenPort();
  void DoorReleaseFossil();
  int FileExists(std::string_view name);
  void DoorBreakGuard(BreakKeys keys);

  // The command interpreter, with everything sent so far handed to the system first.
  void RunCommand(std::string_view command_line);

  DoorServices& services() { return services_; }

 private:
  void ConsoleWrite(std::string_view bytes);
  void ConsoleLocate(int row, int col);
  // What the caller has sent in one pass of the line editor, with the bytes it drops gone.
  std::string ReceivedChunk();
  // A step's echo on both screens, in its order.
  void ShowEcho(const LineEditor::Step& step);
  // Hands pending output to the system: before every wait.
  void FlushOutput();
  // Seconds since StartTime by the time-of-day clock, never below 0.
  double ElapsedForTimeWatch();
  // Minutes since StartTime, across midnight, never below 0.
  void AccountTime();
  // Seconds until the time watch next has something to do (a warning, the inactivity exit or
  // the expiry); 0 when that is already due.
  double SecondsUntilTimeWatch();
  // Seconds from start to now by the time-of-day clock, across midnight.
  double SecondsSince(double start);
  // True when the caller is gone: the line says so, or a SIGHUP came.
  bool CarrierGone();
  // Shows a start-up failure locally, waits 3 s or a key, ends the call. Stderr (where it is
  // a place of its own) and the ending also get where the door looked (by default the node and
  // the game directory) and how to fix it.
  [[noreturn]] void FailStart(std::string_view message, bool beep, std::string_view where = {},
                              std::string_view fix = {});
  // Draws the prompt of a remembered row and column back after a message at row 22.
  void ShowAtRow22(std::string_view message);
  // What a sysop key does, given its (negative) DoorPeekKey value.
  void ActOnSysopKey(int key);
  // A line for the sysop on the status bar's last row, local only; the cursor back at row, col.
  void ShowSysopNote(std::string_view note, int row, int col);

  DoorServices services_;
  std::string command_tail_;
  DoorState state_;
  // What the last DoorSysopKey saw waiting; a key polled after it saw none arrived in between.
  int sysop_peek_ = 0;
  // The time watch has counted the minutes at least once.
  bool time_counted_ = false;
  std::string start_problem_;
  std::string start_problem_file_;  // the file start_problem_ is about, and why
  Status start_problem_error_;
  std::string ending_;
};

}  // namespace dankmire
