// The node record file written one record at a time: only that record's bytes, a file grown with
// blank records, and anything that is no node record file left as it was.
#include "nodes/node_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nodes_test_support.h"
#include "temp_dir.h"

namespace dankmire::testing {
namespace {

TEST(NodeFile, PlanWritesOnlyTheRecordOrBlanksBeforeIt) {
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

TEST(NodeFile, SettingANodeLeavesTheOtherRecordsByteIdentical) {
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

TEST(NodeFile, AFileShorterThanTheRecordGrowsWithBlankRecords) {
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

TEST(NodeFile, RefusedSetLeavesNoFileBehind) {
  TempDir dir;
  const std::string path = dir / "NEW.INF";
  EXPECT_EQ(RunTool({"set", path, "1", "--path", "", "--drop", "DOOR.SYS"}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Only a node record file is written: its size a whole number of records, each record with the
// fields a record has. Anything else named by mistake stays as it was.
TEST(NodeFile, SetRefusesAFileThatIsNoNodeRecordFile) {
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

TEST(NodeFile, SetTakesAnEmptyFileAndRecordsAnotherToolWrote) {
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

}  // namespace
}  // namespace dankmire::testing
