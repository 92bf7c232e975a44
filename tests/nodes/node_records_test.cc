// The node record rules: the layout as text, the values refused, node numbers, and records the
// door reads as the tool meant them.
#include "nodes/node_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "nodes_test_support.h"

namespace dankmire::testing {
namespace {

// Checks that the record layout, the formatter, the parser, the value checks and the door's own
// reader all agree on what a node record is. FormatRecord and ParseRecord have to undo each other
// for records that CheckRecord accepts. Bytes made by the formatter are also compared with the
// sample data file and handed to the door through a FakeDoorEnv, so a change to the layout has to
// suit both programs.
TEST(NodeRecords, FieldsFillTheRecordInOrder) {
  std::size_t offset = 0;
  // The running offset makes each field start where the one before it ended, so a gap, an overlap
  // or a misplaced entry fails at that field.
  for (const NodeFieldLayout& l : kNodeRecordLayout) {
    EXPECT_EQ(l.offset, offset);
    offset += l.length;
  }
  EXPECT_EQ(offset, kNodeRecordLength);
}

TEST(NodeRecords, FormattingTheSampleNodesGivesTheSampleFileByteForByte) {
  const std::string sample = ReadAll(std::string(DANKMIRE_SOURCE_DIR) + "/data/DANKMIRE.INF");
  // Records follow each other with no separator, and the comparison covers the blank padding too.
  const std::string made = nodes::FormatRecord(Sample("NODE1", "DOOR.SYS")) +
                           nodes::FormatRecord(Sample("NODE2", "DORINFO1.DEF")) +
                           nodes::FormatRecord(Sample("NODE3", "TRIBBS.SYS"));
  EXPECT_EQ(made, sample);
}

TEST(NodeRecords, RecordsRoundTrip) {
  // The third record fills its path, IRQ and speed fields to the last byte, leaving no padding to
  // mark their ends. The fourth leaves the IRQ, FOSSIL flag and speed empty, which is accepted.
  const NodeRecord cases[] = {
      Sample("NODE1", "DOOR.SYS"),
      Sample("/home/bbs/nodes/node12/drop", "dorinfo1.def", "5", "Y", "19200"),
      Sample(std::string(80, 'p'), "TRIBBS.SYS", "99", "N", "999999"),
      Sample("a", "DOOR", "", "", ""),
      Sample("/sbbs/node1", "DOOR32.SYS"),
      Sample("/sbbs/node1", "door32.sys"),
  };
  for (const NodeRecord& r : cases) {
    const Status checked = nodes::CheckRecord(r);
    ASSERT_TRUE(checked.ok()) << r.drop_path << ": " << checked.reason();
    const std::string bytes = nodes::FormatRecord(r);
    ASSERT_EQ(bytes.size(), kNodeRecordLength);
    // Parsing has to strip the padding for this to hold, so a path that itself ends in a blank
    // could not come back unchanged; CheckRecord refuses one.
    EXPECT_EQ(nodes::ParseRecord(bytes), r) << r.drop_path;
  }
}

TEST(NodeRecords, WhatTheToolWritesIsWhatTheDoorReads) {
  FakeDoorEnv env("2");
  env.files.Put("DANKMIRE.INF", ThreeRecords());
  CallRecord node2;
  node2.NodeNumber = NodeNumberFromTail("2");
  const NodeRecordRead read = env.door.ReadNodeRecord("DANKMIRE.INF", node2);
  // The file holds this path in lower case; the door hands it back in capitals.
  EXPECT_EQ(read.DropPath, "/SRV/BBS/NODE2");
  EXPECT_EQ(read.call.DropFileName, "DORINFO1.DEF");

  FakeDoorEnv node3("3");
  node3.files.Put("DANKMIRE.INF", ThreeRecords());
  CallRecord call3;
  call3.NodeNumber = NodeNumberFromTail("3");
  const CallRecord record3 = node3.door.ReadNodeRecord("DANKMIRE.INF", call3).call;
  // The door turns the text fields into numbers: "11" and "2400" become 11 and 2400, and the flag
  // N becomes 0.
  EXPECT_EQ(record3.IrqOverride, 11);
  EXPECT_EQ(record3.PortSpeed, 2400);
  EXPECT_EQ(record3.UseFossil, 0);
}

TEST(NodeRecords, ValuesThatDoNotFitAreRefused) {
  // A C1 control is refused in both forms, for different reasons: \xc2\x9b is valid UTF-8 for a
  // control character, while a bare \x9b is not UTF-8 at all.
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
    // One field is changed in a record that is otherwise accepted, so the reason given must
    // concern that field.
    r[c.field] = c.value;
    const Status checked = nodes::CheckRecord(r);
    EXPECT_NE(checked.reason().find(c.says), std::string::npos)
        << c.value << ": " << checked.reason();
  }
  // Letters beyond ASCII are fine in a directory name.
  EXPECT_TRUE(nodes::CheckRecord(Sample("/srv/b\xc3\xbc/n\xe2\x82\xac", "DOOR.SYS")).ok());
}

TEST(NodeRecords, NodeNumbers) {
  struct Case {
    std::string text;
    int node;  // 0: refused
  } cases[] = {{"1", 1},   {"07", 7}, {"99", 99}, {"0", 0},  {"-1", 0},
               {"100", 0}, {"", 0},   {"1a", 0},  {" 1", 0}, {"+1", 0}};
  // Zero can stand for a refusal because valid numbers start at 1. A leading zero is allowed, so
  // "07" gives 7, but a sign or a blank is not.
  for (const Case& c : cases) {
    const Result<int> n = nodes::ParseNodeNumber(c.text);
    EXPECT_EQ(n.ok() ? *n : 0, c.node) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace dankmire::testing
