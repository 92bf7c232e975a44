// dankmire-nodes: the record layout, the values it refuses, and writes that touch only their own
// record.
#include "nodes/node_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes.h"
#include "temp_dir.h"

namespace dankmire::testing {
namespace {

using nodes::NodeRecord;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

NodeRecord Sample(std::string path, std::string drop, std::string irq = "",
                  std::string fossil = "N", std::string speed = "0") {
  NodeRecord r;
  r.drop_path = std::move(path);
  r.drop_file = std::move(drop);
  r.irq = std::move(irq);
  r.fossil = std::move(fossil);
  r.speed = std::move(speed);
  return r;
}

// Three records that differ in every field, so a write that strays shows up.
std::string ThreeRecords() {
  return nodes::FormatRecord(Sample("/srv/bbs/node1", "DOOR.SYS", "4", "Y", "38400")) +
         nodes::FormatRecord(Sample("/srv/bbs/node2", "DORINFO1.DEF", "", "N", "0")) +
         nodes::FormatRecord(Sample("/srv/bbs/node3", "TRIBBS.SYS", "11", "N", "2400"));
}

struct Tool {
  int status = -1;
  std::string out;
  std::string err;
};

Tool RunTool(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  Tool t;
  t.status = nodes::RunNodesTool(args, out, err);
  t.out = out.str();
  t.err = err.str();
  return t;
}

TEST(NodeRecords, FieldsFillTheRecordInOrder) {
  std::size_t offset = 0;
  for (const NodeFieldLayout& l : kNodeRecordLayout) {
    EXPECT_EQ(l.offset, offset);
    offset += l.length;
  }
  EXPECT_EQ(offset, kNodeRecordLength);
}

TEST(NodeRecords, FormattingTheSampleNodesGivesTheSampleFileByteForByte) {
  const std::string sample = ReadAll(std::string(DANKMIRE_SOURCE_DIR) + "/data/DANKMIRE.INF");
  const std::string made = nodes::FormatRecord(Sample("NODE1", "DOOR.SYS")) +
                           nodes::FormatRecord(Sample("NODE2", "DORINFO1.DEF")) +
                           nodes::FormatRecord(Sample("NODE3", "TRIBBS.SYS"));
  EXPECT_EQ(made, sample);
}

TEST(NodeRecords, RecordsRoundTrip) {
  const NodeRecord cases[] = {
      Sample("NODE1", "DOOR.SYS"),
      Sample("/home/bbs/nodes/node12/drop", "dorinfo1.def", "5", "Y", "19200"),
      Sample(std::string(80, 'p'), "TRIBBS.SYS", "99", "N", "999999"),
      Sample("a", "DOOR", "", "", ""),
      Sample("/sbbs/node1", "DOOR32.SYS"),
      Sample("/sbbs/node1", "door32.sys"),
  };
  for (const NodeRecord& r : cases) {
    ASSERT_EQ(nodes::CheckRecord(r), "") << r.drop_path;
    const std::string bytes = nodes::FormatRecord(r);
    ASSERT_EQ(bytes.size(), kNodeRecordLength);
    EXPECT_EQ(nodes::ParseRecord(bytes), r) << r.drop_path;
  }
}

TEST(NodeRecords, ADoor32RecordSetByTheToolIsReadByTheDoorAsDoor32) {
  TempDir dir;
  const std::string path = dir.Write("DANKMIRE.INF", ThreeRecords());
  const Tool t = RunTool({"set", path, "2", "--path", "/sbbs/node2", "--drop", "door32.sys"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(nodes::ParseRecord(ReadAll(path).substr(104, 104)),
            Sample("/sbbs/node2", "door32.sys"));
  const Tool listed = RunTool({"list", path});
  EXPECT_NE(listed.out.find("door32.sys"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("no reader"), std::string::npos) << listed.out;

  FakeDoorEnv env("2");
  env.files.Put("DANKMIRE.INF", ReadAll(path));
  env.files.Put("/SBBS/NODE2\\DOOR32.SYS", "2\n9\n38400\nBBS\n1\nReal\nBud\n90\n60\n1\n2\n");
  ASSERT_FALSE(env.Run([&] { env.door.DoorInit({.NodeRecordFile = "DANKMIRE.INF"}); }));
  EXPECT_EQ(env.door.call().UserName, "Bud");
  EXPECT_EQ(env.line.default_descriptors, (std::vector<std::pair<int, std::string>>{{1, "9"}}));
}

TEST(NodeRecords, WhatTheToolWritesIsWhatTheDoorReads) {
  FakeDoorEnv env("2");
  env.files.Put("DANKMIRE.INF", ThreeRecords());
  CallRecord node2;
  node2.NodeNumber = NodeNumberFromTail("2");
  const NodeRecordRead read = env.door.ReadNodeRecord("DANKMIRE.INF", node2);
  EXPECT_EQ(read.DropPath, "/SRV/BBS/NODE2");
  EXPECT_EQ(read.call.DropFileName, "DORINFO1.DEF");

  FakeDoorEnv node3("3");
  node3.files.Put("DANKMIRE.INF", ThreeRecords());
  CallRecord call3;
  call3.NodeNumber = NodeNumberFromTail("3");
  const CallRecord record3 = node3.door.ReadNodeRecord("DANKMIRE.INF", call3).call;
  EXPECT_EQ(record3.IrqOverride, 11);
  EXPECT_EQ(record3.PortSpeed, 2400);
  EXPECT_EQ(record3.UseFossil, 0);
}

TEST(NodeRecords, ValuesThatDoNotFitAreRefused) {
  struct Case {
    nodes::Field field;
    std::string value;
    std::string says;
  } cases[] = {
      {nodes::Field::kDropPath, std::string(81, 'p'), "--path"},
      {nodes::Field::kDropPath, "", "must not be empty"},
      {nodes::Field::kDropPath, "/srv/bbs/node1 ", "blank"},
      {nodes::Field::kDropPath, "/srv/bbs\tnode1", "control character"},
      {nodes::Field::kDropFile, "DORINFO1.DEFX", "at most 12"},
      {nodes::Field::kDropFile, "CHAIN.TXT", "not a drop file the door reads"},
      {nodes::Field::kDropFile, "n1/DOOR.SYS", "file name only"},
      {nodes::Field::kDropFile, "DOOR32.TXT", "another format"},
      {nodes::Field::kIrq, "123", "at most 2"},
      {nodes::Field::kIrq, "a", "whole number"},
      {nodes::Field::kIrq, "-1", "whole number"},
      {nodes::Field::kFossil, "X", "Y or N"},
      {nodes::Field::kSpeed, "1152000", "at most 6"},
      {nodes::Field::kSpeed, "fast", "whole number"},
      {nodes::Field::kSpare, "ABCD", "at most 3"},
      {nodes::Field::kDropPath, "/srv/bbs\x1b[2Jnode1", "control character"},
      {nodes::Field::kDropPath, "/srv/bbs/\xc2\x9b[2J", "control character"},  // C1 CSI
      {nodes::Field::kDropPath, "/srv/bbs/\x9b[2J", "not valid UTF-8"},
      {nodes::Field::kDropPath, "/srv/bbs/\xff", "not valid UTF-8"},
      {nodes::Field::kDropPath, "/srv/\xc0\xaf", "not valid UTF-8"},      // overlong '/'
      {nodes::Field::kDropPath, "/srv/\xed\xa0\x80", "not valid UTF-8"},  // a surrogate
      {nodes::Field::kDropPath, "/srv/\xe2\x82", "not valid UTF-8"},      // cut short
      {nodes::Field::kDropFile, "DOOR.\x85YS", "not valid UTF-8"},
  };
  for (const Case& c : cases) {
    NodeRecord r = Sample("NODE1", "DOOR.SYS");
    r[c.field] = c.value;
    EXPECT_NE(nodes::CheckRecord(r).find(c.says), std::string::npos)
        << c.value << ": " << nodes::CheckRecord(r);
  }
  // Letters beyond ASCII are fine in a directory name.
  EXPECT_EQ(nodes::CheckRecord(Sample("/srv/b\xc3\xbc/n\xe2\x82\xac", "DOOR.SYS")), "");
}

TEST(NodeRecords, NodeNumbers) {
  struct Case {
    std::string text;
    int node;  // 0: refused
  } cases[] = {{"1", 1},   {"07", 7}, {"99", 99}, {"0", 0},  {"-1", 0},
               {"100", 0}, {"", 0},   {"1a", 0},  {" 1", 0}, {"+1", 0}};
  for (const Case& c : cases) {
    const nodes::Checked<int> n = nodes::ParseNodeNumber(c.text);
    EXPECT_EQ(n.ok() ? n.value : 0, c.node) << '"' << c.text << '"';
  }
}

TEST(NodeRecords, PlanWritesOnlyTheRecordOrBlanksBeforeIt) {
  const std::string record = nodes::FormatRecord(Sample("NODE2", "DOOR.SYS"));
  struct Case {
    std::uint64_t file_size;
    int node;
    std::uint64_t offset;
    std::size_t blanks;
  } cases[] = {
      {312, 2, 104, 0},  // inside the file: the record's own bytes only
      {104, 2, 104, 0},  // right after the last record
      {0, 3, 0, 208},    // an empty file grows by two blank records first
      {50, 2, 50, 54},   // a short last record is padded with blanks
      {150, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const nodes::RecordWrite w = nodes::PlanWrite(c.file_size, c.node, record);
    EXPECT_EQ(w.offset, c.offset) << c.file_size << " " << c.node;
    EXPECT_EQ(w.bytes, std::string(c.blanks, ' ') + record) << c.file_size << " " << c.node;
  }
}

TEST(NodeRecords, SettingANodeLeavesTheOtherRecordsByteIdentical) {
  TempDir dir;
  const std::string path = dir.Write("DANKMIRE.INF", ThreeRecords());
  const std::string before = ReadAll(path);
  const Tool t = RunTool({"set", path, "2", "--path", "/var/bbs/n2", "--drop=DOOR.SYS", "--irq",
                          "7", "--fossil", "y", "--speed", "57600"});
  ASSERT_EQ(t.status, 0) << t.err;
  const std::string after = ReadAll(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 104), before.substr(0, 104));
  EXPECT_EQ(after.substr(208), before.substr(208));
  EXPECT_EQ(nodes::ParseRecord(after.substr(104, 104)),
            Sample("/var/bbs/n2", "DOOR.SYS", "7", "Y", "57600"));
}

TEST(NodeRecords, AFileShorterThanTheRecordGrowsWithBlankRecords) {
  TempDir dir;
  const std::string one = nodes::FormatRecord(Sample("NODE1", "DOOR.SYS"));
  const std::string path = dir.Write("DANKMIRE.INF", one);
  ASSERT_EQ(RunTool({"set", path, "4", "--path", "NODE4", "--drop", "TRIBBS.SYS"}).status, 0);
  const std::string after = ReadAll(path);
  ASSERT_EQ(after.size(), 4 * kNodeRecordLength);
  EXPECT_EQ(after.substr(0, 104), one);
  EXPECT_EQ(after.substr(104, 208), std::string(208, ' '));
  EXPECT_EQ(nodes::ParseRecord(after.substr(312)).drop_file, "TRIBBS.SYS");

  // A missing file is created the same way.
  const std::string fresh = dir / "NEW.INF";
  ASSERT_EQ(RunTool({"set", fresh, "2", "--path", "NODE2", "--drop", "DOOR.SYS"}).status, 0);
  EXPECT_EQ(ReadAll(fresh).substr(0, 104), std::string(104, ' '));
  EXPECT_EQ(ReadAll(fresh).size(), 208u);
}

TEST(NodeRecords, RefusedCommandsSayWhyAndChangeNothing) {
  struct Case {
    std::vector<std::string> args;  // FILE stands for the file's path
    int status;
    std::string says;
  } cases[] = {
      {{"set", "FILE", "-1", "--path", "N", "--drop", "DOOR.SYS"}, 1, "from 1 to 99"},
      {{"set", "FILE", "0", "--path", "N", "--drop", "DOOR.SYS"}, 1, "from 1 to 99"},
      {{"set", "FILE", "two", "--path", "N", "--drop", "DOOR.SYS"}, 1, "from 1 to 99"},
      {{"set", "FILE", "2", "--path", std::string(90, 'x'), "--drop", "DOOR.SYS"}, 1, "at most 80"},
      {{"set", "FILE", "2", "--path", "N", "--drop", "DOOR.SYS", "--speed", "9k6"}, 1, "number"},
      {{"set", "FILE", "2", "--path", "N", "--drop", "door32.bbs"}, 1, "another format"},
      {{"set", "FILE", "2", "--path", "N", "--drop", "CHAIN.TXT"}, 1, "CHAIN.TXT"},
      {{"set", "FILE", "2", "--path", "N"}, 2, "--drop"},
      {{"set", "FILE", "2", "--path", "N", "--drop"}, 2, "needs a value"},
      {{"set", "FILE", "2", "--path", "N", "--drop", "DOOR.SYS", "--port", "1"}, 2, "--port"},
      {{"set", "FILE"}, 2, "NODE"},
      {{"frobnicate", "FILE"}, 2, "frobnicate"},
      {{}, 2, "FILE"},
  };
  for (Case& c : cases) {
    TempDir dir;
    const std::string path = dir.Write("DANKMIRE.INF", ThreeRecords());
    for (std::string& a : c.args) {
      if (a == "FILE") a = path;
    }
    const Tool t = RunTool(c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(t.status, c.status) << shown << ": " << t.err;
    EXPECT_NE(t.err.find(c.says), std::string::npos) << shown << ": " << t.err;
    EXPECT_EQ(ReadAll(path), ThreeRecords()) << shown;
    if (c.status == 2) {
      EXPECT_NE(t.err.find("Usage:"), std::string::npos) << shown;
    }
  }
}

// A directory that is not there yet is written all the same (the BBS may make it later), with a
// warning that names it; one the door will find, as the door finds it, gets none.
TEST(NodeRecords, SetWarnsOfAPathTheDoorWillNotFind) {
  TempDir dir;
  dir.MakeDir("game/node1");
  dir.Write("game/notadir", "");
  const std::string file = dir / "game/DANKMIRE.INF";
  struct Case {
    std::string path;
    std::string warning;  // empty: none
  } cases[] = {
      {"NODE1", ""},  // relative to the game directory, in any case
      {dir / "game/node1", ""},
      {"C:" + dir / "GAME/Node1", ""},
      {"NODE2", "--path NODE2: there is no directory " + dir / "game/NODE2"},
      {"node1\\SUB", "--path node1\\SUB: there is no directory " + dir / "game/node1/SUB"},
      {dir / "elsewhere", "there is no directory " + dir / "elsewhere"},
      {"notadir", dir / "game/notadir is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Tool t = RunTool({"set", file, "3", "--path", c.path, "--drop", "DOOR.SYS"});
    EXPECT_EQ(t.status, 0) << t.err;
    if (c.warning.empty()) {
      EXPECT_EQ(t.err, "");
    } else {
      EXPECT_NE(t.err.find("dankmire-nodes: warning: "), std::string::npos) << t.err;
      EXPECT_NE(t.err.find(c.warning + "; node 3 cannot start until it is there\n"),
                std::string::npos)
          << t.err;
    }
    EXPECT_EQ(nodes::ParseRecords(ReadAll(file)).at(2).drop_path, c.path);
  }
}

TEST(NodeRecords, RefusedSetLeavesNoFileBehind) {
  TempDir dir;
  const std::string path = dir / "NEW.INF";
  EXPECT_EQ(RunTool({"set", path, "1", "--path", "", "--drop", "DOOR.SYS"}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(NodeRecords, ListShowsEveryRecordAndWhatTheDoorWillMakeOfIt) {
  TempDir dir;
  const std::string path =
      dir.Write("DANKMIRE.INF", ThreeRecords() + std::string(104, ' ') +
                                    nodes::FormatRecord(Sample("NODE5", "X", "", "N", "0")));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{path}, std::vector<std::string>{"list", path}}) {
    const Tool t = RunTool(args);
    ASSERT_EQ(t.status, 0) << t.err;
    std::istringstream lines(t.out);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    ASSERT_EQ(all.size(), 7u) << t.out;
    EXPECT_EQ(all[1], "   1  DOOR.SYS      4    Y       38400   /srv/bbs/node1");
    EXPECT_EQ(all[2], "   2  DORINFO1.DEF  -    N       0       /srv/bbs/node2");
    EXPECT_NE(all[4].find("(blank"), std::string::npos);
    EXPECT_NE(all[6].find("Could not find your X file."), std::string::npos);
  }
  const Tool missing = RunTool({"list", dir / "NONE.INF"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("NONE.INF"), std::string::npos);
}

// Only a node record file is written: its size a whole number of records, each record with the
// fields a record has. Anything else named by mistake stays as it was.
TEST(NodeRecords, SetRefusesAFileThatIsNoNodeRecordFile) {
  const std::string config = ReadAll(std::string(DANKMIRE_SOURCE_DIR) + "/data/BBSDOOR.CFG");
  const std::string binary = ReadAll("/proc/self/exe");
  ASSERT_GT(binary.size(), 4 * kNodeRecordLength);
  const std::string record = nodes::FormatRecord(Sample("NODE1", "DOOR.SYS"));
  std::string text_lines;
  while (text_lines.size() < 2 * kNodeRecordLength) text_lines += "a line of text\n";
  text_lines.resize(2 * kNodeRecordLength);
  struct Case {
    const char* name;
    std::string bytes;
    std::string says;
  } cases[] = {
      {"the game's configuration", config, "not a whole number"},
      {"a program", binary, ""},
      {"the start of a program, twenty records long", binary.substr(0, 20 * kNodeRecordLength),
       "record 1"},
      {"a record and a half", record + record.substr(0, 50), "not a whole number"},
      {"text lines of two records' size", text_lines, "record 1"},
      {"a number field with a letter", ThreeRecords().replace(2 * 104 + 99, 1, "x"), "record 3"},
      {"a FOSSIL flag of a digit", ThreeRecords().replace(104 + 97, 1, "1"), "record 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.Write("DANKMIRE.INF", c.bytes);
    const Tool t = RunTool({"set", path, "2", "--path", "NODE2", "--drop", "DOOR.SYS"});
    EXPECT_EQ(t.status, 1) << t.err;
    EXPECT_NE(t.err.find("not a node record file"), std::string::npos) << t.err;
    EXPECT_NE(t.err.find(c.says), std::string::npos) << t.err;
    EXPECT_EQ(t.out, "");
    EXPECT_TRUE(ReadAll(path) == c.bytes) << "the file is unchanged";
  }
}

TEST(NodeRecords, SetTakesAnEmptyFileAndRecordsAnotherToolWrote) {
  TempDir dir;
  const std::string empty = dir.Write("EMPTY.INF", "");
  EXPECT_EQ(RunTool({"set", empty, "1", "--path", "N1", "--drop", "DOOR.SYS"}).status, 0);
  EXPECT_EQ(ReadAll(empty).size(), kNodeRecordLength);
  // Records the door reads though the tool would not write them: a drop file it has no reader
  // for, a small FOSSIL flag, numbers with blanks before them, bytes of another code page.
  std::string foreign = nodes::FormatRecord(Sample("NODE5", "X", "", "N", "0"));
  foreign.replace(92, 2, " 5").replace(97, 1, "y").replace(98, 6, " 2400 ").replace(3, 1, "\x8e");
  const std::string path = dir.Write("OTHER.INF", foreign);
  const Tool t = RunTool({"set", path, "2", "--path", "N2", "--drop", "DOOR.SYS"});
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(ReadAll(path).substr(0, kNodeRecordLength), foreign);
}

// A planted record must not reach the sysop's terminal as controls.
TEST(NodeRecords, ListShowsControlAndInvalidBytesEscaped) {
  TempDir dir;
  std::string planted = nodes::FormatRecord(Sample("NODE1", "DOOR.SYS"));
  const std::string path_bytes = "\x1b]0;owned\x07\xc2\x9b[2J\x9b[31m\xff\x7f/b\xc3\xbc/ro";
  planted.replace(0, path_bytes.size(), path_bytes);
  planted.replace(80, 8, "\x1b[5mDOR\x85");
  const std::string path = dir.Write("DANKMIRE.INF", planted);
  const Tool t = RunTool({"list", path});
  ASSERT_EQ(t.status, 0) << t.err;
  for (const char byte : {'\x1b', '\x07', '\x7f', '\x9b', '\x85', '\xff'}) {
    EXPECT_EQ(t.out.find(byte), std::string::npos) << int(static_cast<unsigned char>(byte));
  }
  for (const std::string shown :
       {"\\x1b]0;owned\\x07\\xc2\\x9b[2J\\x9b[31m\\xff\\x7f/b\xc3\xbc/ro", "\\x1b[5mDOR\\x85"}) {
    EXPECT_NE(t.out.find(shown), std::string::npos) << shown << " in\n" << t.out;
  }
}

TEST(NodeRecords, HelpNamesEveryOption) {
  const Tool t = RunTool({"--help"});
  EXPECT_EQ(t.status, 0);
  for (const nodes::FieldOption& o : nodes::kOptions) {
    EXPECT_NE(t.out.find(o.option), std::string::npos) << o.option;
  }
}

}  // namespace
}  // namespace dankmire::testing
