// What the door knows about the call: the node number, the node record and the drop file.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/drop_files.h"

namespace dankmire {
namespace {

constexpr std::int64_t kMaxSecurityLevel = 32000;
constexpr std::int64_t kMaxPortSpeed = 38400;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal digits of a number with the power of ten that scales them. Only the leading
// significant digits are kept; the others only tell whether they were all zero.
struct Decimal {
  static constexpr std::size_t kKeptDigits = 40;
  std::string digits;  // no leading zeros; empty for zero
  std::int64_t scale = 0;
  bool dropped_nonzero = false;

  void AddDigit(char c, bool in_fraction) {
    if (digits.empty() && c == '0') {
      if (in_fraction) --scale;
      return;
    }
    if (digits.size() < kKeptDigits) {
      digits.push_back(c);
      if (in_fraction) --scale;
      return;
    }
    if (!in_fraction) ++scale;
    if (c != '0') dropped_nonzero = true;
  }
};

// Scans an exponent's digits; far beyond any int64 it stays pinned, which saturates the same.
std::int64_t ScanExponent(std::string_view text, std::size_t& i) {
  constexpr std::int64_t kCap = 1'000'000;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  while (i < text.size() && IsDigit(text[i])) {
    value = std::min(kCap, value * 10 + (text[i++] - '0'));
  }
  return negative ? -value : value;
}

// The value rounded to the nearest integer, an exact half to the even one, saturated.
std::int64_t RoundToInteger(const Decimal& d, bool negative) {
  if (d.digits.empty()) return 0;
  constexpr std::int64_t kMaxIntegerDigits = 19;  // every 19-digit magnitude fits in uint64
  const auto kept = static_cast<std::int64_t>(d.digits.size());
  const std::int64_t integer_digits = kept + d.scale;
  std::uint64_t magnitude = std::numeric_limits<std::uint64_t>::max();
  if (integer_digits <= kMaxIntegerDigits) {
    magnitude = 0;
    for (std::int64_t k = 0; k < integer_digits; ++k) {
      magnitude = magnitude * 10 + (k < kept ? static_cast<unsigned>(d.digits[k] - '0') : 0);
    }
    const bool first_inside = integer_digits >= 0 && integer_digits < kept;
    const int first = first_inside ? d.digits[integer_digits] - '0' : 0;
    bool rest_nonzero = d.dropped_nonzero;
    for (std::int64_t k = std::max<std::int64_t>(integer_digits + 1, 0); k < kept; ++k) {
      rest_nonzero = rest_nonzero || d.digits[k] != '0';
    }
    if (first > 5 || (first == 5 && (rest_nonzero || magnitude % 2 == 1))) ++magnitude;
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative)
    return magnitude > kMax ? std::numeric_limits<std::int64_t>::max()
                            : static_cast<std::int64_t>(magnitude);
  if (magnitude > kMax) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

// The number in `text` at position `index`, for port names such as "COM2".
std::int16_t CharValue(std::string_view text, std::size_t index) {
  return index < text.size() ? Saturated<std::int16_t>(ReadNumber(text.substr(index, 1))) : 0;
}

// A data-bits text of "8" or "7" also fixes parity and stop bits; anything else leaves them.
void ApplyDataBits(std::string_view d, DoorState& s) {
  s.DataBits = Saturated<std::int16_t>(ReadNumber(d));
  if (d == "8") {
    s.ParityCode = 0;
    s.StopBits = 1;
  } else if (d == "7") {
    s.ParityCode = 1;
    s.StopBits = 2;
  }
}

void SetUserName(std::string_view v, DoorState& s) { s.UserName = v; }

void SetCallerBaud(std::string_view v, DoorState& s) {
  s.CallerBaud = Saturated<std::int32_t>(ReadNumber(v));
}

void SetSecurityLevel(std::string_view v, DoorState& s) {
  s.SecurityLevel = Saturated<std::int16_t>(std::min(ReadNumber(v), kMaxSecurityLevel));
}

void SetTimeAllowed(std::string_view v, DoorState& s) {
  s.TimeAllowed = Saturated<std::int16_t>(ReadNumber(v));
}

// The speed line "2400 BAUD,N,8,1": the speed, then the last 11 characters name the line
// settings, of which only the data bits count. Some systems write the speed alone.
void SetDorinfoSpeed(std::string_view line, DoorState& s) {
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
  void (*use)(std::string_view value, DoorState& state);
};

// Line 1, the port, is read first on its own (DoorSysPort): it may name the line as well.
constexpr DropLineUse kDoorSys[] = {
    {2, Take::kItem, SetCallerBaud},
    {3, Take::kItem, [](std::string_view v, DoorState& s) { ApplyDataBits(v.substr(0, 1), s); }},
    {10, Take::kItem, SetUserName},
    {15, Take::kItem, SetSecurityLevel},
    {19, Take::kItem, SetTimeAllowed},
    {20, Take::kItem, [](std::string_view v, DoorState& s) { s.AnsiEnabled = v == "GR" ? 1 : 0; }},
};

constexpr DropLineUse kDorinfo[] = {
    {4, Take::kItem, [](std::string_view v, DoorState& s) { s.ComPort = CharValue(v, 3); }},
    {5, Take::kWholeLine, SetDorinfoSpeed},
    {7, Take::kItem, SetUserName},
    {8, Take::kItem, [](std::string_view v, DoorState& s) { s.UserName.append(" ").append(v); }},
    {10, Take::kItem, [](std::string_view v, DoorState& s) { s.AnsiEnabled = v == "0" ? 0 : 1; }},
    {11, Take::kItem, SetSecurityLevel},
    {12, Take::kItem, SetTimeAllowed},
};

constexpr DropLineUse kTribbsSys[] = {
    {2, Take::kItem, SetUserName},
    {4, Take::kItem, SetSecurityLevel},
    {6, Take::kItem, [](std::string_view v, DoorState& s) { s.AnsiEnabled = v == "Y" ? 1 : 0; }},
    {7, Take::kItem, SetTimeAllowed},
    {12, Take::kItem, [](std::string_view v, DoorState& s) { s.ComPort = CharValue(v, 0); }},
    // A connect speed below 1 is a local logon: no port to drive.
    {13, Take::kItem,
     [](std::string_view v, DoorState& s) {
       SetCallerBaud(v, s);
       if (s.CallerBaud < 1) s.ComPort = 0;
     }},
    // The file's data bits are not trusted: the line is always 8N1.
    {15, Take::kItem, [](std::string_view, DoorState& s) { ApplyDataBits("8", s); }},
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
void ParseDrop(TextReader& lines, std::span<const DropLineUse> uses, DoorState& state,
               int read = 0) {
  std::string line;
  for (const DropLineUse& u : uses) {
    for (; read < u.line; ++read) {
      if (!lines.ReadLine(line)) line.clear();
    }
    u.use(u.take == Take::kItem ? DropItem(line) : line, state);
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
std::string DoorSysPort(std::string_view item, DoorState& state) {
  state.ComPort = CharValue(item, 3);
  const std::string upper = UpperCase(item);
  if (!upper.starts_with("COM0")) return "";
  std::string_view rest = std::string_view(upper).substr(4);
  if (rest.starts_with(':')) rest.remove_prefix(1);
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  for (const LineName& n : kLineNames) {
    if (!rest.starts_with(n.name) || (!n.takes_handle && rest != n.name)) continue;
    state.ComPort = 1;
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

// The drop file DropPath + "\" + DropFileName, read to a bound; nullptr when it cannot be opened.
std::unique_ptr<TextReader> OpenDropFile(Files& files, std::string_view drop_path,
                                         const DoorState& state) {
  Result<std::unique_ptr<TextReader>> lines =
      files.OpenText(std::string(drop_path) + "\\" + state.DropFileName);
  if (!lines.ok()) return nullptr;
  (*lines)->LimitTo(TextReader::kMaxSettingsText);
  return std::move(*lines);
}

bool ReadDropFile(Files& files, std::string_view drop_path, DoorState& state,
                  void (*parse)(TextReader&, DoorState&)) {
  const std::unique_ptr<TextReader> lines = OpenDropFile(files, drop_path, state);
  if (!lines) return false;
  parse(*lines, state);
  return true;
}

}  // namespace

std::string TrimUpper(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  const std::size_t last = text.find_last_not_of(' ');
  return UpperCase(text.substr(first, last - first + 1));
}

std::int64_t ReadNumber(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  Decimal d;
  bool any_digit = false;
  for (; i < text.size() && IsDigit(text[i]); ++i, any_digit = true) d.AddDigit(text[i], false);
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i, any_digit = true) {
      d.AddDigit(text[i], true);
    }
  }
  if (!any_digit) return 0;
  if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
    ++i;
    d.scale += ScanExponent(text, i);
  }
  return RoundToInteger(d, negative);
}

std::string NumberText(long value) { return std::to_string(value); }

std::string ParseNodeRecord(std::string_view record, DoorState& state) {
  using enum NodeField;
  std::string drop_path = TrimUpper(NodeRecordField(record, kDropPath));
  state.DropFileName = TrimUpper(NodeRecordField(record, kDropFile));
  state.IrqOverride = Saturated<std::int16_t>(ReadNumber(NodeRecordField(record, kIrq)));
  state.UseFossil = TrimUpper(NodeRecordField(record, kFossil)) == "Y" ? 1 : 0;
  const std::int64_t speed = ReadNumber(NodeRecordField(record, kSpeed));
  // The flow class comes from the speed as written, so a fast line keeps both handshakes.
  state.FlowClass = FlowClassFor(speed);
  state.PortSpeed = Saturated<std::int32_t>(std::min(speed, kMaxPortSpeed));
  return drop_path;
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

std::string ParseDoorSys(TextReader& lines, DoorState& state) {
  std::string port;
  if (!lines.ReadLine(port)) port.clear();
  std::string handle = DoorSysPort(DropItem(port), state);
  ParseDrop(lines, kDoorSys, state, 1);
  return handle;
}

void ParseDorinfo(TextReader& lines, DoorState& state) { ParseDrop(lines, kDorinfo, state); }

void ParseTribbsSys(TextReader& lines, DoorState& state) { ParseDrop(lines, kTribbsSys, state); }

std::string ParseDoor32Sys(TextReader& lines, DoorState& state) {
  std::string line[kNode + 1];
  for (int n = kCommType; n <= kNode; ++n) {
    if (!lines.ReadLine(line[n])) line[n].clear();
    line[n] = Trimmed(line[n]);
  }
  const std::int64_t comm_type = ReadNumber(line[kCommType]);
  state.ComPort = comm_type == 0 ? 0 : 1;
  // A speed of 0 (or none) says nothing about the line: the node record's speed stays.
  const std::int64_t baud = ReadNumber(line[kBaud]);
  if (baud != 0) {
    SetCallerBaud(line[kBaud], state);
    state.PortSpeed = Saturated<std::int32_t>(std::min(baud, kMaxPortSpeed));
  }
  ApplyDataBits("8", state);
  state.UserName = line[kHandleName].empty() ? line[kRealName] : line[kHandleName];
  SetSecurityLevel(line[kSecurity], state);
  SetTimeAllowed(line[kMinutesLeft], state);
  state.AnsiEnabled = ReadNumber(line[kEmulation]) >= 1 ? 1 : 0;
  // A blank handle or -1 (ENiGMA½ writes it) leaves the caller on the default line; a serial
  // handle means nothing outside DOS. Any other handle goes to the line as written, which
  // takes only the digits of a descriptor it was started with.
  if (comm_type != kDoor32CommTelnet || line[kHandle] == "-1") return "";
  return line[kHandle];
}

std::int16_t NodeNumberFromTail(std::string_view tail) {
  const std::size_t first = tail.find_first_not_of(' ');
  const std::string_view rest = first == std::string_view::npos ? "" : tail.substr(first);
  const std::int64_t n = ReadNumber(UpperCase(rest.substr(0, 2)));
  return static_cast<std::int16_t>(n);
}

void Door::ReadNodeNumber() { state_.NodeNumber = NodeNumberFromTail(command_tail_); }

void Door::SetLocalDefaults() {
  state_.ComPort = 0;
  state_.DataBits = 8;
  state_.ParityCode = 0;
  state_.StopBits = 1;
  state_.UserName = state_.LocalUserName;
  state_.AnsiEnabled = 1;
  state_.SecurityLevel = 1000;
  state_.TimeAllowed = 90;
}

std::string Door::ReadNodeRecord(std::string_view file_name) {
  const Result<std::string> record =
      services_.files.ReadRecord(file_name, state_.NodeNumber, kNodeRecordLength);
  if (record.status().failed()) FailStart(ReadFailure(file_name, record.status().reason()), true);
  // A file gone since it was found reads like a record past its end: no drop file named.
  return ParseNodeRecord(record.ok() ? *record : "", state_);
}

bool Door::ReadDoorSys(std::string_view drop_path) {
  const std::unique_ptr<TextReader> lines = OpenDropFile(services_.files, drop_path, state_);
  if (!lines) return false;
  services_.line.SetDefaultDescriptor(1, ParseDoorSys(*lines, state_));
  return true;
}

bool Door::ReadDorinfo(std::string_view drop_path) {
  return ReadDropFile(services_.files, drop_path, state_, ParseDorinfo);
}

bool Door::ReadTribbsSys(std::string_view drop_path) {
  return ReadDropFile(services_.files, drop_path, state_, ParseTribbsSys);
}

bool Door::ReadDoor32Sys(std::string_view drop_path) {
  const std::unique_ptr<TextReader> lines = OpenDropFile(services_.files, drop_path, state_);
  if (!lines) return false;
  services_.line.SetDefaultDescriptor(1, ParseDoor32Sys(*lines, state_));
  return true;
}

}  // namespace dankmire
