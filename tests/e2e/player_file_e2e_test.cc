// The player file on the real program: a caller's name never turns one of the installation's
// files, or a file a link points to, into a player record; a failed write keeps the earlier
// record; and a pasted name longer than the prompt's field is cut to 15 characters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kNotAvailable = "Please install Sawbonia today!";
// An earlier visit's record, with values no fresh game has.
const std::string kEarlierRecord =
    "\"Yourmom\",55,3,-7,0,0,0,0,\"Herpies\",12,2,100,10,\"Farmer\",10\r\n";

// The add-on notes each start, so a test can tell whether it ran.
void InstallDoctor(const GameDir& dir) {
  dir.Write("doctor.exe", "#!/bin/sh\necho ran >> \"$PWD/doctor.ran\"\n");
  fs::permissions(dir.path() / "doctor.exe", fs::perms::owner_all);
}

bool DoctorRan(const GameDir& dir) { return dir.Read("doctor.ran").has_value(); }

using Contents = std::map<std::string, std::string>;

// Every file of the game directory with its bytes, but for the call log every call adds to and
// run/, where the door's socket for dankmire-watch is for the call's life.
Contents ContentsOf(const GameDir& dir) {
  Contents files;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    const std::string name = e.path().lexically_relative(dir.path()).string();
    if (name == "DANKMIRE.LOG" || name == "run" || name.starts_with("run/")) continue;
    files[name] = e.is_regular_file() ? dir.Read(name).value_or("(unreadable)") : "(not a file)";
  }
  return files;
}

// The names of the files added, removed or changed since `before`; empty when none.
std::string Changes(const Contents& before, const GameDir& dir) {
  const Contents after = ContentsOf(dir);
  std::string changed;
  for (const auto& [name, bytes] : after) {
    const auto was = before.find(name);
    if (was == before.end()) {
      changed += " added " + name;
    } else if (was->second != bytes) {
      changed += " changed " + name;
    }
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0) changed += " removed " + name;
  }
  return changed;
}

// D at the main menu with the add-on installed; the door either shows the notice, paused, or
// comes straight back to the main menu.
void PressD(Call& call) {
  ASSERT_TRUE(call.Choose("D"));
  if (call.Where() == Place::kPause) {
    ASSERT_TRUE(call.Choose(" "));
  }
  ASSERT_EQ(call.Where(), Place::kMainMenu);
}

