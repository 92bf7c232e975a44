// What the server prepares for the door: the drop directory, the node records that point at
// it, and DOOR32.SYS as the door reads it.
#include "server/node_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/drop_files.h"
#include "nodes/node_file.h"
#include "platform/dos_files.h"
#include "temp_dir.h"

namespace dankmire::server {
namespace {

using dankmire::testing::ScopedChdir;
using dankmire::testing::TempDir;
using nodes::NodeRecord;

// Checks the files the server prepares for its doors, on real files in a temporary directory.
// Claim takes over the node records, Prepare makes and locks the drop directory, and WriteDropFile
// then needs the node directories Prepare made. The small helpers turn each Result into plain
// values, with the reason of a failure as text. Contents are read back as bytes and compared
// whole, so line ends count too.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fossil and speed values must equal those the server writes, since the claimed file is
// compared byte for byte with records built here.
NodeRecord Record(std::string path, std::string drop) {
  NodeRecord r;
  r.drop_path = std::move(path);
  r.drop_file = std::move(drop);
  r.fossil = "N";
  r.speed = "0";
  return r;
}

// The claim's refusals, or its failure as the one refusal; its notes added to `notes`.
std::vector<std::string> Claim(const std::string& path, std::string_view drop_dir, int count,
                               std::vector<std::string>& notes) {
  const Result<NodeClaim> claim = ClaimNodeRecords(path, drop_dir, count);
  if (!claim.ok()) return {claim.status().reason()};
  notes.insert(notes.end(), claim->written.begin(), claim->written.end());
  // An empty list therefore means that the claim went through and no record was refused.
  return claim->refused;
}

// The node record file, or "" with `error` set.
std::string RecordFile(std::string& error) {
  const Result<std::string> file = NodeRecordFile();
  if (!file.ok()) error = file.status().reason();
  return file.ok() ? *file : "";
}

// The drop directory's lock, or none with `error` set.
UniqueFd Prepare(const std::string& drop_dir, int count, std::string& error) {
  Result<UniqueFd> lock = PrepareDropDirectory(drop_dir, count);
  if (!lock.ok()) {
    error = lock.status().reason();
    return UniqueFd();
  }
  // The descriptor is moved out, so the lock passes to the caller and lasts as long as the caller
  // keeps it.
  return std::move(*lock);
}

unsigned Mode(const std::string& path) {
  // lstat looks at the path itself and does not follow a symbolic link. If it fails, the zeroed
  // struct gives mode 0.
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  // Drops the file type and keeps the permission bits together with setuid, setgid and sticky.
  return st.st_mode & 07777;
}

TEST(NodeSetup, RecordsThatAreBlankSamplesOrOursAreTheServersAndNoOthers) {
  struct Case {
    const char* name;
    NodeRecord found;
    int node;
    RecordUse use;
  } cases[] = {
      {"blank", NodeRecord{}, 5, RecordUse::kTake},
      {"the sample of node 1", Record("NODE1", "DOOR.SYS"), 1, RecordUse::kTake},
      {"the sample of node 3", Record("NODE3", "TRIBBS.SYS"), 3, RecordUse::kTake},
      {"node 1's sample as node 2", Record("NODE1", "DOOR.SYS"), 2, RecordUse::kRefuse},
      {"ours", Record("drop/node2", "DOOR32.SYS"), 2, RecordUse::kOurs},
      {"ours as the door reads it", Record("DROP\\NODE2\\", "door32.sys"), 2, RecordUse::kOurs},
      {"another node's of ours", Record("drop/node3", "DOOR32.SYS"), 2, RecordUse::kRefuse},
      {"a BBS's socket door", Record("/sbbs/node2", "DOOR32.SYS"), 2, RecordUse::kRefuse},
      {"our directory, another drop file", Record("drop/node2", "DOOR.SYS"), 2, RecordUse::kRefuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeRecord(c.found, c.node, NodeDropPath("drop", c.node)), c.use) << c.name;
  }
  // A slash already at the end of the directory is not doubled.
  EXPECT_EQ(NodeDropPath("/srv/dm/drop/", 7), "/srv/dm/drop/node7");
}

TEST(NodeSetup, TheShippedFileIsTakenOverAndASysopsRecordIsLeftAlone) {
  TempDir dir;
  const std::string file = dir / "DANKMIRE.INF";
  // The claim writes into the file, so it works on a copy and the shipped one stays as it is.
  std::filesystem::copy_file(DANKMIRE_SOURCE_DIR "/data/DANKMIRE.INF", file);
  std::vector<std::string> notes;
  EXPECT_TRUE(Claim(file, "drop", 4, notes).empty());
  // One note for each record written.
  EXPECT_EQ(notes.size(), 4u);
  std::string expected;
  // The claimed file is the four records end to end in node order, with nothing between or after
  // them.
  for (int node = 1; node <= 4; ++node) {
    expected += nodes::FormatRecord(Record("drop/node" + std::to_string(node), "DOOR32.SYS"));
  }
  EXPECT_EQ(ReadAll(file), expected);
  // Started again: nothing to write.
  notes.clear();
  EXPECT_TRUE(Claim(file, "drop", 4, notes).empty());
  EXPECT_TRUE(notes.empty());

  ASSERT_TRUE(nodes::WriteRecord(file, 2, Record("/sbbs/node2", "DOOR.SYS")).ok());
  const std::string before = ReadAll(file);
  // Six nodes are asked for where the file has four records: 1, 3 and 4 are already ours, 5 and 6
  // would be new, and record 2 alone is refused.
  const std::vector<std::string> refused = Claim(file, "drop", 6, notes);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("record 2"), std::string::npos) << refused[0];
  EXPECT_NE(refused[0].find("/sbbs/node2"), std::string::npos) << refused[0];
  // The refusal carries the full command that would hand the record over, so its wording has to
  // follow the tool's options.
  EXPECT_NE(
      refused[0].find("dankmire-nodes set " + file + " 2 --path drop/node2 --drop DOOR32.SYS"),
      std::string::npos)
      << refused[0];
  // Refused, it writes nothing at all: not even the blank records 5 and 6.
  EXPECT_EQ(ReadAll(file), before);

