// dankmire-nodes run as a busy sysop runs it: two writes at once keep each other's records, and
// a file that is no node record file is refused and left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kRecord = 104;

std::unique_ptr<DoorProcess> StartTool(const GameDir& dir, const std::vector<std::string>& args) {
  StartOptions o;
  o.binary = DANKMIRE_NODES_BINARY;
  o.args = args;
  o.cwd = dir.path();
  return std::make_unique<DoorProcess>(o);
}

std::vector<std::string> SetArgs(const std::string& file, int node) {
  return {"set",    file,      std::to_string(node), "--path", "NODE" + std::to_string(node),
          "--drop", "DOOR.SYS"};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The records 1 to n as the tool writes them.
std::string Records(int n) {
  std::string bytes;
  for (int node = 1; node <= n; ++node) {
    bytes += NodeRecord("NODE" + std::to_string(node), "DOOR.SYS");
  }
  return bytes;
}

// Each round the file ends after node m, and two sysops add nodes m+1 and m+2 at the same time:
// the file grows under both of them.
TEST(NodeToolE2E, ConcurrentSetsOnNeighbouringNodesKeepEveryRecord) {
  GameDir dir;
  int bad_rounds = 0;
  for (int round = 0; round < 200; ++round) {
    const int m = round % 40 + 1;
    dir.Write("DANKMIRE.INF", Records(m));
    auto first = StartTool(dir, SetArgs("DANKMIRE.INF", m + 1));
    auto second = StartTool(dir, SetArgs("DANKMIRE.INF", m + 2));
    EXPECT_EQ(first->Wait(20s), 0) << first->stderr_text();
    EXPECT_EQ(second->Wait(20s), 0) << second->stderr_text();
    if (*dir.Read("DANKMIRE.INF") != Records(m + 2)) ++bad_rounds;
  }
  EXPECT_EQ(bad_rounds, 0) << "of 200 rounds lost a record";
}

TEST(NodeToolE2E, SetRefusesFilesThatAreNoNodeRecordFile) {
  struct Case {
    const char* name;
    std::string file;     // in the game directory
    std::string prepare;  // bytes to write there first; empty: the file is there already
  } cases[] = {
      {"the game's configuration", "BBSDOOR.CFG", ""},
      {"a copy of the door", "dankmire-copy", ReadFile(DoorBinary())},
      {"a record and a half", "HALF.INF", Records(1) + Records(1).substr(0, kRecord / 2)},
      {"a screen", "dmmain.ans", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir dir;
    if (!c.prepare.empty()) dir.Write(c.file, c.prepare);
    const std::optional<std::string> before = dir.Read(c.file);
    ASSERT_TRUE(before.has_value());
    auto tool = StartTool(dir, SetArgs(c.file, 1));
    EXPECT_EQ(tool->Wait(20s), 1);
    EXPECT_NE(tool->stderr_text().find("not a node record file"), std::string::npos)
        << tool->stderr_text();
    EXPECT_TRUE(dir.Read(c.file) == before) << "the file is unchanged";
  }
}

// A directory the BBS has not made yet: the record is written with a warning that names the
// directory, and a call on the node then says it looked in the very same place.
TEST(NodeToolE2E, SetWarnsOfADropDirectoryThatIsNotThere) {
  Call call;
  const std::string where = fs::canonical(call.dir().path()).string();
  {
    const GameDir& dir = call.dir();
    auto tool =
        StartTool(dir, {"set", "DANKMIRE.INF", "4", "--path", "Node4", "--drop", "DOOR.SYS"});
    EXPECT_EQ(tool->Wait(20s), 0);
    EXPECT_EQ(tool->stderr_text(), "dankmire-nodes: warning: --path Node4: there is no directory " +
                                       where + "/Node4; node 4 cannot start until it is there\n");
    auto node1 =
        StartTool(dir, {"set", "DANKMIRE.INF", "1", "--path", "NODE1", "--drop", "DOOR.SYS"});
    EXPECT_EQ(node1->Wait(20s), 0);
    EXPECT_EQ(node1->stderr_text(), "") << "node1 is there, found as the door finds it";
  }
  Launch node4;
  node4.args = {"4"};
  node4.env["XDG_RUNTIME_DIR"] = where;
  call.Start(node4);
  EXPECT_EQ(call.Wait(15s), 0);
  EXPECT_NE(call.door().stderr_text().find(where + "/NODE4, the directory of node 4's drop file, "
                                                   "does not exist"),
            std::string::npos)
      << call.door().stderr_text();
}

}  // namespace
}  // namespace dankmire::e2e