// Such a name is no name for a player file: D comes straight back to the main menu, with no
// word of the add-on, which is there.
TEST(PlayerFileE2E, NamesOfTheInstallationsFilesLeaveThemAlone) {
  struct Case {
    std::string player;  // also the file it names
  } cases[] = {
      {"BBSDOOR.CFG"},  // the configuration
      {"doctor.exe"},   // the add-on itself
      {"dmmain.ans"},   // a screen
      {"NODES.INF"},    // the node record file BBSDOOR.CFG names here
      {"bbsdoor.cfg"},  // would shadow BBSDOOR.CFG for the door's lookup
      {"DMMAIN.ANS"},   // the same file for the door's lookup
      // Pasted with a stray Backspace, which a chunk of text keeps: a name with a control byte.
      {"BBSDOOR.CF\bG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    Call call;
    InstallDoctor(call.dir());
    // A node record file with a name short enough to be a player file's.
    call.dir().Write("NODES.INF", call.dir().Read("DANKMIRE.INF").value());
    std::string config = call.dir().Read("BBSDOOR.CFG").value();
    config.replace(config.find("DANKMIRE.INF"), 12, "NODES.INF");
    call.dir().Write("BBSDOOR.CFG", config);
    const Contents before = ContentsOf(call.dir());
    call.Start();
    ASSERT_TRUE(call.PlayIntro(c.player));
    const std::size_t from = call.line().output().size();
    ASSERT_TRUE(call.Choose("D"));
    EXPECT_EQ(call.Where(), Place::kMainMenu) << "the game goes on";
    EXPECT_EQ(call.line().output().find(kNotAvailable, from), std::string::npos);
    EXPECT_TRUE(call.Quit());
    call.ExpectLeftNothingBehind();
    EXPECT_EQ(Changes(before, call.dir()), "") << "every file byte-identical, none added";
    EXPECT_FALSE(DoctorRan(call.dir()));
  }
}

TEST(PlayerFileE2E, APlayersOwnEarlierRecordIsReplaced) {
  Call call;
  InstallDoctor(call.dir());
  call.dir().Write("Yourmom", kEarlierRecord);
  call.Start();
  ASSERT_TRUE(call.PlayIntro("Yourmom"));
  PressD(call);
  EXPECT_TRUE(DoctorRan(call.dir()));
  const std::string record = call.dir().Read("Yourmom").value_or("");
  EXPECT_EQ(record.substr(0, 40), "\"Yourmom\",0,10,20,0,0,0,0,\"Nothing Yet\",") << record;
  EXPECT_TRUE(call.Quit());
  call.ExpectLeftNothingBehind();
  // The record went in whole, under the name alone: no temporary file stays behind.
  for (const auto& e : fs::directory_iterator(call.dir().path())) {
    EXPECT_EQ(e.path().filename().string().find(".dankmire"), std::string::npos) << e.path();
  }
}

TEST(PlayerFileE2E, ALinkNamedLikeThePlayerLeavesWhatItPointsToAlone) {
  struct Case {
    const char* name;
    bool hard;
  } cases[] = {{"hard link", true}, {"symlink", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    InstallDoctor(call.dir());
    // Outside the game directory's own files, and shaped like a player record at that.
    call.dir().Write("private/notes", kEarlierRecord);
    const fs::path target = call.dir().path() / "private/notes";
    const fs::path link = call.dir().path() / "Yourmom";
    if (c.hard) {
      fs::create_hard_link(target, link);
    } else {
      fs::create_symlink(target, link);
    }
    call.Start();
    ASSERT_TRUE(call.PlayIntro("Yourmom"));
    PressD(call);
    EXPECT_TRUE(call.Quit());
    call.ExpectLeftNothingBehind();
    EXPECT_EQ(call.dir().Read("private/notes"), kEarlierRecord);
    EXPECT_FALSE(DoctorRan(call.dir()));
  }
}

TEST(PlayerFileE2E, AFailedWriteKeepsTheEarlierRecord) {
  struct Case {
    const char* name;
    const char* fail_on;  // for the shim: the writes (ENOSPC) or the fsync after them (EIO)
  } cases[] = {{"a full disk", "write"}, {"a disk that fails to flush", "fsync"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    InstallDoctor(call.dir());
    call.dir().Write("Yourmom", kEarlierRecord);
    const Contents before = ContentsOf(call.dir());
    Launch launch;
    launch.env["LD_PRELOAD"] = DANKMIRE_WRITE_FAILURE_SHIM;
    launch.env["DANKMIRE_FAIL_DIR"] = fs::canonical(call.dir().path()).string();
    launch.env["DANKMIRE_FAIL_ON"] = c.fail_on;
    // The shim comes before the sanitizer's runtime in the list of libraries.
    std::string asan = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
    launch.env["ASAN_OPTIONS"] = asan;
    call.Start(launch);
    ASSERT_TRUE(call.PlayIntro("Yourmom"));
    PressD(call);
    EXPECT_TRUE(call.Quit());
    call.ExpectLeftNothingBehind();
    EXPECT_EQ(call.dir().Read("Yourmom"), kEarlierRecord);
    EXPECT_EQ(Changes(before, call.dir()), "") << "no temporary file left behind";
    EXPECT_FALSE(DoctorRan(call.dir()));
  }
}

TEST(PlayerFileE2E, APastedNameOfTwentyCharactersShowsFifteen) {
  const std::string pasted = "Abcdefghijklmnopqrst";
  Call call;
  InstallDoctor(call.dir());
  call.Start();
  ASSERT_TRUE(call.ToNamePrompt());
  const std::size_t from = call.line().output().size();
  call.line().Send(pasted);
  // The caller saw the whole paste echoed.
  ASSERT_TRUE(call.WaitLine(pasted, 5s, from));
  ASSERT_TRUE(call.Choose("\r"));
  ASSERT_EQ(call.Where(), Place::kMainMenu);
  ASSERT_TRUE(call.Choose("Y"));
  const std::string stats(call.Screen());
  EXPECT_NE(stats.find("\x1b[8;6H" + pasted.substr(0, 15)), std::string::npos);
  EXPECT_EQ(stats.find(pasted.substr(0, 16)), std::string::npos);
  ASSERT_TRUE(call.Choose(" "));
  PressD(call);
  const std::string record = call.dir().Read(pasted.substr(0, 11)).value_or("");
  EXPECT_EQ(record.substr(0, 18), "\"" + pasted.substr(0, 15) + "\",") << record;
  EXPECT_TRUE(call.Quit());
  call.ExpectLeftNothingBehind();
}

}  // namespace
}  // namespace dankmire::e2e
