// The node record and the drop-file readers over any bytes: each input is read as a
// node record and as each kind of drop file, and every value the door goes on to use stays in
// the range the rest of the door counts on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "door/drop_files.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_files.h"

namespace {

using dankmire::CallRecord;
using dankmire::TextReader;
using dankmire::fuzz::Escaped;
using dankmire::fuzz::Require;

// Empty text passes, so a field the input leaves out is accepted. Only the space counts as a blank
// and only a to z as lower case; a tab or a byte above 127 goes through.
bool IsTrimmedUpper(std::string_view text) {
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return false;
  for (const char c : text) {
    if (c >= 'a' && c <= 'z') return false;
  }
  return true;
}

void CheckNodeRecord(std::string_view record) {
  const dankmire::NodeRecordRead read = dankmire::ParseNodeRecord(record, {});
  const CallRecord& state = read.call;
  const std::string& drop_path = read.DropPath;
  Require(state.FlowClass >= 1 && state.FlowClass <= 3, "FlowClass 1..3");
  Require(state.PortSpeed <= 38400, "PortSpeed <= 38400");
  // Reads as an implication: 2400 passes with any class from 1 to 3, while 9600 passes only with
  // class 3.
  Require(state.PortSpeed <= 2400 || state.FlowClass == 3, "a fast line has both handshakes");
  Require(state.UseFossil == 0 || state.UseFossil == 1, "UseFossil 0 or 1");
  Require(drop_path.size() <= 80 && IsTrimmedUpper(drop_path), "DropPath trimmed, upper-cased");
  Require(state.DropFileName.size() <= 12 && IsTrimmedUpper(state.DropFileName),
          "DropFileName trimmed, upper-cased");
}

// The line settings are 8N1, 7O2, or parity and stop bits as they were (zero here).
void CheckLineSettings(const CallRecord& s) {
  // One decimal digit gives 0 to 9, so a value such as 10 or -1 would mean more than one character
  // was read.
  Require(s.DataBits >= 0 && s.DataBits <= 9, "DataBits the value of one character");
  const bool as_before = s.ParityCode == 0 && s.StopBits == 0;
  const bool eight = s.ParityCode == 0 && s.StopBits == 1;
  const bool seven = s.ParityCode == 1 && s.StopBits == 2;
  Require(as_before || eight || seven, "parity and stop bits from the data bits");
}

void CheckCaller(const CallRecord& s, const char* reader) {
  Require(s.SecurityLevel <= 32000, "SecurityLevel <= 32000", reader);
  Require(s.ComPort >= 0 && s.ComPort <= 9, "ComPort the value of one character", reader);
  Require(s.AnsiEnabled == 0 || s.AnsiEnabled == 1, "AnsiEnabled 0 or 1", reader);
  CheckLineSettings(s);
}

void CheckDropFiles(const std::string& bytes) {
  struct Reader {
    const char* name;
    // A plain function pointer, which a lambda converts to only if it captures nothing; that is
    // why the DOOR.SYS entry spells its name out for the message.
    CallRecord (*parse)(TextReader&, CallRecord);
  };
  static constexpr Reader kReaders[] = {
      {"DOOR.SYS",
       [](TextReader& lines, CallRecord call) {
         const dankmire::DropFileRead read = dankmire::ParseDoorSys(lines, std::move(call));
         // Checked inside the lambda because only the call is handed back, and the handle is gone
         // after that.
         Require(read.handle.empty() || read.call.ComPort == 1, "a handle only with port 1",
                 "DOOR.SYS");
         return read.call;
       }},
      {"DORINFO1.DEF", dankmire::ParseDorinfo},
      {"TRIBBS.SYS", dankmire::ParseTribbsSys},
  };
  for (const Reader& r : kReaders) {
    // Parsing uses up the reader's lines, so each format gets a new one over the same bytes. A
    // shared reader would leave the second format only what the first had not read.
    const auto lines = dankmire::TextReaderFromString(bytes);
    const CallRecord state = r.parse(*lines, {});
    CheckCaller(state, r.name);
    // The table entry is recognised by its function address, so these extra rules need
    // ParseTribbsSys listed directly and not wrapped in a lambda.
    if (r.parse == dankmire::ParseTribbsSys) {
      // A CallerBaud of 0 demands ComPort 0; with a baud of 1 or more the port is left to the
      // range check in CheckCaller.
      Require(state.CallerBaud >= 1 || state.ComPort == 0, "a local logon has no port");
      Require(state.DataBits == 8 && state.ParityCode == 0 && state.StopBits == 1,
              "TRIBBS.SYS is always 8N1");
    }
  }
  // DOOR32.SYS is read outside the table because its handle is checked together with the port, and
  // the table's functions return the call alone.
  const auto lines = dankmire::TextReaderFromString(bytes);
  const dankmire::DropFileRead read = dankmire::ParseDoor32Sys(*lines, {});
  const CallRecord& state = read.call;
  const std::string& handle = read.handle;
  CheckCaller(state, "DOOR32.SYS");
  Require(state.ComPort == 0 || state.ComPort == 1, "DOOR32.SYS names port 1 or none");
  Require(handle != "-1", "-1 is the default line");
  // The rule runs one way: port 1 with an empty handle passes, port 0 with a handle does not.
  Require(handle.empty() || state.ComPort == 1, "a handle only with a port");
  Require(state.PortSpeed >= 0 && state.PortSpeed <= 38400, "PortSpeed 0..38400");
  Require(state.DataBits == 8 && state.ParityCode == 0 && state.StopBits == 1,
          "DOOR32.SYS is always 8N1");
}

// An unquoted item has no blank at either end and no comma; a quoted one no quote.
void CheckItem(const std::string& line) {
  const std::string item = dankmire::DropItem(line);
  Require(item.size() <= line.size(), "an item is part of its line");
  // An empty item has no first or last character to look at, so front and back below must not be
  // reached.
  if (item.empty()) return;
  // Counts on an all-blank line giving an empty item, which has returned above; otherwise the
  // search finds nothing and the index is out of range.
  const bool quoted = line[line.find_first_not_of(' ')] == '"';
  if (quoted) {
    Require(item.find('"') == std::string::npos, "a quoted item ends at its quote", Escaped(line));
  } else {
    Require(item.front() != ' ' && item.back() != ' ' && item.find(',') == std::string::npos,
            "an item ends before a comma, less trailing blanks", Escaped(line));
  }
}

// Plain decimal text reads as its value, wherever the blanks in front of it end.
void CheckNumber(const std::string& line) {
  const std::int64_t value = dankmire::ReadNumber(line);
  // Holds for every line, junk included, since both sides go through the same reading.
  Require(dankmire::ReadNumber("  " + line) == value, "leading blanks are skipped");
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) {
    Require(value == 0, "no digits read as 0");
    return;
  }
  const std::string digits = line.substr(start);
  // Eighteen nines still fit in 64 signed bits, whose largest value has nineteen digits, so
  // std::stoll cannot throw for a number too big.
  constexpr std::size_t kExactDigits = 18;
  // With "  42" the digits are "42" and the value is compared; "42 " or "-5" holds another
  // character, and only the blank rule above applies to it.
  if (digits.size() > kExactDigits || digits.find_first_not_of("0123456789") != std::string::npos)
    return;
  Require(value == std::stoll(digits), "decimal digits read as their value", Escaped(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckNodeRecord(bytes);
  CheckDropFiles(bytes);

  const auto lines = dankmire::TextReaderFromString(bytes);
  std::string line;
  // The flag drops in the loop's step, so only the first line is also tried as a command tail,
  // while items and numbers are checked on every line.
  for (bool first = true; lines->ReadLine(line); first = false) {
    CheckItem(line);
    CheckNumber(line);
    if (first) {
      const std::int16_t node = dankmire::NodeNumberFromTail(line);
      // The bounds are the extremes two characters can spell: "-9" at the bottom and "99" at the
      // top.
      Require(node >= -9 && node <= 99, "a node number of two characters");
    }
  }
  return 0;
}
