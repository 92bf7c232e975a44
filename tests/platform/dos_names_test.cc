// DOS names over the Linux file system: path resolution, FileExists patterns and the DOS
// wildcards.
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/text_number.h"
#include "temp_dir.h"

namespace dankmire {
namespace {

using testing::SameFile;
using testing::ScopedChdir;
using testing::TempDir;

// The path ResolveDosPath gives, or nullopt when it gives none.
std::optional<std::string> Resolved(std::string_view dos_name) {
  // Drops the reason for a failure, so a case can state its whole expectation as one optional
  // value.
  const Result<std::string> path = ResolveDosPath(dos_name);
  if (!path.ok()) return std::nullopt;
  return *path;
}

// A small BBS tree with the awkward shapes: mixed case, hidden files, files without an
// extension, directories and symlinks.
class DosTree : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so a test may rely on exactly this tree.
  DosTree() {
    tree_.Write("home/bbs/node1/door.sys", "lower\r\n");
    tree_.Write("home/bbs/Node2/DOOR.SYS", "upper\r\n");
    tree_.Write("dir/readme.txt", "text\r\n");
    tree_.Write("dir/.hidden", "dot\r\n");
    tree_.MakeDir("dir/subdir");
    tree_.Write("noext/readme", "bare\r\n");
    // Three files whose names differ only in case, which needs a file system that tells case
    // apart. They show which one is taken when there is a choice.
    tree_.Write("case/abc", "1");
    tree_.Write("case/ABC", "2");
    tree_.Write("case/Abc", "3");
    tree_.MakeDir("onlydirs/inner");
    // A link to a directory, so onlydirs holds nothing that leads to a regular file and even *.*
    // must find nothing there.
    tree_.Symlink(tree_ / "onlydirs/inner", "onlydirs/dirlink");
    tree_.Write("links/target.dat", "t");
    tree_.Symlink(tree_ / "links/target.dat", "links/tofile");
    tree_.Symlink(tree_ / "links/gone", "links/dangling");
    // A directory and a file whose names differ only in case: a search for a file must pass over
    // the first and still reach the second.
    tree_.MakeDir("mixed/data");
    tree_.Write("mixed/DATA", "file");
  }

