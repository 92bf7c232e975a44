// The call data: the node number, the node record and the drop files, read into the call's
// record.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/drop_files.h"

namespace dankmire {
namespace {

constexpr std::int64_t kMaxSecurityLevel = 32000;
constexpr std::int64_t kMaxPortSpeed = 38400;

// The number in `text` at position `index`, for port names such as "COM2".
std::int16_t CharValue(std::string_view text, std::size_t index) {
  return index < text.size() ? Saturated<std::int16_t>(ReadNumber(text.substr(index, 1))) : 0;
}

// A data-bits text of "8" or "7" also fixes parity and stop bits; anything else leaves them.
void ApplyDataBits(std::string_view d, CallRecord& s) {
  s.DataBits = Saturated<std::int16_t>(ReadNumber(d));
  if (d == "8") {
    s.ParityCode = 0;
    s.StopBits = 1;
  } else if (d == "7") {
    s.ParityCode = 1;
    s.StopBits = 2;
  }
}

void SetUserName(std::string_view v, CallRecord& s) { s.UserName = v; }

void SetCallerBaud(std::string_view v, CallRecord& s) {
  s.CallerBaud = Saturated<std::int32_t>(ReadNumber(v));
}

void SetSecurityLevel(std::string_view v, CallRecord& s) {
  s.SecurityLevel = Saturated<std::int16_t>(std::min(ReadNumber(v), kMaxSecurityLevel));
}

void SetTimeAllowed(std::string_view v, CallRecord& s) {
  s.TimeAllowed = Saturated<std::int16_t>(ReadNumber(v));
}

// The speed line "2400 BAUD,N,8,1": the speed, then the last 11 characters name the line
// settings, of which only the data bits count. Some systems write the speed alone.
void SetDorinfoSpeed(std::string_view line, CallRecord& s) {
  constexpr std::size_t kSettingsLength = 11;
  const std::size_t last = line.find_last_not_of(' ');
  line = line.substr(0, last == std::string_view::npos ? 0 : last + 1);
  if (line.size() < kSettingsLength) {
    SetCallerBaud(line, s);
    ApplyDataBits("8", s);
    return;
  }
  SetCallerBaud(line.substr(0, line.size() - kSettingsLength), s);
  ApplyDataBits(line.substr(line.size() - 3, 1), s);
}

enum class Take { kItem, kWholeLine };

// Line `line` (from 1) of a drop file, read as `take`, goes to `use`. Listed in file order;
// lines not listed are skipped without being kept anywhere (DOOR.SYS line 14 is the caller's
// password).
struct DropLineUse {
  int line;
  Take take;
  void (*use)(std::string_view value, CallRecord& call);
};

// Line 1, the port, is read first on its own (DoorSysPort): it may name the line as well.
constexpr DropLineUse kDoorSys[] = {
    {2, Take::kItem, SetCallerBaud},
    {3, Take::kItem, [](std::string_view v, CallRecord& s) { ApplyDataBits(v.substr(0, 1), s); }},
    {10, Take::kItem, SetUserName},
    {15, Take::kItem, SetSecurityLevel},
    {19, Take::kItem, SetTimeAllowed},
    {20, Take::kItem, [](std::string_view v, CallRecord& s) { s.AnsiEnabled = v == "GR" ? 1 : 0; }},
};

constexpr DropLineUse kDorinfo[] = {
    {4, Take::kItem, [](std::string_view v, CallRecord& s) { s.ComPort = CharValue(v, 3); }},
    {5, Take::kWholeLine, SetDorinfoSpeed},
    {7, Take::kItem, SetUserName},
    {8, Take::kItem, [](std::string_view v, CallRecord& s) { s.UserName.append(" ").append(v); }},
    {10, Take::kItem, [](std::string_view v, CallRecord& s) { s.AnsiEnabled = v == "0" ? 0 : 1; }},
    {11, Take::kItem, SetSecurityLevel},
    {12, Take::kItem, SetTimeAllowed},
};

constexpr DropLineUse kTribbsSys[] = {
    {2, Take::kItem, SetUserName},
    {4, Take::kItem, SetSecurityLevel},
    {6, Take::kItem, [](std::string_view v, CallRecord& s) { s.AnsiEnabled = v == "Y" ? 1 : 0; }},
    {7, Take::kItem, SetTimeAllowed},
    {12, Take::kItem, [](std::string_view v, CallRecord& s) { s.ComPort = CharValue(v, 0); }},
    // A connect speed below 1 is a local logon: no port to drive.
    {13, Take::kItem,
     [](std::string_view v, CallRecord& s) {
       SetCallerBaud(v, s);
       if (s.CallerBaud < 1) s.ComPort = 0;
     }},
    // The file's data bits are not trusted: the line is always 8N1.
    {15, Take::kItem, [](std::string_view, CallRecord& s) { ApplyDataBits("8", s); }},
};

// DOOR32.SYS, one value a line; its lines are not comma lists, so a name keeps its commas.
enum Door32Line {
  kCommType = 1,
  kHandle,
  kBaud,
  kBbsName,
  kUserRecord,
  kRealName,
  kHandleName,
  kSecurity,
  kMinutesLeft,
  kEmulation,
  kNode,
};
constexpr int kDoor32CommTelnet = 2;

std::string Trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(line.substr(first, line.find_last_not_of(' ') - first + 1));
}

// `read` lines of the file have been taken already.
void ParseDrop(TextReader& lines, std::span<const DropLineUse> uses, CallRecord& call,
               int read = 0) {
  std::string line;
  for (const DropLineUse& u : uses) {
    for (; read < u.line; ++read) {
      if (!lines.ReadLine(line)) line.clear();
    }
    u.use(u.take == Take::kItem ? DropItem(line) : line, call);
  }
}

// After "COM0", the names other door kits give the line instead of a port: the caller on
// standard I/O, or the caller's socket as descriptor n.
struct LineName {
  std::string_view name;
  bool takes_handle;
};
constexpr LineName kLineNames[] = {{"STDIO", false}, {"SOCKET", true}, {"HANDLE", true}};

// DOOR.SYS line 1: a port such as COM1:, whose 4th character is the port's number, or COM0:
// with the name of a line, which makes the call a remote one on port 1. Gives the handle the
// name carries ("" for none).
std::string DoorSysPort(std::string_view item, CallRecord& call) {
  call.ComPort = CharValue(item, 3);
  const std::string upper = UpperCase(item);
  if (!upper.starts_with("COM0")) return "";
  std::string_view rest = std::string_view(upper).substr(4);
  if (rest.starts_with(':')) rest.remove_prefix(1);
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  for (const LineName& n : kLineNames) {
    if (!rest.starts_with(n.name) || (!n.takes_handle && rest != n.name)) continue;
    call.ComPort = 1;
    // The handle as written: a blank one leaves the caller on the default line, as in
    // DOOR32.SYS; the line takes or refuses any other.
    return n.takes_handle ? Trimmed(rest.substr(n.name.size())) : "";
  }
  return "";
}

std::int16_t FlowClassFor(std::int64_t speed) {
  if (speed > 2400) return 3;
  return speed == 2400 ? 2 : 1;
}

}  // namespace

