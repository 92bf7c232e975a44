// dankmire-nodes' command line: what `set` and `list` say and do, and the refusals.
#include "nodes/nodes_tool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "nodes_test_support.h"
#include "temp_dir.h"

namespace dankmire::testing {
namespace {

// Runs the tool in process through RunTool, which returns its exit status and both output streams,
// on record files in a fresh temporary directory. Status 0 means the command was carried out, 1
// that a value was refused or a file could not be read, and 2 that the command line itself was
// wrong, in which case the usage text follows. The tests then read the record file back, and this
// first one also starts the door on it, so that what the tool writes is proved by its real reader.
TEST(NodesTool, ADoor32RecordSetByTheToolIsReadByTheDoorAsDoor32) {
  TempDir dir;
  const std::string path = dir.Write("DANKMIRE.INF", ThreeRecords());
  const Tool t = RunTool({"set", path, "2", "--path", "/sbbs/node2", "--drop", "door32.sys"});
  ASSERT_EQ(t.status, 0) << t.err;
  // Node 2 starts at (2 - 1) * 104 = 104. The IRQ, FOSSIL flag and speed were not given and read
  // as empty, N and 0, the defaults of Sample.
  EXPECT_EQ(nodes::ParseRecord(ReadAll(path).substr(104, 104)),
            Sample("/sbbs/node2", "door32.sys"));
  const Tool listed = RunTool({"list", path});
  EXPECT_NE(listed.out.find("door32.sys"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("no reader"), std::string::npos) << listed.out;

  FakeDoorEnv env("2");
  env.files.Put("DANKMIRE.INF", ReadAll(path));
  // The fake file has to be stored under the name the door builds: the record's path in capitals,
  // a backslash, then the drop file's name. Its second line, 9, comes back below as the
  // descriptor, and its seventh, Bud, as the user name in place of Real on the sixth.
  env.files.Put("/SBBS/NODE2\\DOOR32.SYS", "2\n9\n38400\nBBS\n1\nReal\nBud\n90\n60\n1\n2\n");
  ASSERT_FALSE(env.Run([&] { env.door.DoorInit({.NodeRecordFile = "DANKMIRE.INF"}); }));
  EXPECT_EQ(env.door.call().UserName, "Bud");
  EXPECT_EQ(env.line.default_descriptors, (std::vector<std::pair<int, std::string>>{{1, "9"}}));
}

TEST(NodesTool, RefusedCommandsSayWhyAndChangeNothing) {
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
  // The loop variable is not const because FILE is replaced in the arguments with a path known
  // only once the directory exists.
  for (Case& c : cases) {
    TempDir dir;
    const std::string path = dir.Write("DANKMIRE.INF", ThreeRecords());
    for (std::string& a : c.args) {
      if (a == "FILE") a = path;
    }
    const Tool t = RunTool(c.args);
    // Calling back() on an empty vector is undefined, and one case passes no arguments.
    const std::string shown = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(t.status, c.status) << shown << ": " << t.err;
    EXPECT_NE(t.err.find(c.says), std::string::npos) << shown << ": " << t.err;
    // The whole file is compared, so a refusal that came after a partial write would be caught
    // too.
    EXPECT_EQ(ReadAll(path), ThreeRecords()) << shown;
    if (c.status == 2) {
      EXPECT_NE(t.err.find("Usage:"), std::string::npos) << shown;
    }
  }
}

// A directory that is not there yet is written all the same (the BBS may make it later), with a
// warning that names it; one the door will find, as the door finds it, gets none.
TEST(NodesTool, SetWarnsOfAPathTheDoorWillNotFind) {
  TempDir dir;
  // On disk the directory is in small letters, so NODE1 and GAME/Node1 match it only if case is
  // ignored. notadir is a plain file, for the case where the name exists but is no directory.
  dir.MakeDir("game/node1");
  dir.Write("game/notadir", "");
  const std::string file = dir / "game/DANKMIRE.INF";
  // A relative path is resolved from the directory that holds the record file, and a drive prefix
  // such as C: is skipped. In node1\SUB the backslash separates directories, and the warning shows
  // the result with a forward slash.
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
    // The first case creates the file, with blank records for nodes 1 and 2; the later ones
    // overwrite record 3.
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
    // Index 2 is node 3. The path is stored just as it was typed, not in the resolved form that
    // the warning shows.
    EXPECT_EQ(nodes::ParseRecords(ReadAll(file)).at(2).drop_path, c.path);
  }
}

TEST(NodesTool, ListShowsEveryRecordAndWhatTheDoorWillMakeOfIt) {
  TempDir dir;
  const std::string path =
      dir.Write("DANKMIRE.INF", ThreeRecords() + std::string(104, ' ') +
                                    nodes::FormatRecord(Sample("NODE5", "X", "", "N", "0")));
  // A file name alone does the same as list, so both forms must print the same report.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{path}, std::vector<std::string>{"list", path}}) {
    const Tool t = RunTool(args);
    ASSERT_EQ(t.status, 0) << t.err;
    std::istringstream lines(t.out);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    // Five records give seven lines: one line comes before record 1, and the record whose drop
    // file is X adds a note after its own line. An empty IRQ is shown as a dash.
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

// A planted record must not reach the sysop's terminal as controls.
TEST(NodesTool, ListShowsControlAndInvalidBytesEscaped) {
  TempDir dir;
  std::string planted = nodes::FormatRecord(Sample("NODE1", "DOOR.SYS"));
  const std::string path_bytes = "\x1b]0;owned\x07\xc2\x9b[2J\x9b[31m\xff\x7f/b\xc3\xbc/ro";
  // Each replacement puts in as many bytes as it takes out, so the record keeps its 104 bytes and
  // later fields stay in place. The drop file field starts at 80, right after the path.
  planted.replace(0, path_bytes.size(), path_bytes);
  planted.replace(80, 8, "\x1b[5mDOR\x85");
  const std::string path = dir.Write("DANKMIRE.INF", planted);
  const Tool t = RunTool({"list", path});
  ASSERT_EQ(t.status, 0) << t.err;
  for (const char byte : {'\x1b', '\x07', '\x7f', '\x9b', '\x85', '\xff'}) {
    EXPECT_EQ(t.out.find(byte), std::string::npos) << int(static_cast<unsigned char>(byte));
  }
  // The doubled backslashes stand for the visible text \x1b and so on. \xc2\x9b is valid UTF-8 but
  // a control, so both its bytes are escaped, while the letter \xc3\xbc is printed as it is.
  for (const std::string shown :
       {"\\x1b]0;owned\\x07\\xc2\\x9b[2J\\x9b[31m\\xff\\x7f/b\xc3\xbc/ro", "\\x1b[5mDOR\\x85"}) {
    EXPECT_NE(t.out.find(shown), std::string::npos) << shown << " in\n" << t.out;
  }
}

TEST(NodesTool, HelpNamesEveryOption) {
  const Tool t = RunTool({"--help"});
  EXPECT_EQ(t.status, 0);
  // Going through the tool's own option table means that an option added there without a mention
  // in the help text fails here.
  for (const nodes::FieldOption& o : nodes::kOptions) {
    EXPECT_NE(t.out.find(o.option), std::string::npos) << o.option;
  }
}

}  // namespace
}  // namespace dankmire::testing