  TempDir tree_;
};

TEST_F(DosTree, ResolvesDosNames) {
  const std::string root = tree_.path();
  // Puts the part of the path above the tree in capitals too, so the search without regard to case
  // has to work from the root down.
  const std::string upper_root = UpperCase(root);
  struct Case {
    std::string dos_name;
    std::optional<std::string> file;  // relative to the tree; nullopt: not found
  };
  const Case cases[] = {
      {upper_root + "/HOME/BBS/NODE1\\DOOR.SYS", "home/bbs/node1/door.sys"},
      {upper_root + "\\HOME\\BBS\\NODE2\\door.sys", "home/bbs/Node2/DOOR.SYS"},
      {"C:" + root + "\\home\\bbs\\node1\\door.sys", "home/bbs/node1/door.sys"},
      {"c:" + upper_root + "/HOME/BBS/NODE1/DOOR.SYS", "home/bbs/node1/door.sys"},
      {root + "//home\\\\bbs///node1\\door.sys", "home/bbs/node1/door.sys"},
      {root + "/home/bbs/./NODE2/../node1/DOOR.SYS", "home/bbs/node1/door.sys"},
      {root + "/DIR", "dir"},
      {root + "/dir/.HIDDEN", "dir/.hidden"},
      // The exact name wins; otherwise the smallest of the case-insensitive matches.
      {root + "/case/Abc", "case/Abc"},
      {root + "/case/abc", "case/abc"},
      {root + "/case/aBC", "case/ABC"},
      {root + "/HOME/NOPE/DOOR.SYS", std::nullopt},
      {root + "/HOME/BBS/NODE1/DORINFO1.DEF", std::nullopt},
      {root + "/home/bbs/node1/door.sys/more", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos_name);
    const std::optional<std::string> got = Resolved(c.dos_name);
    ASSERT_EQ(got.has_value(), c.file.has_value()) << got.value_or("(none)");
    if (c.file) {
      // Compared as files, because the same file can be reached by differently written paths.
      EXPECT_TRUE(SameFile(*got, tree_ / *c.file)) << *got;
    }
  }
}

TEST_F(DosTree, RelativeNamesStartAtTheCurrentDirectory) {
  ScopedChdir in_tree(tree_ / "home");
  for (const std::string name :
       {"BBS\\NODE1\\DOOR.SYS", "bbs/node1/door.sys", "C:BBS\\NODE1\\DOOR.SYS",
        "..\\HOME\\BBS\\NODE1\\DOOR.SYS", ".\\BBS\\NODE1\\DOOR.SYS"}) {
    SCOPED_TRACE(name);
    const std::optional<std::string> got = Resolved(name);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(SameFile(*got, tree_ / "home/bbs/node1/door.sys")) << *got;
  }
  // The empty name stands for the current directory and is not a failure.
  EXPECT_TRUE(SameFile(Resolved("").value_or(""), tree_ / "home"));
  EXPECT_EQ(Resolved("\\"), "/");
  EXPECT_EQ(Resolved("C:\\"), "/");
  // Cut at the NUL the name would be BBS, which does exist here, so nullopt shows that the whole
  // name was looked at.
  EXPECT_EQ(Resolved(std::string("BBS\0X", 5)), std::nullopt);
}

TEST_F(DosTree, FileExistsMatchesPatternsAgainstRegularFiles) {
  ScopedChdir in_tree(tree_.path());
  struct Case {
    std::string pattern;
    bool found;
  };
  // The wildcards stand in the last part of the path, and the directories before it are still
  // found without regard to case. The final pattern is the 14 characters of a name that exists
  // plus a NUL, and must not match as if it ended there.
  const Case cases[] = {
      {"DIR\\README.TXT", true},
      {"dir\\readme.txt", true},
      {"DIR\\*.TXT", true},
      {"DIR\\README.???", true},
      {"DIR\\READM?.TXT", true},
      {"DIR\\README.??", false},  // '?' stands for exactly one character
      {"DIR\\R*E.T*", true},
      {"DIR\\*.DOC", false},
      {"DIR\\*", true},
      {"DIR\\*.*", true},
      {"DIR\\.HIDDEN", true},  // hidden files are found
      {"DIR\\.H*", true},
      {"NOEXT\\README.*", true},  // as on DOS, NAME.* covers NAME
      {"NOEXT\\*.*", true},
      {"NOEXT\\README.TXT", false},
      {"NOEXT\\*.TXT", false},
      {"DIR\\SUBDIR", false},  // directories never match
      {"DIR\\SUB*", false},
      {"DIR", false},
      {"DIR\\", false},
      {"ONLYDIRS\\*.*", false},
      {"ONLYDIRS\\DIRLINK", false},
      {"LINKS\\TOFILE", true},  // a symlink to a regular file counts
      {"LINKS\\DANGLING", false},
      // The name as written is a directory; another spelling is a file.
      {"MIXED\\data", true},
      {"MIXED\\DATA", true},
      {"NOPE\\*.*", false},
      {"", false},
      {"C:" + UpperCase(tree_.path()) + "\\HOME\\BBS\\NODE1\\DOOR.SY?", true},
      {tree_.path() + "/case/ABC", true},
      {std::string("DIR\\README.TXT\0", 15), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The free function and the DosFiles method are held to the same table, so a change to one
    // alone shows up here.
    EXPECT_EQ(DosFileExists(c.pattern), c.found);
    EXPECT_EQ(DosFiles().Exists(c.pattern), c.found);
  }
}

TEST(DosNameMatches, WildcardsAndTheDosExtensionRule) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  };
  // A pattern has to use up the whole name: *.SYS fails on door.sys.bak, but fits door.bak.sys,
  // where the star takes "door.bak". README.* fits readme because a missing extension is allowed,
  // but not readmex, where a letter is left over. A star may also take nothing, so * fits the
  // empty name.
  constexpr Case kCases[] = {
      {"*.*", "readme", true},
      {"*.*", ".profile", true},
      {"*", "", true},
      {"A*B*C", "aXXbYYc", true},
      {"A*B*C", "aXXbYYcd", false},
      {"*a", "bbb", false},
      {"??", "a", false},
      {"??", "ab", true},
      {"README.*", "readme", true},
      {"README.*", "readme.", true},
      {"README.*", "readmex", false},
      {"*.SYS", "door.sys.bak", false},
      {"*.SYS", "door.bak.sys", true},
      {"DOOR.SYS", "door.sys", true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

}  // namespace
}  // namespace dankmire
