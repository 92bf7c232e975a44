// Start of the call (node, drop file, port, clean screens) and its end, which unwinds to main.
#include <cmath>
#include <cstdio>
#include <string>

#include "door/door.h"
#include "platform/system_services.h"

namespace dankmire {
namespace {

enum class DropKind { kDoorSys, kDorinfo, kTribbs, kDoor32Sys, kUnknown };

DropKind KindOf(std::string_view drop_file_name) {
  // A format of its own, though its name starts like DOOR.SYS.
  if (drop_file_name == "DOOR32.SYS") return DropKind::kDoor32Sys;
  const std::string_view prefix = drop_file_name.substr(0, 4);
  if (prefix == "DOOR") return DropKind::kDoorSys;
  if (prefix == "DORI") return DropKind::kDorinfo;
  if (prefix == "TRIB") return DropKind::kTribbs;
  return DropKind::kUnknown;
}

}  // namespace

std::int16_t NodeNumberFromTail(std::string_view tail) {
  const std::size_t first = tail.find_first_not_of(' ');
  const std::string_view rest = first == std::string_view::npos ? "" : tail.substr(first);
  const std::int64_t n = ReadNumber(UpperCase(rest.substr(0, 2)));
  return static_cast<std::int16_t>(n);
}

void Door::FailStart(std::string_view message, bool beep) {
  if (beep) ConsoleWrite("\x07");
  ConsoleWrite(message);
  // The local console may be headless (a BBS start); the sysop's log still gets the reason,
  // unless stderr is that console (shown once is enough) or the caller's terminal.
  if (services_.console.StderrIsSeparate()) {
    std::fprintf(stderr, "dankmire: %.*s\n", static_cast<int>(message.size()), message.data());
  }
  FlushOutput();
  const double start = services_.clock.Now();
  for (;;) {
    if (!services_.keyboard.Poll().empty()) break;
    const double remaining = 3.0 - SecondsSince(start);
    if (remaining <= 0) break;
    services_.waiter.WaitForInput(std::min(remaining, 1.0));
  }
  DoorExit(0);
}

void Door::DoorInit(std::string_view node_record_file) {
  DoorBreakGuard(1);
  ReadNodeNumber();
  services_.console.SetCursor(1, 1);
  if (state_.NodeNumber == 0) {
    SetLocalDefaults();
  } else {
    if (FileExists(node_record_file) == 0) FailStart("Could not find your .INF file.", true);
    const std::string drop_path = ReadNodeRecord(node_record_file);
    const std::string missing = "Could not find your " + state_.DropFileName + " file.";
    bool read = false;
    switch (KindOf(state_.DropFileName)) {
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
    if (!read) FailStart(missing, false);
  }
  DoorOpenPort();
  state_.LineEnd = "\r\n";
  DoorPrint("\x1b[=3h\x1b[0m", 0);
  state_.StartTime = static_cast<std::int32_t>(std::round(services_.clock.Now()));
  DoorCls();
  DoorStatusBar(2);
  DoorColor(15, 0, 0);
  DoorCls();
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

void Door::DoorExit(int show_farewell) {
  DoorLocate(13, 1);
  if (state_.BBSName.empty()) state_.BBSName = "DOS";
  std::string farewell;
  if (show_farewell != 0) {
    farewell = state_.AnsiEnabled == 1 ? "\x1b[1;37;40m Returning you to " : " Returning you to ";
    farewell += state_.BBSName + "... ";
  }
  const bool gone = CarrierGone();
  if (!gone) {
    DoorPrint(farewell, 0);
  } else {
    ConsoleWrite("Shutting door down after lost carrier...");
  }
  DoorLocate(1, 1);
  if (!gone) DoorWait(2);
  if (state_.ComPort != 0) services_.line.SerialClose();
  if (state_.UseFossil == 1) DoorReleaseFossil();
  DoorBreakGuard(0);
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

void Door::DoorBreakGuard(int restore) {
  RecordBreakHandlers();
  if (restore != 0) {
    RestoreBreakHandlers();
  } else {
    IgnoreBreakKeys();
  }
}

}  // namespace dankmire
