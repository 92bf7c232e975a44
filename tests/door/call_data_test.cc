// The call data: node number, node record and the three drop-file readers, against real files
// in a BBS-shaped tree and the drop files real BBS packages write.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "call_files.h"
#include "door/door.h"
#include "door/drop_files.h"
#include "fakes.h"
#include "platform/dos_files.h"
#include "temp_dir.h"

namespace dankmire {
namespace {

using testing::DoorSys;
using testing::FakeDoorEnv;
using testing::JoinLines;
using testing::LineChanges;
using testing::NodeFields;
using testing::NodeRecord;
using testing::TempDir;
using testing::WithChanges;

// The ends of the 64-bit range, where a number too large or too small for it is expected to stop.
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

// Leading blanks are skipped, reading stops at the first character that fits no number, and text
// without digits gives 0. Exact halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4,
// while 2.51 lies past the half and gives 3. Both E and D start an exponent, and one without
// digits is ignored: "1E+" is 1.
TEST(ReadNumber, ReadsTheDecimalPrefixAndRoundsHalfToEven) {
  struct Case {
    std::string text;
    std::int64_t value;
  };
  // Four hundred nines lie beyond the 64-bit integers and beyond a double's range of about
  // 1.8E308, so the result has to pin at the limit and not wrap round.
  const std::string nines(400, '9');
  const Case cases[] = {
      {"", 0},
      {"   ", 0},
      {"  12", 12},
      {"12x", 12},
      {"12 34", 12},
      {"-3", -3},
      {"+7", 7},
      {"abc", 0},
      {".", 0},
      {"-", 0},
      {"- 3", 0},
      {"E5", 0},
      {"2.5", 2},
      {"3.5", 4},
      {"0.5", 0},
      {"1.5", 2},
      {"-2.5", -2},
      {"-3.5", -4},
      {"2.51", 3},
      {"2.4999", 2},
      {".6", 1},
      {"1.2.3", 1},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D2", 100},
      {"2.5E1", 25},
      {"15E-1", 2},
      {"25E-1", 2},
      {"1E", 1},
      {"1E+", 1},
      {"1E9999", kMax64},
      {"-1E9999", kMin64},
      {"1E-9999", 0},
      {"1E99999999999999999999999", kMax64},
      {nines, kMax64},
      {"-" + nines, kMin64},
      {"9223372036854775807", kMax64},
      {"9223372036854775808", kMax64},
      {"-9223372036854775808", kMin64},
      {"-9223372036854775809", kMin64},
      {"9223372036854775806.5", 9223372036854775806},
      {"0000000000000000000000000000000042", 42},
      {"123456789012345678901234567890E-20", 1234567890},
      // Digits past those kept still decide an exact half.
      {"5" + std::string(50, '0') + "1E-52", 1},
      {"5" + std::string(51, '0') + "E-52", 0},
      {"0.5" + std::string(60, '0') + "1", 1},
  };
  for (const Case& c : cases) {
    // The quotes make blanks and the empty text visible in a failure message.
    EXPECT_EQ(ReadNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

// TrimUpper removes blanks only, so a leading tab stays. Bytes from 0x80 up must come through
// unchanged: only a to z are raised. UpperCase keeps the blanks at both ends.
TEST(TextHelpers, TrimUpperUpperCaseAndNumberText) {
  const std::pair<std::string, std::string> trims[] = {
      {"  door.sys  ", "DOOR.SYS"},
      {"", ""},
      {"   ", ""},
      {"a b", "A B"},
      {"\tx ", "\tX"},
      {"Z:\\bbs", "Z:\\BBS"},
      {"\xe9t\xe9", "\xe9T\xe9"},
  };
  for (const auto& [text, trimmed] : trims) EXPECT_EQ(TrimUpper(text), trimmed) << text;
  EXPECT_EQ(UpperCase("  mixed Case 1 "), "  MIXED CASE 1 ");
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(-5), "-5");
  EXPECT_EQ(NumberText(38400), "38400");
}

// An unquoted value ends at the first comma and loses its outer blanks. A quoted one keeps its
// commas and blanks, and what follows the closing quote is dropped. A quote counts only at the
// start of the value, so text with quotes further in comes back whole, and a quote that is never
// closed takes the rest of the line.
TEST(DropItem, ReadsOneValueAndDropsTheRestOfTheLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {"  Test Caller", "Test Caller"},
      {"GR  ", "GR"},
      {"Anytown, USA", "Anytown"},
      {"  a  ,b", "a"},
      {",x", ""},
      {"\"Caller, Test\"", "Caller, Test"},
      {"  \"Caller, Test\"  ,next", "Caller, Test"},
      {"\" padded \"", " padded "},
      {"\"never closed, still read", "never closed, still read"},
      {"say \"hi\"", "say \"hi\""},
  };
  for (const auto& [line, item] : cases) EXPECT_EQ(DropItem(line), item) << line;
}

// The tail is cut before it is read as a number: "123" is node 12. A blank uses up one of the two
// characters, and "A7" gives 0 because no number starts at the letter.
TEST(NodeNumberFromTail, TakesTheFirstTwoCharactersOfTheTail) {
  const std::pair<std::string, int> cases[] = {
      {" 7", 7}, {"7A", 7}, {"A7", 0}, {"123", 12}, {"", 0}, {"1", 1}, {"12 extra", 12},
  };
  for (const auto& [tail, node] : cases) {
    EXPECT_EQ(NodeNumberFromTail(tail), node) << '"' << tail << '"';
  }
}

// A local call is on port 0 with both speeds at 0 and no drop file name. Level, minutes and ANSI
// have no file to come from here, so LocalCall has to supply them itself.
TEST(LocalCall, FillsTheCallForTheLocalScreen) {
  const CallRecord s = LocalCall("Joe Sysop");
  EXPECT_EQ(s.ComPort, 0);
  EXPECT_EQ(s.DataBits, 8);
  EXPECT_EQ(s.ParityCode, 0);
  EXPECT_EQ(s.StopBits, 1);
  EXPECT_EQ(s.UserName, "Joe Sysop");
  EXPECT_EQ(s.AnsiEnabled, 1);
  EXPECT_EQ(s.SecurityLevel, 1000);
  EXPECT_EQ(s.TimeAllowed, 90);
  EXPECT_EQ(s.PortSpeed, 0);
  EXPECT_EQ(s.FlowClass, 0);
  EXPECT_EQ(s.CallerBaud, 0);
  EXPECT_EQ(s.DropFileName, "");
}

// FlowClass goes with the speed: 0 and 1200 give 1, 2400 gives 2, 19200 and 38400 give 3. Speeds
// above 38400 are held there, so a record with 115200 reads as 38400 in class 3.
TEST(ReadNodeRecord, ReadsTheRecordOfThisNode) {
  struct Case {
    std::string label;
    NodeFields fields;
    std::string drop_path;
    std::string drop_name;
    // Taken from the third, fifth and sixth texts of the record. The flag is 1 for "Y" or "y" and
    // 0 for "N" or a blank.
    int irq, use_fossil, port_speed, flow_class;
  };
  const Case cases[] = {
      {"typical",
       {"/home/bbs/node2", "DOOR.SYS", "", "", "N", "38400"},
       "/HOME/BBS/NODE2",
       "DOOR.SYS",
       0,
       0,
       38400,
       3},
      {"blanks trimmed, case raised",
       {"  c:\\bbs\\node2  ", " door.sys", " 5", "xyz", "Y", "  2400"},
       "C:\\BBS\\NODE2",
       "DOOR.SYS",
       5,
       1,
       2400,
       2},
      {"small fossil flag",
       {"", "DORINFO1.DEF", "7", "", "y", "19200"},
       "",
       "DORINFO1.DEF",
       7,
       1,
       19200,
       3},
      {"speed 0 keeps the port",
       {"/bbs", "TRIBBS.SYS", "", "", "N", "0"},
       "/BBS",
       "TRIBBS.SYS",
       0,
       0,
       0,
       1},
      {"blank speed", {"/bbs", "DOOR.SYS", "", "", "", ""}, "/BBS", "DOOR.SYS", 0, 0, 0, 1},
      {"slow line", {"/bbs", "DOOR.SYS", "", "", "N", "1200"}, "/BBS", "DOOR.SYS", 0, 0, 1200, 1},
      {"above 38400",
       {"/bbs", "DOOR.SYS", "", "", "N", "57600"},
       "/BBS",
       "DOOR.SYS",
       0,
       0,
       38400,
       3},
      {"far above 38400",
       {"/bbs", "DOOR.SYS", "", "", "N", "115200"},
       "/BBS",
       "DOOR.SYS",
       0,
       0,
       38400,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeDoorEnv env;
    // Node 2's record follows an unrelated one for node 1.
    env.files.Put("NODES.DAT",
                  NodeRecord({"/other", "TRIBBS.SYS", "9", "", "Y", "300"}) + NodeRecord(c.fields));
    CallRecord node2;
    // The number in the call picks the record. A reader that ignored it would return node 1's
    // path, name and speed, which differ from those of each case.
    node2.NodeNumber = 2;
    const NodeRecordRead read = env.door.ReadNodeRecord("NODES.DAT", node2);
    EXPECT_EQ(read.DropPath, c.drop_path);
    const CallRecord& s = read.call;
    EXPECT_EQ(s.DropFileName, c.drop_name);
    EXPECT_EQ(s.IrqOverride, c.irq);
    EXPECT_EQ(s.UseFossil, c.use_fossil);
    EXPECT_EQ(s.PortSpeed, c.port_speed);
    EXPECT_EQ(s.FlowClass, c.flow_class);
  }
}

// Node 3 is one past the two records in the file and 200 is far past them, while the negative
// numbers lie before the first. The lowest, -32768, is the smallest a 16-bit node number holds:
// taking 1 from it in 16 bits would wrap to 32767. Each must leave the path, the name and the
// speed empty or 0, with no neighbour's record read instead.
TEST(ReadNodeRecord, ANodeWithoutARecordNamesNoDropFile) {
  for (const int node : {3, 200, -1, -32768}) {
    FakeDoorEnv env;
    env.files.Put("NODES.DAT", NodeRecord({"/bbs", "DOOR.SYS"}) + NodeRecord({"/bbs", "X"}));
    CallRecord call;
    call.NodeNumber = static_cast<std::int16_t>(node);
    const NodeRecordRead read = env.door.ReadNodeRecord("NODES.DAT", call);
    EXPECT_EQ(read.DropPath, "") << node;
    EXPECT_EQ(read.call.DropFileName, "") << node;
    EXPECT_EQ(read.call.PortSpeed, 0) << node;
  }
}

// The fields the readers fill, compared as one value.
struct CallData {
  // The cases fill this struct by position, so a member added or moved here means changing
  // kCaller, the literal cases and CallDataOf with it.
  int com_port, caller_baud, data_bits, parity, stop_bits;
  std::string user;
  int security, time_allowed, ansi;
  // The defaulted comparison covers the members as they are declared, so a new one is compared
  // without further code.
  bool operator==(const CallData&) const = default;
};

// GoogleTest finds this through the argument's namespace and prints both sides of a failed
// comparison with it. It has to stay in the namespace of CallData; otherwise a failure would show
// the struct as raw bytes.
void PrintTo(const CallData& d, std::ostream* os) {
  *os << "{com " << d.com_port << ", baud " << d.caller_baud << ", " << d.data_bits << "/"
      << d.parity << "/" << d.stop_bits << ", \"" << d.user << "\", level " << d.security
      << ", time " << d.time_allowed << ", ansi " << d.ansi << "}";
}

// The values stand in the order of CallData's members. PortSpeed and the fields from the node
// record are left out, so a test that depends on them has to check them itself.
CallData CallDataOf(const CallRecord& s) {
  return {s.ComPort,  s.CallerBaud,    s.DataBits,    s.ParityCode, s.StopBits,
          s.UserName, s.SecurityLevel, s.TimeAllowed, s.AnsiEnabled};
}

// DORINFO1.DEF and TRIBBS.SYS for the caller of the kit's DOOR.SYS.
std::string Dorinfo(const LineChanges& changes = {}, std::string_view end = "\r\n") {
  return WithChanges({"EXAMPLE BBS", "JOE", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "TEST",
                      "CALLER", "ANYTOWN, USA", "1", "90", "60"},
                     changes, end);
}

std::string TribbsSys(const LineChanges& changes = {}, std::string_view end = "\r\n") {
  return WithChanges({"1", "Test Caller", "SECRET", "90", "Y", "Y", "60", "555-555-1212",
                      "Anytown, USA", "04/20/80", "1", "1", "38400", "38400", "Y"},
                     changes, end);
}

// Opened as binary so that line ends and control bytes reach the reader just as they are in the
// file. When the file cannot be opened the expectation reports its path, and the test goes on with
// an empty string.
std::string Fixture(std::string_view name) {
  const std::string path =
      std::string(DANKMIRE_SOURCE_DIR) + "/tests/data/dropfiles/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the unchanged sample files give: port 1 at 38400, 8 data bits, parity 0, 1 stop bit, level
// 90, 60 minutes and ANSI on. Most cases start from this and state only what differs.
const CallData kCaller = {1, 38400, 8, 0, 1, "Test Caller", 90, 60, 1};
const CallData kDorinfoCaller = {1, 38400, 8, 0, 1, "TEST CALLER", 90, 60, 1};

// Works on a copy, so the shared expected value stays as it was for the next case. The lambdas
// passed in capture nothing, which is what lets them convert to a plain function pointer.
CallData Changed(CallData d, void (*change)(CallData&)) {
  change(d);
  return d;
}

// A door over the given files, for drop files in a real BBS-shaped tree.
struct DoorOver {
  // The door gets the fakes of its own env except for the files, which are the ones passed in. The
  // tests declare those files before the DoorOver, so that they outlive the door using them.
  DoorOver(Files& files, std::string tail)
      : door(DoorServices{env.line, env.console, env.keyboard, env.clock, env.waiter, env.speaker,
                          env.commands, files, env.signals, env.report},
             std::move(tail)) {}
  // Declared before door and so built first: door's initialiser already hands out parts of env.
  FakeDoorEnv env;
  Door door;
};

using Reader = std::optional<CallRecord> (Door::*)(std::string_view, const CallRecord&);

// The reader DoorInit picks for a drop file name.
Reader ReaderFor(std::string_view drop_file_name) {
  // Four letters decide, so DORINFO1.DEF is found by "DORI". The comparison minds the case, so the
  // name has to come from the node record's reader, which raises it to capitals. A name that
  // matches none gives nullptr.
  static const std::pair<std::string_view, Reader> kReaders[] = {
      {"DOOR", &Door::ReadDoorSys}, {"DORI", &Door::ReadDorinfo}, {"TRIB", &Door::ReadTribbsSys}};
  for (const auto& [prefix, reader] : kReaders) {
    if (drop_file_name.substr(0, 4) == prefix) return reader;
  }
  return nullptr;
}

// One drop file and what has to come out of it. The label serves only to name the case in a
// failure.
struct DropCase {
  std::string label;
  std::string file_name;  // as the BBS wrote it into the node directory
  std::string bytes;
  CallData expected;
};

// In DOOR.SYS the changed lines are 1, the port, 2, the speed, 3, the data bits, 10, the name, 14,
// the password, 15, the level, 19, the minutes, and 20, the graphics mode. A file that ends early,
// by its length or by a Ctrl-Z, is still accepted: the fields after that point stay 0 or empty, as
// in the three-line file that gives port, speed and data bits only.
std::vector<DropCase> DropCases() {
  return {
      {"synchronet DOOR.SYS", "DOOR.SYS", Fixture("synchronet-DOOR.SYS"), kCaller},
      {"enigma DOOR.SYS",
       "DOOR.SYS",
       Fixture("enigma-DOOR.SYS"),
       {1, 57600, 8, 0, 1, "Test Caller", 100, 256, 1}},
      {"synchronet DORINFO1.DEF", "DORINFO1.DEF", Fixture("synchronet-DORINFO1.DEF"),
       kDorinfoCaller},

      {"DOOR.SYS, LF only", "DOOR.SYS", DoorSys({}, "\n"), kCaller},
      {"DOOR.SYS, lone CR", "DOOR.SYS", DoorSys({}, "\r"), kCaller},
      {"lower-case door.sys", "door.sys", DoorSys(), kCaller},
      {"quoted name holding a comma", "DOOR.SYS", DoorSys({{10, "\"Caller, Test\""}}),
       Changed(kCaller, [](CallData& d) { d.user = "Caller, Test"; })},
      {"comma in an item drops the rest of its line", "DOOR.SYS",
       DoorSys({{10, "Test Caller,Anytown"}}), kCaller},
      {"comma in the password shifts nothing", "DOOR.SYS", DoorSys({{14, "pass,word,0,0"}}),
       kCaller},
      {"trailing and leading blanks", "DOOR.SYS",
       DoorSys({{2, "  38400  "}, {10, "  Test Caller   "}, {15, " 90 "}, {20, "GR  "}}), kCaller},
      {"lower-case gr is no ANSI", "DOOR.SYS", DoorSys({{20, "gr"}}),
       Changed(kCaller, [](CallData& d) { d.ansi = 0; })},
      {"NG is no ANSI", "DOOR.SYS", DoorSys({{20, "NG"}}),
       Changed(kCaller, [](CallData& d) { d.ansi = 0; })},
      {"COM0: is no port", "DOOR.SYS", DoorSys({{1, "COM0:"}}),
       Changed(kCaller, [](CallData& d) { d.com_port = 0; })},
      {"COM1 without colon", "DOOR.SYS", DoorSys({{1, "COM1"}}), kCaller},
      {"COM2:", "DOOR.SYS", DoorSys({{1, "COM2:"}}),
       Changed(kCaller, [](CallData& d) { d.com_port = 2; })},
      {"port name too short", "DOOR.SYS", DoorSys({{1, "CO"}}),
       Changed(kCaller, [](CallData& d) { d.com_port = 0; })},
      {"7 data bits", "DOOR.SYS", DoorSys({{3, "7"}}),
       Changed(kCaller,
               [](CallData& d) {
                 d.data_bits = 7;
                 d.parity = 1;
                 d.stop_bits = 2;
               })},
      {"other data bits leave parity and stop bits", "DOOR.SYS", DoorSys({{3, "5"}}),
       Changed(kCaller,
               [](CallData& d) {
                 // The count is stored as it stands, while parity and stop bits keep the 0 of a
                 // fresh record, since neither the rule for 7 nor the one for 8 applies.
                 d.data_bits = 5;
                 d.parity = 0;
                 d.stop_bits = 0;
               })},
      {"DOOR.SYS level above 32000", "DOOR.SYS", DoorSys({{15, "65000"}}),
       Changed(kCaller, [](CallData& d) { d.security = 32000; })},
      {"wild numbers pin at the field's range", "DOOR.SYS",
       DoorSys({{2, "1E9999"}, {15, "-99999"}, {19, "99999"}}),
       Changed(kCaller,
               [](CallData& d) {
                 // Each number stops at the range of its own field: the speed at 32 bits, the
                 // minutes at 16. The level has an upper stop of 32000 of its own, as the case
                 // before shows, but goes down to the 16-bit minimum.
                 d.caller_baud = std::numeric_limits<std::int32_t>::max();
                 d.security = -32768;
                 d.time_allowed = 32767;
               })},
      {"short DOOR.SYS",
       "DOOR.SYS",
       JoinLines({"COM1:", "2400", "8"}),
       {1, 2400, 8, 0, 1, "", 0, 0, 0}},
      {"Ctrl-Z ends DOOR.SYS early",
       "DOOR.SYS",
       DoorSys({{11, "\x1a"}}),
       {1, 38400, 8, 0, 1, "Test Caller", 0, 0, 0}},
      {"empty DOOR.SYS", "DOOR.SYS", "", {0, 0, 0, 0, 0, "", 0, 0, 0}},

      {"DORINFO 2400 BAUD,E,7,1", "DORINFO1.DEF", Dorinfo({{5, "2400 BAUD,E,7,1"}}),
       Changed(kDorinfoCaller,
               [](CallData& d) {
                 d.caller_baud = 2400;
                 d.data_bits = 7;
                 d.parity = 1;
                 d.stop_bits = 2;
               })},
      {"DORINFO speed alone", "DORINFO1.DEF", Dorinfo({{5, "57600"}}),
       Changed(kDorinfoCaller, [](CallData& d) { d.caller_baud = 57600; })},
      {"DORINFO speed line with trailing blanks", "DORINFO1.DEF",
       Dorinfo({{5, "2400 BAUD,N,8,1   "}}),
       Changed(kDorinfoCaller, [](CallData& d) { d.caller_baud = 2400; })},
      {"DORINFO, LF only, lower-case name", "dorinfo1.def", Dorinfo({}, "\n"), kDorinfoCaller},
      {"DORINFO ANSI 0", "DORINFO1.DEF", Dorinfo({{10, "0"}}),
       Changed(kDorinfoCaller, [](CallData& d) { d.ansi = 0; })},
      {"DORINFO COM0", "DORINFO1.DEF", Dorinfo({{4, "COM0"}}),
       Changed(kDorinfoCaller, [](CallData& d) { d.com_port = 0; })},
      {"DORINFO level above 32000", "DORINFO1.DEF", Dorinfo({{11, "40000"}}),
       Changed(kDorinfoCaller, [](CallData& d) { d.security = 32000; })},

      {"TRIBBS.SYS", "TRIBBS.SYS", TribbsSys(), kCaller},
      {"TRIBBS.SYS speed 0 turns the port off", "TRIBBS.SYS", TribbsSys({{13, "0"}}),
       Changed(kCaller,
               [](CallData& d) {
                 d.com_port = 0;
                 d.caller_baud = 0;
               })},
      {"TRIBBS.SYS on COM2 without ANSI", "TRIBBS.SYS", TribbsSys({{6, "N"}, {12, "2"}}),
       Changed(kCaller,
               [](CallData& d) {
                 // Two lines are changed at once to show that each reaches its own field.
                 d.ansi = 0;
                 d.com_port = 2;
               })},
      {"TRIBBS.SYS line is always 8N1", "TRIBBS.SYS", TribbsSys({{15, "7"}}), kCaller},
      {"TRIBBS.SYS level above 32000", "TRIBBS.SYS", TribbsSys({{4, "99999"}}),
       Changed(kCaller, [](CallData& d) { d.security = 32000; })},
  };
}

// The whole chain DoorInit runs: node number, node record naming an upper-cased directory,
// the chosen reader.
TEST(DropFileReaders, ReadTheDropFilesBbsSoftwareWrites) {
  for (const DropCase& c : DropCases()) {
    SCOPED_TRACE(c.label);
    TempDir tree;
    // The tree is written in small letters while the node record hands back its directory in
    // capitals. The case therefore passes only if DosFiles finds names whatever their case.
    tree.Write("bbs/node1/" + c.file_name, c.bytes);
    const std::string node_dir = tree / "bbs/node1";
    // A temporary directory with too long a path stops the test here, where the cause is plain.
    ASSERT_LE(node_dir.size(), 80u);
    tree.Write("nodes.dat", NodeRecord({node_dir, c.file_name}));

    DosFiles files;
    DoorOver d(files, "1");
    CallRecord call;
    call.NodeNumber = NodeNumberFromTail("1");
    // Written as nodes.dat and opened in capitals, so this file too is found without regard to
    // case.
    const NodeRecordRead record = d.door.ReadNodeRecord(tree / "NODES.DAT", call);
    EXPECT_EQ(record.DropPath, UpperCase(node_dir));
    // Uses the name from the record and not the one in the case: "dorinfo1.def" has been raised to
    // capitals by now, which ReaderFor's prefixes need.
    const Reader reader = ReaderFor(record.call.DropFileName);
    ASSERT_NE(reader, nullptr) << record.call.DropFileName;
    // The reader gets the call the node record has already filled, as in the real chain, and
    // returns a new one. An empty optional would mean the drop file could not be opened.
    const std::optional<CallRecord> read = (d.door.*reader)(record.DropPath, record.call);
    ASSERT_TRUE(read);
    EXPECT_EQ(CallDataOf(*read), c.expected);
  }
}

TEST(DropFileReaders, ThePasswordLineIsKeptNowhere) {
  TempDir tree;
  tree.Write("DOOR.SYS", DoorSys({{14, "Hunter2,Hunter3"}}));
  DosFiles files;
  DoorOver d(files, "1");
  CallRecord call;
  call.DropFileName = "DOOR.SYS";
  const std::optional<CallRecord> read = d.door.ReadDoorSys(tree.path(), call);
  ASSERT_TRUE(read);
  const CallRecord& s = *read;
  // The caller's other data must still be right; otherwise a reader that read nothing at all would
  // pass the search below.
  EXPECT_EQ(CallDataOf(s), kCaller);
  // The record's texts, and the door's own, which a reader no longer reaches.
  for (const std::string* field : {&s.DropFileName, &s.UserName, &d.door.CurrentColour(),
                                   &d.door.InputLine(), &d.door.InputUpper()}) {
    EXPECT_EQ(field->find("Hunter"), std::string::npos) << *field;
  }
}

// Two failures are tried with each reader: a directory that exists without a usable drop file in
// it, and a directory that does not exist. Both must give an empty optional, not a record full of
// zeros, which is what an empty file gives.
TEST(DropFileReaders, AMissingDropFileIsReported) {
  TempDir tree;
  tree.MakeDir("node1/DORINFO1.DEF");  // a directory of that name is no drop file
  for (const std::string name : {"DOOR.SYS", "DORINFO1.DEF", "TRIBBS.SYS"}) {
    DosFiles files;
    DoorOver d(files, "1");
    CallRecord call;
    call.DropFileName = name;
    const Reader reader = ReaderFor(name);
    EXPECT_FALSE((d.door.*reader)(tree / "node1", call)) << name;
    EXPECT_FALSE((d.door.*reader)(tree / "nowhere", call)) << name;
  }
}

// Files that remember which names were opened.
class RecordingFiles : public testing::FakeFiles {
 public:
  Result<std::unique_ptr<TextReader>> OpenText(std::string_view dos_name) override {
    // Noted before the open is tried, so a name that cannot be opened is on the list as well.
    opened.emplace_back(dos_name);
    return FakeFiles::OpenText(dos_name);
  }
  std::vector<std::string> opened;
};

// The name is put together with a backslash whatever the path looks like, even after a path with
// forward slashes. A blank path still gets its backslash, so the name then starts at the root and
// not in the current directory.
TEST(DropFileReaders, TheDropFileIsDropPathBackslashName) {
  const std::pair<std::string, std::string> cases[] = {
      {"/HOME/BBS/NODE1", "/HOME/BBS/NODE1\\DORINFO1.DEF"},
      {"", "\\DORINFO1.DEF"},  // a blank DropPath: the root directory
  };
  for (const auto& [drop_path, name] : cases) {
    RecordingFiles files;
    files.Put(name, Dorinfo());
    DoorOver d(files, "1");
    CallRecord call;
    call.DropFileName = "DORINFO1.DEF";
    const std::optional<CallRecord> read = d.door.ReadDorinfo(drop_path, call);
    ASSERT_TRUE(read);
    // Comparing the whole list also shows that the reader opened nothing else and did not try a
    // second spelling.
    EXPECT_EQ(files.opened, std::vector<std::string>{name});
    EXPECT_EQ(CallDataOf(*read), kDorinfoCaller);
  }
}

// Synchronet's DOOR32.SYS for a socket door: "Test Caller", socket 10, 38400, level 90, 60 min.
std::string Door32Sys(const LineChanges& changes = {}, std::string_view end = "\n") {
  // The lines the cases change are 1, the comm type, 2, the handle, 3, the baud, 6, the real name,
  // 7, the handle name, 8, the level, 9, the minutes, and 10, the emulation.
  return WithChanges({"2", "10", "38400", "Synchronet BBS for Linux  Version 3.22a", "2",
                      "Test Caller", "Test Caller", "90", "60", "1", "1"},
                     changes, end);
}

// What DOOR32.SYS gives besides the call record: the line's speed and the handed-over socket.
struct Door32Data {
  // The handle is no field of the call record. The reader tells it to the line, so the test takes
  // it from the fake line and joins it to the record's data here.
  CallData call;
  int port_speed;
  std::string handle;  // the handle the line is told about; empty for the default line
  bool operator==(const Door32Data&) const = default;
};

void PrintTo(const Door32Data& d, std::ostream* os) {
  PrintTo(d.call, os);
  *os << " speed " << d.port_speed << ", handle \"" << d.handle << "\"";
}

TEST(Door32SysReader, ReadsWhatBbsSoftwareWrites) {
  constexpr int kRecordSpeed = 19200;  // the node record's, kept when the file names none
  const CallData caller = kCaller;
  const Door32Data socket_caller = {caller, 38400, "10"};
  // Copies the usual result and changes the copy, so a case states only how it differs.
  const auto with = [&](void (*change)(Door32Data&)) {
    Door32Data d = socket_caller;
    change(d);
    return d;
  };
  const struct {
    std::string label;
    std::string bytes;
    Door32Data expected;
  } cases[] = {
      {"synchronet, LF only", Fixture("synchronet-DOOR32.SYS"), socket_caller},
      {"enigma, CR LF, handle -1",
       Fixture("enigma-door32.sys"),
       {{1, 115200, 8, 0, 1, "Test Caller", 100, 546, 1}, 38400, ""}},
      {"CR LF", Door32Sys({}, "\r\n"), socket_caller},
      {"comm type 0 is local", Door32Sys({{1, "0"}}), with([](Door32Data& d) {
         d.call.com_port = 0;
         d.handle = "";
       })},
      {"comm type 1 has no handle on Linux", Door32Sys({{1, "1"}, {2, "3"}}),
       with([](Door32Data& d) { d.handle = ""; })},
      {"handle 0", Door32Sys({{2, "0"}}), with([](Door32Data& d) { d.handle = "0"; })},
      {"handle -1", Door32Sys({{2, " -1 "}}), with([](Door32Data& d) { d.handle = ""; })},
      {"blank handle", Door32Sys({{2, "  "}}), with([](Door32Data& d) { d.handle = ""; })},
      // Any other handle goes to the line as written, for it to take or refuse.
      {"huge handle", Door32Sys({{2, "99999999999999"}}),
       with([](Door32Data& d) { d.handle = "99999999999999"; })},
      {"handle -2", Door32Sys({{2, "-2"}}), with([](Door32Data& d) { d.handle = "-2"; })},
      {"handle with letters", Door32Sys({{2, " 5abc"}}),
       with([](Door32Data& d) { d.handle = "5abc"; })},
      {"handle with a sign", Door32Sys({{2, "+5"}}), with([](Door32Data& d) { d.handle = "+5"; })},
      {"emulation 0 is ASCII", Door32Sys({{10, "0"}}),
       with([](Door32Data& d) { d.call.ansi = 0; })},
      {"emulation 2 Avatar", Door32Sys({{10, "2"}}), socket_caller},
      {"emulation 3 RIP", Door32Sys({{10, "3"}}), socket_caller},
      {"emulation 4 Max Graphics", Door32Sys({{10, "4"}}), socket_caller},
      {"blank emulation", Door32Sys({{10, ""}}), with([](Door32Data& d) { d.call.ansi = 0; })},
      {"huge emulation", Door32Sys({{10, "1E99"}}), socket_caller},
      {"no handle name: the real name", Door32Sys({{7, " "}, {6, "Real Name"}}),
       with([](Door32Data& d) { d.call.user = "Real Name"; })},
      {"the handle name wins", Door32Sys({{6, "Real Name"}, {7, "Bud"}}),
       with([](Door32Data& d) { d.call.user = "Bud"; })},
      {"a name keeps its comma and loses its blanks", Door32Sys({{7, "  Caller, Test  "}}),
       with([](Door32Data& d) { d.call.user = "Caller, Test"; })},
      {"baud 0 keeps the speed", Door32Sys({{3, "0"}}), with([](Door32Data& d) {
         // No usable speed in the file: the caller's speed is 0, while the line keeps the 19200
         // that the node record supplied.
         d.call.caller_baud = 0;
         d.port_speed = kRecordSpeed;
       })},
      {"blank baud keeps the speed", Door32Sys({{3, ""}}), with([](Door32Data& d) {
         d.call.caller_baud = 0;
         d.port_speed = kRecordSpeed;
       })},
      {"a baud below 0 keeps the speed", Door32Sys({{3, "-1"}}), with([](Door32Data& d) {
         // A negative number is expected as 0 and not as -1.
         d.call.caller_baud = 0;
         d.port_speed = kRecordSpeed;
       })},
      {"slow baud", Door32Sys({{3, "2400"}}), with([](Door32Data& d) {
         d.call.caller_baud = 2400;
         d.port_speed = 2400;
       })},
      {"huge numbers pin", Door32Sys({{3, "1E99"}, {8, "99999"}, {9, "99999"}}),
       with([](Door32Data& d) {
         // 1E99 stops at the 32-bit limit in CallerBaud, while PortSpeed stays at its cap of
         // 38400, the value socket_caller already has.
         d.call.caller_baud = std::numeric_limits<std::int32_t>::max();
         d.call.security = 32000;
         d.call.time_allowed = 32767;
       })},
      {"short file", "2\n10\n", {{1, 0, 8, 0, 1, "", 0, 0, 0}, kRecordSpeed, "10"}},
      {"empty file", "", {{0, 0, 8, 0, 1, "", 0, 0, 0}, kRecordSpeed, ""}},
  };
  // In the last two cases the line is 8 data bits, parity 0 and 1 stop bit even though the file
  // says nothing of it. This differs from DOOR.SYS, where an empty file leaves all three at 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeDoorEnv env;
    // The fake files get the full name the reader will ask for: the directory, a backslash and the
    // drop file's name.
    env.files.Put("/BBS/NODE1\\DOOR32.SYS", c.bytes);
    CallRecord call;
    call.DropFileName = "DOOR32.SYS";
    call.PortSpeed = kRecordSpeed;
    const std::optional<CallRecord> read = env.door.ReadDoor32Sys("/BBS/NODE1", call);
    ASSERT_TRUE(read);
    const CallRecord& s = *read;
    // Asserted, not just expected, because the next lines index the first entry. The line is told
    // something in each case, with an empty handle where the file gives none to use.
    ASSERT_EQ(env.line.default_descriptors.size(), 1u);
    // The number told to the line is 1 for the local call too, where the record's own port is 0.
    EXPECT_EQ(env.line.default_descriptors[0].first, 1);
    EXPECT_EQ((Door32Data{CallDataOf(s), s.PortSpeed, env.line.default_descriptors[0].second}),
              c.expected);
  }
}

// Line 1 may name the line instead of a port, as other door kits read it: the caller on
// standard I/O, or the caller's socket as a descriptor. Such a call is a remote one on port 1.
TEST(DropFileReaders, DoorSysLineOneMayNameTheLine) {
  const struct {
    std::string line_one;
    int com_port;
    std::string handle;  // what the line is told
  } cases[] = {
      {"COM1:", 1, ""},
      {"COM0:", 0, ""},
      {"COM0:STDIO", 1, ""},
      {"com0:stdio", 1, ""},
      {"COM0: STDIO", 1, ""},
      {"COM0:SOCKET10", 1, "10"},
      {"com0:Socket10", 1, "10"},
      {"COM0:HANDLE7", 1, "7"},
      {"COM0SOCKET10", 1, "10"},
      {"\"COM0:SOCKET10\"", 1, "10"},
      {"COM0:SOCKET10,38400", 1, "10"},
      // A socket without its number is the default line, as a blank DOOR32.SYS handle is; a
      // number the line cannot take goes to it all the same, for it to refuse.
      {"COM0:SOCKET", 1, ""},
      {"COM0:SOCKET5abc", 1, "5ABC"},
      // Names it does not know stay a local logon; a real port keeps its number.
      {"COM0:STDIOX", 0, ""},
      {"COM0:FOSSIL", 0, ""},
      {"COM1:SOCKET10", 1, ""},
      {"COM2:STDIO", 2, ""},
  };
  for (const auto& c : cases) {
    // Both line ends are tried because a CR left on the line would turn STDIO into a name the
    // reader does not know.
    for (const std::string_view end : {"\r\n", "\n"}) {
      SCOPED_TRACE(c.line_one);
      FakeDoorEnv env;
      env.files.Put("/BBS/NODE1\\DOOR.SYS", DoorSys({{1, c.line_one}}, end));
      CallRecord call;
      call.DropFileName = "DOOR.SYS";
      const std::optional<CallRecord> read = env.door.ReadDoorSys("/BBS/NODE1", call);
      ASSERT_TRUE(read);
      CallData expected = kCaller;
      expected.com_port = c.com_port;
      EXPECT_EQ(CallDataOf(*read), expected);
      // The whole list is compared: the line is told exactly once and for port 1, even when the
      // call is local or on COM2. An empty handle stands for the default line.
      EXPECT_EQ(env.line.default_descriptors,
                (std::vector<std::pair<int, std::string>>{{1, c.handle}}));
    }
  }
}

// Nothing may reach the line when the open fails, not even the empty handle that an empty file
// leads to.
TEST(Door32SysReader, AMissingFileIsReportedAndTellsTheLineNothing) {
  FakeDoorEnv env;
  CallRecord call;
  call.DropFileName = "DOOR32.SYS";
  EXPECT_FALSE(env.door.ReadDoor32Sys("/BBS/NODE1", call));
  EXPECT_TRUE(env.line.default_descriptors.empty());
}

// DORINFO's graphics line turns ANSI off only when it is "0"; every other value a BBS writes
// there (1 for colour, 2 and 3 for the richer modes some write) means ANSI.
TEST(DropFileReaders, DorinfoGraphicsOtherThanZeroMeansAnsi) {
  const struct {
    const char* graphics;
    int ansi;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 1}, {"3", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graphics);
    TempDir tree;
    tree.Write("bbs/node1/DORINFO1.DEF", Dorinfo({{10, c.graphics}}));
    const std::string node_dir = tree / "bbs/node1";
    tree.Write("nodes.dat", NodeRecord({node_dir, "DORINFO1.DEF"}));
    DosFiles files;
    DoorOver d(files, "1");
    CallRecord call;
    call.NodeNumber = NodeNumberFromTail("1");
    const NodeRecordRead record = d.door.ReadNodeRecord(tree / "NODES.DAT", call);
    const std::optional<CallRecord> read = d.door.ReadDorinfo(record.DropPath, record.call);
    ASSERT_TRUE(read);
    // The field is 0 or 1, so a 2 or a 3 in the file must not be copied through as it is.
    EXPECT_EQ(read->AnsiEnabled, c.ansi);
  }
}

}  // namespace
}  // namespace dankmire