std::string TrimUpper(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  const std::size_t last = text.find_last_not_of(' ');
  return UpperCase(text.substr(first, last - first + 1));
}

NodeRecordRead ParseNodeRecord(std::string_view record, CallRecord call) {
  using enum NodeField;
  std::string drop_path = TrimUpper(NodeRecordField(record, kDropPath));
  call.DropFileName = TrimUpper(NodeRecordField(record, kDropFile));
  call.IrqOverride = Saturated<std::int16_t>(ReadNumber(NodeRecordField(record, kIrq)));
  call.UseFossil = TrimUpper(NodeRecordField(record, kFossil)) == "Y" ? 1 : 0;
  const std::int64_t speed = ReadNumber(NodeRecordField(record, kSpeed));
  // The flow class comes from the speed as written, so a fast line keeps both handshakes.
  call.FlowClass = FlowClassFor(speed);
  call.PortSpeed = Saturated<std::int32_t>(std::min(speed, kMaxPortSpeed));
  return {std::move(call), std::move(drop_path)};
}

std::string DropItem(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return "";
  line.remove_prefix(start);
  if (line.front() == '"') {
    line.remove_prefix(1);
    return std::string(line.substr(0, line.find('"')));
  }
  const std::string_view value = line.substr(0, line.find(','));
  const std::size_t last = value.find_last_not_of(' ');
  return std::string(value.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

DropFileRead ParseDoorSys(TextReader& lines, CallRecord call) {
  std::string port;
  if (!lines.ReadLine(port)) port.clear();
  std::string handle = DoorSysPort(DropItem(port), call);
  ParseDrop(lines, kDoorSys, call, 1);
  return {std::move(call), std::move(handle)};
}

CallRecord ParseDorinfo(TextReader& lines, CallRecord call) {
  ParseDrop(lines, kDorinfo, call);
  return call;
}

CallRecord ParseTribbsSys(TextReader& lines, CallRecord call) {
  ParseDrop(lines, kTribbsSys, call);
  return call;
}

DropFileRead ParseDoor32Sys(TextReader& lines, CallRecord call) {
  std::string line[kNode + 1];
  for (int n = kCommType; n <= kNode; ++n) {
    if (!lines.ReadLine(line[n])) line[n].clear();
    line[n] = Trimmed(line[n]);
  }
  const std::int64_t comm_type = ReadNumber(line[kCommType]);
  call.ComPort = comm_type == 0 ? 0 : 1;
  // A speed of 0, none or one below 0 says nothing about the line: the node record's stays.
  const std::int64_t baud = ReadNumber(line[kBaud]);
  if (baud > 0) {
    SetCallerBaud(line[kBaud], call);
    call.PortSpeed = Saturated<std::int32_t>(std::min(baud, kMaxPortSpeed));
  }
  ApplyDataBits("8", call);
  call.UserName = line[kHandleName].empty() ? line[kRealName] : line[kHandleName];
  SetSecurityLevel(line[kSecurity], call);
  SetTimeAllowed(line[kMinutesLeft], call);
  call.AnsiEnabled = ReadNumber(line[kEmulation]) >= 1 ? 1 : 0;
  // A blank handle or -1 (ENiGMA½ writes it) leaves the caller on the default line; a serial
  // handle means nothing outside DOS. Any other handle goes to the line as written, which
  // takes only the digits of a descriptor it was started with.
  if (comm_type != kDoor32CommTelnet || line[kHandle] == "-1") return {std::move(call), ""};
  return {std::move(call), line[kHandle]};
}

std::int16_t NodeNumberFromTail(std::string_view tail) {
  const std::size_t first = tail.find_first_not_of(' ');
  const std::string_view rest = first == std::string_view::npos ? "" : tail.substr(first);
  const std::int64_t n = ReadNumber(UpperCase(rest.substr(0, 2)));
  return static_cast<std::int16_t>(n);
}

CallRecord LocalCall(std::string_view local_user_name) {
  CallRecord call;
  call.DataBits = 8;
  call.ParityCode = 0;
  call.StopBits = 1;
  call.UserName = local_user_name;
  call.AnsiEnabled = 1;
  call.SecurityLevel = 1000;
  call.TimeAllowed = 90;
  return call;
}

namespace {

// The drop file DropPath + "\" + DropFileName, read to a bound; nullptr when it cannot be opened.
std::unique_ptr<TextReader> OpenDropFile(Files& files, std::string_view drop_path,
                                         const CallRecord& call) {
  Result<std::unique_ptr<TextReader>> lines =
      files.OpenText(std::string(drop_path) + "\\" + call.DropFileName);
  if (!lines.ok()) return nullptr;
  (*lines)->LimitTo(TextReader::kMaxSettingsText);
  return std::move(*lines);
}

// A drop file that may hand over the caller's line: the line is told the handle it names.
std::optional<CallRecord> ReadHandingOver(Files& files, SerialPort& line,
                                          std::string_view drop_path, const CallRecord& call,
                                          DropFileRead (*parse)(TextReader&, CallRecord)) {
  const std::unique_ptr<TextReader> lines = OpenDropFile(files, drop_path, call);
  if (!lines) return std::nullopt;
  DropFileRead read = parse(*lines, call);
  line.SetDefaultDescriptor(1, read.handle);
  return std::move(read.call);
}

}  // namespace

NodeRecordRead Door::ReadNodeRecord(std::string_view file_name, const CallRecord& call) {
  const Result<std::string> record =
      services_.files.ReadRecord(file_name, call.NodeNumber, kNodeRecordLength);
  if (record.status().failed()) FailStart(ReadFailure(file_name, record.status().reason()), true);
  // A file gone since it was found reads like a record past its end: no drop file named.
  return ParseNodeRecord(record.ok() ? *record : "", call);
}

std::optional<CallRecord> Door::ReadDoorSys(std::string_view drop_path, const CallRecord& call) {
  return ReadHandingOver(services_.files, services_.line, drop_path, call, ParseDoorSys);
}

std::optional<CallRecord> Door::ReadDorinfo(std::string_view drop_path, const CallRecord& call) {
  const std::unique_ptr<TextReader> lines = OpenDropFile(services_.files, drop_path, call);
  if (!lines) return std::nullopt;
  return ParseDorinfo(*lines, call);
}

std::optional<CallRecord> Door::ReadTribbsSys(std::string_view drop_path, const CallRecord& call) {
  const std::unique_ptr<TextReader> lines = OpenDropFile(services_.files, drop_path, call);
  if (!lines) return std::nullopt;
  return ParseTribbsSys(*lines, call);
}

std::optional<CallRecord> Door::ReadDoor32Sys(std::string_view drop_path, const CallRecord& call) {
  return ReadHandingOver(services_.files, services_.line, drop_path, call, ParseDoor32Sys);
}

}  // namespace dankmire