  // A file that is no node record file is not written at all.
  const std::string config = dir.Write("BBSDOOR.CFG", "The BBS\r\nSysop\r\nDANKMIRE.INF\r\n");
  EXPECT_FALSE(Claim(config, "drop", 1, notes).empty());
  EXPECT_EQ(ReadAll(config), "The BBS\r\nSysop\r\nDANKMIRE.INF\r\n");
}

TEST(NodeSetup, TheNodeRecordFileIsTheOneBbsdoorCfgNames) {
  TempDir dir;
  // NodeRecordFile takes no path, so the working directory decides which BBSDOOR.CFG it finds.
  ScopedChdir here(dir.path());
  std::string error;
  EXPECT_EQ(RecordFile(error), "");
  EXPECT_NE(error.find("BBSDOOR.CFG"), std::string::npos);
  // The file is found whatever the case of its name, and its third line names the node record
  // file.
  dir.Write("bbsdoor.cfg", "The BBS\r\nSysop\r\nNODES.DAT\r\n");
  EXPECT_EQ(RecordFile(error), "NODES.DAT");  // not there yet: made under this name
  // Once a file of that name exists in another case, its spelling on disk is returned in place of
  // the configured one.
  dir.Write("nodes.dat", "");
  EXPECT_EQ(RecordFile(error), "nodes.dat");
}

TEST(NodeSetup, TheDropDirectoryIsPrivateLockedAndTheServersOwn) {
  TempDir dir;
  const std::string drop = dir / "drop";
  std::filesystem::create_directories(drop + "/node2");
  // Node 2's directory is there beforehand and open to others, to show that existing directories
  // are brought to 0700 as well as new ones. The chmod sets the mode whatever the umask was.
  chmod((drop + "/node2").c_str(), 0755);
  std::string error;
  {
    // The lock lives to the end of this block. A second Prepare inside it is turned away, and the
    // same call just after it succeeds.
    const UniqueFd lock = Prepare(drop, 3, error);
    ASSERT_TRUE(static_cast<bool>(lock)) << error;
    for (const std::string sub : {"", "/node1", "/node2", "/node3"}) {
      EXPECT_EQ(Mode(drop + sub), 0700u) << sub;
    }
    EXPECT_FALSE(static_cast<bool>(Prepare(drop, 3, error)));
    EXPECT_NE(error.find("another dankmire-server"), std::string::npos) << error;
  }
  EXPECT_TRUE(static_cast<bool>(Prepare(drop, 3, error))) << error;

  // A link is refused even though it leads to the directory that was accepted a moment ago.
  dir.Symlink(drop, "linked");
  EXPECT_FALSE(static_cast<bool>(Prepare(dir / "linked", 1, error)));
  // The last part alone has 70 characters, before the temporary directory in front of it is
  // counted.
  EXPECT_FALSE(static_cast<bool>(Prepare(dir / std::string(70, 'd'), 9, error)));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
  // Giving a directory to another user takes root, so this part is passed over for anyone else.
  if (geteuid() == 0) {
    std::filesystem::create_directories(dir / "theirs");
    ASSERT_EQ(chown((dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(static_cast<bool>(Prepare(dir / "theirs", 1, error)));
    EXPECT_NE(error.find("belongs to user id 65534"), std::string::npos) << error;
  }
}

TEST(NodeSetup, TheDoorReadsTheCallFromDoor32Sys) {
  const std::string text = Door32Sys(Door32Call{7, "[TAG]Bud\x1b[2J", 19200, 45});
  // What the server writes goes through the door's own parser, so a change in the order of the
  // lines on one side alone shows up here.
  const std::unique_ptr<TextReader> lines = TextReaderFromString(text);
  const DropFileRead read = ParseDoor32Sys(*lines, CallRecord{});
  EXPECT_EQ(read.handle, std::to_string(kDoorSocketFd));
  const CallRecord& state = read.call;
  EXPECT_EQ(state.ComPort, 1);
  // Only the escape byte is dropped from the name; the "[2J" after it is printable and stays.
  EXPECT_EQ(state.UserName, "[TAG]Bud[2J");
  EXPECT_EQ(state.TimeAllowed, 45);
  EXPECT_EQ(state.CallerBaud, 19200);
  EXPECT_EQ(state.AnsiEnabled, 1);
}

TEST(NodeSetup, ADropFileIsWrittenWholeAndPrivate) {
  TempDir dir;
  std::string error;
  const UniqueFd lock = Prepare(dir / "drop", 2, error);
  ASSERT_TRUE(static_cast<bool>(lock)) << error;
  EXPECT_TRUE(WriteDropFile(dir / "drop", 2, "old").ok());
  // The second write replaces the first: nothing of "old" may remain.
  EXPECT_TRUE(WriteDropFile(dir / "drop", 2, "new\r\n").ok());
  const std::string path = dir / "drop/node2/DOOR32.SYS";
  EXPECT_EQ(ReadAll(path), "new\r\n");
  EXPECT_EQ(Mode(path), 0600u);
  // Exactly one entry in the directory, so the two writes left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "drop/node2"),
                          std::filesystem::directory_iterator()),
            1);
  RemoveDropFile(dir / "drop", 2);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(WriteDropFile(dir / "drop", 3, "x").ok());  // no such node directory
}

}  // namespace
}  // namespace dankmire::server
