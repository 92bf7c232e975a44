// Start of the call (node, drop file, port, clean screens) and its end, which unwinds to main.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "door/door.h"
#include "door/node_record.h"

namespace dankmire {
namespace {

void PrintToStderr(std::string_view message) {
  const std::string shown = EscapedText(message);
  std::fprintf(stderr, "dankmire: %s\n", shown.c_str());
}

}  // namespace

std::string EscapedText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReadFailure(std::string_view file_name, int error) {
  return "Could not read " + EscapedText(file_name) + ": " + std::strerror(error);
}

std::string CallLogLine(std::string_view time, int node, std::string_view caller,
                        std::string_view how) {
  const std::string who = caller.empty() ? "-" : EscapedText(caller);
  return std::string(time) + " node " + std::to_string(node) + " " + who + ": " + EscapedText(how);
}

void Door::FailStart(std::string_view message, bool beep) {
  if (beep) ConsoleWrite("\x07");
  ConsoleWrite(message);
  // The local console may be headless (a BBS start); the sysop's log still gets the reason,
  // unless stderr is that console (shown once is enough) or the caller's terminal.
  if (services_.console.StderrIsSeparate()) PrintToStderr(message);
  ending_ = std::string("could not start: ").append(message);
  FlushOutput();
  const double start = services_.clock.Now();
  for (;;) {
    if (!services_.keyboard.Poll().empty()) break;
    if (services_.signals.HangupSeen() || services_.signals.TerminateSeen()) break;
    const double remaining = 3.0 - SecondsSince(start);
    if (remaining <= 0) break;
    services_.waiter.WaitForInput(remaining);
  }
  DoorExit(Farewell::kNone);
}

void Door::DoorInit(std::string_view node_record_file) {
  DoorBreakGuard(BreakKeys::kRestore);
  ReadNodeNumber();
  services_.console.SetCursor(1, 1);
  if (state_.NodeNumber == 0) {
    SetLocalDefaults();
    if (!start_problem_.empty()) PrintToStderr(start_problem_);
  } else {
    if (!start_problem_.empty()) FailStart(start_problem_, true);
    if (FileExists(node_record_file) == 0) {
      // Not found may still be there: a file that cannot be opened names its cause.
      if (!services_.files.ReadRecord(node_record_file, 1, 1) &&
          services_.files.LastError() != ENOENT) {
        FailStart(ReadFailure(node_record_file, services_.files.LastError()), true);
      }
      FailStart("Could not find your .INF file.", true);
    }
    const std::string drop_path = ReadNodeRecord(node_record_file);
    const std::string missing = "Could not find your " + state_.DropFileName + " file.";
    const DropKind kind = DropKindOf(state_.DropFileName);
    bool read = false;
    switch (kind) {
      case DropKind::kDoorSys:
        read = ReadDoorSys(drop_path);
        break;
      case DropKind::kDorinfo:
        read = ReadDorinfo(drop_path);
        break;
      case DropKind::kTribbs:
        read = ReadTribbsSys(drop_path);
        break;
      case DropKind::kDoor32Sys:
        read = ReadDoor32Sys(drop_path);
        break;
      case DropKind::kUnknown:
        break;
    }
    const int error = services_.files.LastError();
    if (!read && kind != DropKind::kUnknown && error != ENOENT) {
      FailStart(ReadFailure(drop_path + "\\" + state_.DropFileName, error), false);
    }
    if (!read) FailStart(missing, false);
  }
  DoorOpenPort();
  state_.LineEnd = "\r\n";
  DoorPrint("\x1b[=3h\x1b[0m", LineEnd::kNone);
  state_.StartTime = static_cast<std::int32_t>(std::round(services_.clock.Now()));
  DoorCls();
  DoorStatusBar(StatusBarMode::kCallerData);
  DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
  DoorCls();
}

void Door::NoteUnreadable(std::string_view file_name, int error) {
  start_problem_ = ReadFailure(file_name, error);
}

void Door::DoorOpenPort() {
  int status = 0;
  SerialPort& line = services_.line;
  if (state_.ComPort == 0) {
    line.SerialOpen(0, status, 0, 0, 0, 0, 0, 0);
  } else if (state_.UseFossil == 0) {
    status = state_.IrqOverride;
    line.SerialOpen(state_.ComPort, status, state_.DataBits, state_.ParityCode, state_.StopBits,
                    state_.PortSpeed, state_.FlowClass, 0);
  } else {
    line.SerialOpen(state_.ComPort, status, state_.DataBits, state_.ParityCode, state_.StopBits,
                    state_.PortSpeed, state_.FlowClass, state_.UseFossil);
  }
}

void Door::DoorExit(Farewell show_farewell) {
  if (ending_.empty()) {
    if (CarrierGone()) {
      ending_ = "carrier lost";
    } else if (services_.signals.TerminateSeen()) {
      ending_ = "ended by " + services_.signals.TerminateName();
    } else {
      ending_ = "the caller left the game";
    }
  }
  DoorLocate(13, 1);
  if (state_.BBSName.empty()) state_.BBSName = "DOS";
  std::string farewell;
  if (show_farewell != Farewell::kNone) {
    farewell = state_.AnsiEnabled == 1 ? "\x1b[1;37;40m Returning you to " : " Returning you to ";
    farewell += state_.BBSName + "... ";
  }
  const bool gone = CarrierGone();
  if (!gone) {
    DoorPrint(farewell, LineEnd::kNone);
  } else {
    ConsoleWrite("Shutting door down after lost carrier...");
  }
  DoorLocate(1, 1);
  if (!gone) DoorWait(2);
  if (state_.ComPort != 0) services_.line.SerialClose();
  if (state_.UseFossil == 1) DoorReleaseFossil();
  DoorBreakGuard(BreakKeys::kIgnore);
  ConsoleWrite("\x1b[0m");
  services_.console.Flush();
  throw CallEnded{};
}

void Door::DoorReleaseFossil() {
  if (state_.ComPort == 0) return;
  // The queue is given ten seconds at most: a line that never drains must not hold the node.
  for (int second = 0; second < 10 && services_.line.OutputPending() > 0; ++second) {
    ConsoleWrite("UNLOADING BUFFER STATUS% =0 hex\r\n");
    services_.console.Flush();
    services_.waiter.Sleep(1.0);
  }
  services_.line.ReleaseDriver();
  ConsoleWrite("FOSSIL RELEASED\r\n");
}

int Door::FileExists(std::string_view name) { return services_.files.Exists(name) ? -1 : 0; }

void Door::DoorBreakGuard(BreakKeys keys) {
  if (keys != BreakKeys::kIgnore) {
    services_.signals.RestoreBreakKeys();
  } else {
    services_.signals.IgnoreBreakKeys();
  }
}

}  // namespace dankmire
