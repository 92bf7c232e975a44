// The sample game directory besides its screens: the configuration, the node record file and
// one drop file per reader, so that `dankmire 1` to `dankmire 3` started in data/ each find a
// call of their own.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dankmire {
namespace {

constexpr std::size_t kRecordSize = 104;

std::filesystem::path DataDir() { return std::filesystem::path(DANKMIRE_SOURCE_DIR) / "data"; }

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines of a DOS text file; every line, the last one included, must end in CR LF.
std::vector<std::string> DosLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "text after the last CR LF";
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a bare CR or LF: " << line;
  }
  return lines;
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

TEST(GameDirectoryData, ConfigurationNamesTheBbsTheLocalCallerAndTheNodeFile) {
  const std::vector<std::string> lines = DosLines(ReadBytes(DataDir() / "BBSDOOR.CFG"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "The Dankmire BBS");
  EXPECT_EQ(lines[1], "Sysop");
  EXPECT_EQ(lines[2], "DANKMIRE.INF");
  EXPECT_TRUE(std::filesystem::is_regular_file(DataDir() / lines[2]));
}

// Legend: the node, the fields of its record as written (trimmed), the drop file's place in
// data/, its line count, and the lines that carry what a test of the reader would look at.
struct NodeCase {
  int node;
  std::string_view drop_path;
  std::string_view drop_file;
  std::string_view file_in_data;
  std::size_t lines;
  std::vector<std::pair<std::size_t, std::string_view>> expected_lines;
};

const NodeCase kNodes[] = {
    {1,
     "NODE1",
     "DOOR.SYS",
     "node1/DOOR.SYS",
     52,
     {{1, "COM1:"}, {10, "Test Caller"}, {15, "100"}, {19, "60"}, {20, "GR"}}},
    {2,
     "NODE2",
     "DORINFO1.DEF",
     "node2/DORINFO1.DEF",
     12,
     {{4, "COM1"}, {5, "38400 BAUD,N,8,1"}, {7, "MARY"}, {8, "JANE"}, {10, "1"}, {12, "60"}}},
    {3,
     "NODE3",
     "TRIBBS.SYS",
     "node3/TRIBBS.SYS",
     15,
     {{2, "Herb Greenleaf"}, {6, "Y"}, {7, "60"}, {12, "1"}, {13, "38400"}, {15, "8"}}},
};

TEST(GameDirectoryData, NodeRecordsPointAtOneDropFileOfEachKind) {
  const std::string records = ReadBytes(DataDir() / "DANKMIRE.INF");
  ASSERT_EQ(records.size(), std::size(kNodes) * kRecordSize) << "fixed records, no line ends";
  for (const NodeCase& node : kNodes) {
    SCOPED_TRACE("node " + std::to_string(node.node));
    const std::string_view record =
        std::string_view(records).substr((node.node - 1) * kRecordSize, kRecordSize);
    EXPECT_EQ(Trimmed(record.substr(0, 80)), node.drop_path);
    EXPECT_EQ(Trimmed(record.substr(80, 12)), node.drop_file);
    EXPECT_EQ(Trimmed(record.substr(92, 2)), "") << "IRQ: the port's usual one";
    EXPECT_EQ(Trimmed(record.substr(97, 1)), "N") << "FOSSIL flag";
    EXPECT_EQ(Trimmed(record.substr(98, 6)), "0") << "speed: keep the BBS's";
    // Blank padding keeps every field a text the readers can trim.
    for (const char c : record) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
  }
}

TEST(GameDirectoryData, DropFilesHoldTheLinesTheirReadersNeed) {
  for (const NodeCase& node : kNodes) {
    SCOPED_TRACE(std::string(node.file_in_data));
    const std::vector<std::string> lines =
        DosLines(ReadBytes(DataDir() / std::string(node.file_in_data)));
    ASSERT_EQ(lines.size(), node.lines);
    for (const auto& [number, text] : node.expected_lines) {
      EXPECT_EQ(lines[number - 1], text) << "line " << number;
    }
  }
}

TEST(GameDirectoryData, EachNodeHasItsOwnCaller) {
  const std::vector<std::string> door_sys = DosLines(ReadBytes(DataDir() / "node1/DOOR.SYS"));
  const std::vector<std::string> dorinfo = DosLines(ReadBytes(DataDir() / "node2/DORINFO1.DEF"));
  const std::vector<std::string> tribbs = DosLines(ReadBytes(DataDir() / "node3/TRIBBS.SYS"));
  ASSERT_GE(door_sys.size(), 10u);
  ASSERT_GE(dorinfo.size(), 8u);
  ASSERT_GE(tribbs.size(), 2u);
  const std::set<std::string> names = {door_sys[9], dorinfo[6] + " " + dorinfo[7], tribbs[1],
                                       "Sysop"};
  EXPECT_EQ(names.size(), 4u) << "a test must be able to tell which file was read";
}

}  // namespace
}  // namespace dankmire
