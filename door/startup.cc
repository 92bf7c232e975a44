// Start of the call (node, drop file, port, clean screens) and its end, which unwinds to main.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "door/door.h"
#include "door/node_record.h"

namespace dankmire {
namespace {

// While a local key waits, the line is looked at this often until it is ready.
constexpr double kReadyLook = 0.05;

// What the sysop reads beside a failed start's message: where the door looked, and how to put
// it right. The caller and the local screen get the message alone.
struct StartHelp {
  // May reach FailStart empty, which then names the directory the door started in instead.
  std::string where;
  std::string fix;
};

std::string NodeText(int node) { return "node " + std::to_string(node); }

// Works on the host's slashes, not DOS backslashes: "/bbs/x.inf" gives "/bbs", "/x.inf" gives "/",
// and a bare "x.inf" gives ".".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The command that writes a node's record, for the sysop to complete.
std::string SetCommand(std::string_view record_file, int node, std::string_view drop_file) {
  // DIR stays a placeholder for the sysop. An empty drop_file puts DOOR.SYS in the command as a
  // name the door can read.
  return "dankmire-nodes set " + std::string(record_file) + " " + std::to_string(node) +
         " --path DIR --drop " + std::string(drop_file.empty() ? "DOOR.SYS" : drop_file);
}

// Opens with a comma because it finishes the sentence that SetCommand's text leaves open,
// explaining its DIR.
std::string WhereTheBbsWrites(int node) {
  return ", DIR being where the BBS writes " + NodeText(node) + "'s drop file.";
}

StartHelp NoNodeRecordFile(Files& files, std::string_view name, int node) {
  const std::string here = files.Locate("").path;
  if (name.empty() && !files.Exists("BBSDOOR.CFG")) {
    return {"There is no BBSDOOR.CFG in " + here + ", so " + NodeText(node) +
                " has no node record file.",
            "To fix: start the door in its game directory, where BBSDOOR.CFG is."};
  }
  if (name.empty()) {
    return {"Line 3 of BBSDOOR.CFG in " + here + " names no node record file.",
            "To fix: put its name on line 3 of BBSDOOR.CFG (DANKMIRE.INF as shipped)."};
  }
  const Whereabouts file = files.Locate(name);
  const std::string what =
      file.exists
          ? file.path + ", the node record file on line 3 of BBSDOOR.CFG, is no file"
          : NameOf(file.path) + ", the node record file on line 3 of BBSDOOR.CFG, is not in " +
                DirectoryOf(file.path);
  return {what + " (" + NodeText(node) + ").",
          "To fix: check line 3 of BBSDOOR.CFG, or write the file: " + SetCommand(name, node, "") +
              WhereTheBbsWrites(node)};
}

StartHelp NoDropFileNamed(Files& files, std::string_view record_file, std::string_view drop_path,
                          int node) {
  const Whereabouts file = files.Locate(record_file);
  // Rounded up, so a last record cut short still counts: 208 bytes make 2 records, 210 make 3, an
  // empty file none. With 208 bytes, node 3 is reported as beyond the end.
  const std::uint64_t records = (file.size + kNodeRecordLength - 1) / kNodeRecordLength;
  std::string what = "Record " + std::to_string(node) + " of " + file.path;
  // The order matters: the node must be 1 or more before the cast to unsigned below, where a
  // negative number would turn into a huge one. Only for a record that exists do the blank fields
  // tell anything.
  if (node < 1) {
    what += " cannot be: records start at 1";
  } else if (static_cast<std::uint64_t>(node) > records) {
    what += " is beyond the end of the file (" + std::to_string(records) +
            (records == 1 ? " record)" : " records)");
  } else if (drop_path.empty()) {
    what += " is blank";
  } else {
    what += " names no drop file";
  }
  return {what + ", so " + NodeText(node) + " has no drop file.",
          "To fix: " + SetCommand(record_file, node, "") + WhereTheBbsWrites(node)};
}

// The command is built with an empty drop file on purpose, so it proposes DOOR.SYS and does not
// repeat the name that has no reader.
StartHelp UnknownDropFile(Files& files, std::string_view record_file, std::string_view drop_file,
                          int node) {
  return {"Record " + std::to_string(node) + " of " + files.Locate(record_file).path + " names " +
              std::string(drop_file) + ", a drop file the door has no reader for.",
          "To fix: have the BBS write DOOR.SYS, DOOR32.SYS, DORINFO1.DEF or TRIBBS.SYS for " +
              NodeText(node) + " and name it: " + SetCommand(record_file, node, "") +
              WhereTheBbsWrites(node)};
}

StartHelp DropFileMissing(Files& files, std::string_view record_file, std::string_view drop_path,
                          std::string_view drop_file, int node) {
  // The trailing backslash asks for the directory itself, so a wrong path can be told from a file
  // that is absent from a good one.
  const Whereabouts dir = files.Locate(std::string(drop_path) + "\\");
  const Whereabouts file = files.Locate(std::string(drop_path) + "\\" + std::string(drop_file));
  std::string what;
  // Checked from the most specific finding outwards: something stands at the full path, then the
  // directory is wrong, and only then is the name missing from it.
  if (file.exists) {
    what = file.path + " is no file";
  } else if (!dir.directory) {
    what = dir.path + ", the directory of " + NodeText(node) + "'s drop file, " +
           (dir.exists ? "is no directory" : "does not exist");
  } else {
    what = std::string(drop_file) + " is not in " + dir.path;
  }
  return {what + " (record " + std::to_string(node) + " of " + std::string(record_file) + ").",
          "To fix: check that the BBS writes " + NodeText(node) +
              "'s drop file there and starts the door as " + NodeText(node) +
              ", or point the record where it does: " + SetCommand(record_file, node, drop_file) +
              "."};
}

// Running out of descriptors gets its own advice, since changing the file's owner or mode would
// not cure it.
StartHelp Unreadable(Files& files, std::string_view dos_name, const Status& why, int node) {
  return {"The file is " + files.Locate(dos_name).path + " (" + NodeText(node) + ").",
          why.out_of_descriptors()
              ? "To fix: raise the limit of open files the BBS starts doors with (ulimit -n)."
              : "To fix: let the door's user read it: its owner, its mode, a link on the way."};
}

// The reader each drop-file kind is read with.
struct DropReader {
  DropKind kind;
  // A member pointer, called on the door with the call as the node record filled it. An empty
  // result sends ReadCallData on to work out why.
  std::optional<CallRecord> (Door::*read)(std::string_view drop_path, const CallRecord& call);
};
// kUnknown has no row, so the search in ReadCallData ends without a reader for it. A new DropKind
// needs its row here to be read at all.
constexpr DropReader kDropReaders[] = {
    {DropKind::kDoorSys, &Door::ReadDoorSys},
    {DropKind::kDorinfo, &Door::ReadDorinfo},
    {DropKind::kTribbs, &Door::ReadTribbsSys},
    {DropKind::kDoor32Sys, &Door::ReadDoor32Sys},
};

}  // namespace

// Makes text fit for one line of a log: byte 0x1B becomes the four characters \x1B, its high half
// giving 1 and its low half B. The backslash itself is not escaped, so escaping a text twice
// changes nothing more, which FailStart's report relies on for messages from ReadFailure.
std::string EscapedText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // char may be signed; without the cast 0xA0 and up could count as below 0x20, and the shift
    // could index kHex with a negative number.
    const auto byte = static_cast<unsigned char>(c);
    // C1 bytes too: CP437 letters here, but a terminal that reads the log may take 0x9B for
    // CSI. 0xA0 and up stay as they are, as in the names the caller typed.
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReadFailure(std::string_view file_name, std::string_view reason) {
  return "Could not read " + EscapedText(file_name) + ": " + std::string(reason);
}

// One line whatever the texts hold, since line breaks in the caller's name or the reason come out
// escaped. A call with no caller yet shows "-", as in "12:00 node 3 -: carrier lost".
std::string CallLogLine(std::string_view time, int node, std::string_view caller,
                        std::string_view how) {
  const std::string who = caller.empty() ? "-" : EscapedText(caller);
  return std::string(time) + " node " + std::to_string(node) + " " + who + ": " + EscapedText(how);
}

// Ends a start that cannot go on: shows the message, reports it, gives up to three seconds to read
// it, and exits. It must not return, because ReadCallData has no value to give after calling it.
void Door::FailStart(std::string_view message, bool beep, std::string_view where,
                     std::string_view fix) {
  if (beep) ConsoleWrite("\x07");
  ConsoleWrite(message);
  // A named local because where may become a view of it and is read until the ending is built.
  const std::string started_in = "The door started as " + NodeText(call_.NodeNumber) + " in " +
                                 services_.files.Locate("").path + ".";
  if (where.empty()) where = started_in;
  // The local console may be headless (a BBS start); the sysop's report gets the reason, the
  // place and the fix, unless stderr is that console (shown once is enough) or the caller's
  // terminal. The log always does, in the call's one line.
  if (services_.console.StderrIsSeparate()) {
    for (const std::string_view line : {message, where, fix}) {
      if (!line.empty()) services_.report.Note(EscapedText(line));
    }
  }
  // Set before the exit, as CloseCall picks a reason of its own only when ending_ is still empty.
  ending_ = std::string("could not start: ").append(message).append(" ").append(where);
  if (!fix.empty()) ending_.append(" ").append(fix);
  FlushOutput();
  const double start = services_.clock.Now();
  // A key, a hangup or a terminate signal ends the pause early. The remaining time is worked out
  // anew on each pass, so a wait that returns early does not lengthen it; SecondsSince keeps it
  // right over midnight: from 86399 to 1 is 2 seconds, leaving 1.
  for (;;) {
    if (!services_.keyboard.Poll().empty()) break;
    if (services_.signals.HangupSeen() || services_.signals.TerminateSeen()) break;
    const double remaining = 3.0 - SecondsSince(start, services_.clock.Now());
    if (remaining <= 0) break;
    services_.waiter.WaitForInput(remaining);
  }
  DoorExit(Farewell::kNone);
}

// Node 0 means a local call with no node record or drop file; any other number goes through
// ReadCallData. call_ is replaced whole in both cases, so what must survive has to come back in
// the returned record.
void Door::DoorInit(const DoorSettings& settings) {
  settings_ = settings;
  DoorBreakGuard(BreakKeys::kRestore);
  call_.NodeNumber = NodeNumberFromTail(command_tail_);
  services_.console.SetCursor(1, 1);
  if (call_.NodeNumber == 0) {
    call_ = LocalCall(settings_.LocalUserName);
    // A local call only notes a file that could not be read and goes on; with a node, ReadCallData
    // fails the start for the same problem.
    if (!start_problem_.empty()) services_.report.Note(EscapedText(start_problem_));
  } else {
    call_ = ReadCallData(settings_.NodeRecordFile);
  }
  StartCall();
  // A crash from here on names the caller in the call log, as the call's end would.
  services_.signals.SetCrashLogWords(
      CallLogLine("", call_.NodeNumber, call_.UserName, "crashed: "));
}

// Goes from node record to drop file to call data, and returns only when a reader succeeded. Each
// failure leaves through FailStart, with the help text chosen by how far the search got.
// call_.NodeNumber must be set beforehand.
CallRecord Door::ReadCallData(std::string_view node_record_file) {
  const int node = call_.NodeNumber;
  if (!start_problem_.empty()) {
    const StartHelp help =
        Unreadable(services_.files, start_problem_file_, start_problem_error_, node);
    FailStart(start_problem_, true, help.where, help.fix);
  }
  if (FileExists(node_record_file) == 0) {
    // Not found may still be there: a file that cannot be opened names its cause.
    if (const Status why = services_.files.ReadRecord(node_record_file, 1, 1).status();
        why.failed()) {
      const StartHelp help = Unreadable(services_.files, node_record_file, why, node);
      FailStart(ReadFailure(node_record_file, why.reason()), true, help.where, help.fix);
    }
    const StartHelp help = NoNodeRecordFile(services_.files, node_record_file, node);
    FailStart("Could not find your .INF file.", true, help.where, help.fix);
  }
  // The record gives the drop file's directory and name, and a CallRecord that the reader then
  // completes.
  const NodeRecordRead record = ReadNodeRecord(node_record_file, call_);
  const std::string& drop_path = record.DropPath;
  const std::string& drop_name = record.call.DropFileName;
  const DropKind kind = DropKindOf(drop_name);
  const auto reader = std::find_if(std::begin(kDropReaders), std::end(kDropReaders),
                                   [kind](const DropReader& r) { return r.kind == kind; });
  std::optional<CallRecord> read;
  // With no reader for the kind, read stays empty and the code below explains the failure.
  if (reader != std::end(kDropReaders)) read = (this->*reader->read)(drop_path, record.call);
  if (read) return *read;
  const std::string drop_file = drop_path + "\\" + drop_name;
  // A reader that found nothing it could read: a file that is there but cannot be opened names
  // its cause.
  if (kind != DropKind::kUnknown) {
    if (const Status why = services_.files.OpenText(drop_file).status(); why.failed()) {
      const StartHelp help = Unreadable(services_.files, drop_file, why, node);
      FailStart(ReadFailure(drop_file, why.reason()), false, help.where, help.fix);
    }
  }
  // An empty name also counts as kUnknown, so it is tested first; otherwise the sysop would be
  // told that a nameless file has no reader.
  const StartHelp help =
      drop_name.empty() ? NoDropFileNamed(services_.files, node_record_file, drop_path, node)
      : kind == DropKind::kUnknown
          ? UnknownDropFile(services_.files, node_record_file, drop_name, node)
          : DropFileMissing(services_.files, node_record_file, drop_path, drop_name, node);
  FailStart("Could not find your " + drop_name + " file.", false, help.where, help.fix);
}

// The port comes first, since everything printed after it goes to the caller. The clock starts
// once DoorOpenPort has waited for the line, so that wait costs the caller none of the time
// allowed.
void Door::StartCall() {
  DoorOpenPort();
  line_end_ = "\r\n";
  DoorPrint("\x1b[=3h\x1b[0m", LineEnd::kNone);
  time_ =
      TimeWatch(static_cast<std::int32_t>(std::round(services_.clock.Now())), call_.TimeAllowed);
  DoorCls();
  DoorStatusBar(StatusBarMode::kCallerData);
  DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
  DoorCls();
}

// Takes up a call already under way: no port is opened and no screen cleared. The original start
// time is handed in, so minutes already used still count: started at 3600 with 30 allowed, a check
// at 4200 finds 10 used and 20 left.
void Door::ResumeCall(const CallRecord& call, std::int32_t start_time,
                      const DoorSettings& settings) {
  call_ = call;
  settings_ = settings;
  line_end_ = "\r\n";
  time_ = TimeWatch(start_time, call.TimeAllowed);
}

// Only stores the problem, for DoorInit to report or ReadCallData to fail on once the node is
// known. A second call replaces the first.
void Door::NoteUnreadable(std::string_view file_name, const Status& why) {
  start_problem_ = ReadFailure(file_name, why.reason());
  start_problem_file_ = file_name;
  start_problem_error_ = why;
}

// Port 0 is a local call and opens with all line settings zero. Otherwise UseFossil decides
// whether the port is driven directly or through the FOSSIL driver.
void Door::DoorOpenPort() {
  int status = 0;
  SerialPort& line = services_.line;
  if (call_.ComPort == 0) {
    line.SerialOpen(0, status, 0, 0, 0, 0, 0, 0);
  } else if (call_.UseFossil == 0) {
    // Only the direct open passes the node's IRQ override in, through status; the FOSSIL open
    // passes 0.
    status = call_.IrqOverride;
    line.SerialOpen(call_.ComPort, status, call_.DataBits, call_.ParityCode, call_.StopBits,
                    call_.PortSpeed, call_.FlowClass, 0);
  } else {
    line.SerialOpen(call_.ComPort, status, call_.DataBits, call_.ParityCode, call_.StopBits,
                    call_.PortSpeed, call_.FlowClass, call_.UseFossil);
  }
  WaitUntilLineReady();
}

// Asks the line again after every wait, since input can end a wait before the line is ready. A
// hangup or terminate signal gives up at once, so the caller of this method cannot take its return
// as proof of readiness.
void Door::WaitUntilLineReady() {
  SerialPort& line = services_.line;
  for (double left = line.SecondsUntilReady(); left > 0; left = line.SecondsUntilReady()) {
    if (services_.signals.HangupSeen() || services_.signals.TerminateSeen()) return;
    // A local key waits for the first prompt; the wait would only return at once for it.
    if (services_.keyboard.Peek() != 0) {
      services_.waiter.Sleep(std::min(left, kReadyLook));
    } else {
      services_.waiter.WaitForInput(left);
    }
    // The line takes what came itself.
    line.SerialDataWaiting();
  }
}

// Settles the reason for the log, says goodbye, then lets go of the port, the driver and the break
// keys, in that order. The farewell has to go out while the port is still open.
void Door::CloseCall(Farewell show_farewell) {
  // A reason already set, such as FailStart's, is kept. Otherwise a lost carrier outranks a
  // terminate signal when both are seen.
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
  if (settings_.BBSName.empty()) settings_.BBSName = "DOS";
  std::string farewell;
  if (show_farewell != Farewell::kNone) {
    farewell = call_.AnsiEnabled == 1 ? "\x1b[1;37;40m Returning you to " : " Returning you to ";
    farewell += settings_.BBSName + "... ";
  }
  // Read once, so the farewell and the wait after it follow the same answer even if the carrier
  // drops in between.
  const bool gone = CarrierGone();
  if (!gone) {
    DoorPrint(farewell, LineEnd::kNone);
  } else {
    ConsoleWrite("Shutting door down after lost carrier...");
  }
  DoorLocate(1, 1);
  if (!gone) DoorWait(2);
  if (call_.ComPort != 0) services_.line.SerialClose();
  if (call_.UseFossil == 1) DoorReleaseFossil();
  DoorBreakGuard(BreakKeys::kIgnore);
  ConsoleWrite("\x1b[0m");
  services_.console.Flush();
}

// Looks at the queue once a second and stops as soon as it is empty; the driver is released after
// the tenth look even if bytes remain.
void Door::DoorReleaseFossil() {
  if (call_.ComPort == 0) return;
  // The queue is given ten seconds at most: a line that never drains must not hold the node.
  for (int second = 0; second < 10 && services_.line.OutputPending() > 0; ++second) {
    ConsoleWrite("UNLOADING BUFFER STATUS% =0 hex\r\n");
    services_.console.Flush();
    services_.waiter.Sleep(1.0);
  }
  services_.line.ReleaseDriver();
  ConsoleWrite("FOSSIL RELEASED\r\n");
}

// Gives -1 for true and 0 for false, so compare with 0 and never with 1.
int Door::FileExists(std::string_view name) { return services_.files.Exists(name) ? -1 : 0; }

void Door::DoorBreakGuard(BreakKeys keys) {
  if (keys != BreakKeys::kIgnore) {
    services_.signals.RestoreBreakKeys();
  } else {
    services_.signals.IgnoreBreakKeys();
  }
}

}  // namespace dankmire
