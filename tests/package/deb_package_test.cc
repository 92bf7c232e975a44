// The Debian package of this build tree, made with CPack as `make deb` makes it: what it holds,
// what it says about itself, and its door started from an unpacked copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "temp_dir.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dankmire::testing::TempDir;

const std::string kF8 = "\x1b[19~";

struct ToolResult {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// Runs a tool to its end, its standard output kept in a file of the scratch directory.
ToolResult RunTool(const TempDir& scratch, const std::string& binary,
                   const std::vector<std::string>& args) {
  const std::string out_path = scratch / "tool-output";
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  StartOptions o;
  o.binary = binary;
  o.args = args;
  o.stdout_fd = out_fd;
  DoorProcess tool(o);
  ToolResult run;
  run.status = tool.Wait(300s);
  run.err = tool.stderr_text();
  close(out_fd);
  std::ifstream in(out_path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  run.out = ss.str();
  return run;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class DebPackage : public ::testing::Test {
 protected:
  // One package for the whole suite: building it is the slow part.
  static void SetUpTestSuite() {
    scratch_ = new TempDir;
    const ToolResult cpack =
        RunTool(*scratch_, DANKMIRE_CPACK_COMMAND,
                {"-G", "DEB", "--config", DANKMIRE_CPACK_CONFIG, "-B", *scratch_ / "out"});
    ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
    for (const auto& entry : fs::directory_iterator(*scratch_ / "out")) {
      if (entry.path().extension() == ".deb") deb_ = entry.path().string();
    }
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  void SetUp() override { ASSERT_FALSE(deb_.empty()) << "cpack made no .deb"; }

  static std::string Field(const std::string& name) {
    const ToolResult run = RunTool(*scratch_, DANKMIRE_DPKG_DEB, {"--field", deb_, name});
    EXPECT_EQ(run.status, 0) << run.err;
    return Trimmed(run.out);
  }

  static TempDir* scratch_;
  static std::string deb_;
};

TempDir* DebPackage::scratch_ = nullptr;
std::string DebPackage::deb_;

TEST_F(DebPackage, ListsTheProgramsTheManPagesAndTheGameDirectory) {
  const ToolResult listing = RunTool(*scratch_, DANKMIRE_DPKG_DEB, {"--contents", deb_});
  ASSERT_EQ(listing.status, 0) << listing.err;
  // Lines like "-rwxr-xr-x root/root 80824 2025-01-01 00:00 ./usr/bin/dankmire".
  std::set<std::string> paths;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t path_at = line.find(" ./");
    ASSERT_NE(path_at, std::string::npos) << line;
    const std::string path = line.substr(path_at + 1);
    paths.insert(path);
    EXPECT_NE(line.find(" root/root "), std::string::npos) << "not owned by root: " << line;
    if (path == "./usr/share/dankmire/DANKMIRE.INF") {
      // No node records: a sysop's fresh copy plays no sample caller.
      std::string mode, owner, size;
      std::istringstream(line) >> mode >> owner >> size;
      EXPECT_EQ(size, "0") << line;
    }
  }
  for (const char* path :
       {"./usr/bin/dankmire", "./usr/bin/dankmire-nodes", "./usr/bin/dankmire-watch",
        "./usr/bin/dankmire-server", "./usr/share/man/man6/dankmire.6.gz",
        "./usr/share/man/man6/dankmire-nodes.6.gz", "./usr/share/man/man6/dankmire-watch.6.gz",
        "./usr/share/man/man6/dankmire-server.6.gz",
        "./usr/lib/systemd/system/dankmire-server.service", "./usr/share/dankmire/",
        "./usr/share/dankmire/intro.ans", "./usr/share/dankmire/BBSDOOR.CFG",
        "./usr/share/dankmire/DANKMIRE.INF", "./usr/share/doc/dankmire/copyright",
        "./usr/share/doc/dankmire/changelog.gz"}) {
    EXPECT_EQ(paths.count(path), 1u) << path << " missing from\n" << listing.out;
  }
  int screens = 0;
  for (const std::string& path : paths) {
    if (path.rfind("./usr/share/dankmire/", 0) != 0) continue;
    if (fs::path(path).extension() == ".ans") ++screens;
    // The game files only: no sample node directories or drop files.
    EXPECT_EQ(path.find('/', std::string("./usr/share/dankmire/").size()), std::string::npos)
        << path;
  }
  EXPECT_EQ(screens, 23);
}

TEST_F(DebPackage, IsForThisMachineAndDependsOnWhatTheProgramsLink) {
  const ToolResult arch = RunTool(*scratch_, DANKMIRE_DPKG, {"--print-architecture"});
  ASSERT_EQ(arch.status, 0) << arch.err;
  EXPECT_EQ(Field("Architecture"), Trimmed(arch.out));
  EXPECT_EQ(Field("Package"), "dankmire");
  // Found by dpkg-shlibdeps from the binaries, not written by hand. A lean build's programs carry
  // the parts of libstdc++ and libgcc they use, so the C library is all they depend on.
  const std::string depends = Field("Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  for (const char* library : {"libstdc++", "libgcc"}) {
    EXPECT_EQ(depends.find(library) == std::string::npos, DANKMIRE_LEAN_LINK) << depends;
  }
}

TEST_F(DebPackage, DescriptionNamesTheDropFilesTheToolsAndTheGameDirectory) {
  const std::string description = Field("Description");
  for (const char* named : {"DOOR.SYS", "DOOR32.SYS", "DORINFO1.DEF", "TRIBBS.SYS",
                            "dankmire-watch", "dankmire-nodes", "/usr/share/dankmire"}) {
    EXPECT_NE(description.find(named), std::string::npos) << named << " in\n" << description;
  }
}

// lintian is not needed to build the package, so the check runs where it is installed; it
// reads the .deb alone, without the network.
TEST_F(DebPackage, LintianFindsNoError) {
  if (std::string(DANKMIRE_LINTIAN).empty()) GTEST_SKIP() << "lintian is not installed";
  const ToolResult lint = RunTool(*scratch_, DANKMIRE_LINTIAN, {"--no-cfg", deb_});
  std::istringstream lines(lint.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
  }
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

TEST_F(DebPackage, UnpackedDoorStartsInLocalModeAtTheIntroScreen) {
  TempDir root;
  const ToolResult unpack = RunTool(*scratch_, DANKMIRE_DPKG_DEB, {"-x", deb_, root.path()});
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  Pty local;
  StartOptions o;
  o.binary = root / "usr/bin/dankmire";
  o.cwd = root / "usr/share/dankmire";
  SysopOnStdio(o, local);
  DoorProcess door(o);
  ASSERT_TRUE(local.WaitFor("Continue", 10s)) << door.stderr_text() << StripAnsi(local.output());
  EXPECT_NE(StripAnsi(local.output()).find("rolled into town"), std::string::npos)
      << StripAnsi(local.output());
  local.Send(kF8);
  EXPECT_EQ(WaitReading(door, 10s, {&local}), 0);
}

TEST_F(DebPackage, TheServersUnitNamesThePackagedProgramsAndSystemdAcceptsIt) {
  TempDir root;
  const ToolResult unpack = RunTool(*scratch_, DANKMIRE_DPKG_DEB, {"-x", deb_, root.path()});
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  const std::string unit_path = "/usr/lib/systemd/system/dankmire-server.service";
  std::ifstream in(root.path() + unit_path);
  std::stringstream unit;
  unit << in.rdbuf();
  for (const char* line :
       {"ExecStart=/usr/bin/dankmire-server $DANKMIRE_SERVER_OPTIONS",
        "cp -R /usr/share/dankmire/. .", "DynamicUser=yes", "StateDirectory=dankmire"}) {
    EXPECT_NE(unit.str().find(line), std::string::npos) << line << " not in\n" << unit.str();
  }
  const std::string analyze = DANKMIRE_SYSTEMD_ANALYZE;
  if (analyze.empty() || analyze.ends_with("NOTFOUND")) {
    GTEST_SKIP() << "no systemd-analyze here to verify the unit with";
  }
  // The unpacked package as the root of a system: the units it needs beside it (the targets
  // every service is ordered after) and the shell its first start runs.
  fs::copy("/lib/systemd/system", root / "usr/lib/systemd/system",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks |
               fs::copy_options::skip_existing);
  fs::create_directories(root / "bin");
  fs::copy_file("/bin/sh", root / "bin/sh", fs::copy_options::overwrite_existing);
  const ToolResult verify =
      RunTool(*scratch_, analyze, {"verify", "--man=no", "--root=" + root.path(), unit_path});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  // A line it could not parse is only a warning to systemd; here it is a fault.
  EXPECT_EQ((verify.out + verify.err).find("dankmire-server.service:"), std::string::npos)
      << verify.out << verify.err;
}

}  // namespace
}  // namespace dankmire::e2e
