// The hand-off to the doctor add-on: the notice when it is missing, the player file's name
// and bytes, the names that must not become a path, and a state the add-on cannot touch.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game_rig.h"

namespace dankmire::testing {
namespace {

using Written = std::vector<std::pair<std::string, std::string>>;

// A player who typed Yourmom, drew the bum's job and has not played yet.
void FreshBum(PlayerState& p) {
  p.PlayerName = "Yourmom";
  p.JobName = "Bum";
  p.Pay = 0;
}

class DoctorHandOffTest : public ::testing::Test {
 protected:
  DoctorHandOffTest() {
    rig.env.files.Put("doctor.exe", "");
    FreshBum(rig.game.player());
  }
  // The hand-off never waits for a key; one that did would end the call instead.
  void HandOff() {
    ASSERT_FALSE(rig.Run([&] { rig.game.DoctorHandOff(); }));
  }

  GameRig rig;
};

TEST_F(DoctorHandOffTest, WritesThePlayerFileThenRunsTheAddOn) {
  std::vector<std::string> files_when_run;
  rig.env.commands.on_run = [&](std::string_view) {
    files_when_run.push_back(rig.env.files.Get("Yourmom").value_or("(none)"));
  };
  HandOff();
  const std::string line = "\"Yourmom\",0,10,20,0,0,0,0,\"Nothing Yet\",0,0,100,10,\"Bum\",0\r\n";
  EXPECT_EQ(rig.env.files.written, (Written{{"Yourmom", line}}));
  EXPECT_EQ(rig.env.commands.commands, std::vector<std::string>{"DOCTOR"});
  EXPECT_EQ(files_when_run, std::vector<std::string>{line});
  EXPECT_EQ(rig.Story(), std::vector<std::string>{}) << "no screen, no pause";
}

TEST_F(DoctorHandOffTest, EveryFieldInItsPlace) {
  PlayerState& p = rig.game.player();
  p.PlayerName = "Zed";
  p.Buzz = 37;
  p.Weed = -3;
  p.Money = -5;
  p.Bank = -32768;
  p.Disease = "Herpies";
  p.PimpScore = 69;
  p.Condoms = 32767;
  p.ExtraStat2 = 55;  // not in the record
  p.WorkHours = 2;    // nor this
  p.JobName = "Televangelest";
  p.Pay = 1200;
  HandOff();
  EXPECT_EQ(rig.env.files.written,
            (Written{{"Zed",
                      "\"Zed\",37,-3,-5,0,-32768,0,0,\"Herpies\",69,32767,100,10,"
                      "\"Televangelest\",1200\r\n"}}));
}

TEST_F(DoctorHandOffTest, FileIsNamedByTheFirstElevenCharacters) {
  struct Case {
    std::string name;
    std::string file;
  } cases[] = {
      {"Yourmom", "Yourmom"},
      {"Bob", "Bob"},
      {"Abcdefghijk", "Abcdefghijk"},
      {"Abcdefghijklmn", "Abcdefghijk"},
      {"Fifteen Chars!!", "Fifteen Cha"},
      // Only the eleven characters become the name, so what follows them cannot harm.
      {"Abcdefghijk/..", "Abcdefghijk"},
      {"...", "..."},
      // CP437's letters are letters of a name, 255 included.
      {"Jos\x82 \x9a\xe1\xff", "Jos\x82 \x9a\xe1\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig one;
    one.env.files.Put("doctor.exe", "");
    FreshBum(one.game.player());
    one.game.player().PlayerName = c.name;
    ASSERT_FALSE(one.Run([&] { one.game.DoctorHandOff(); }));
    ASSERT_EQ(one.env.files.written.size(), 1u);
    EXPECT_EQ(one.env.files.written[0].first, c.file);
    EXPECT_EQ(one.env.files.written[0].second.substr(0, c.name.size() + 2), "\"" + c.name + "\"")
        << "field 1 holds the whole name";
    EXPECT_EQ(one.env.commands.commands.size(), 1u);
  }
}

TEST_F(DoctorHandOffTest, NamesThatAreNoPlainFileWriteAndRunNothing) {
  const std::string names[] = {
      "",
      ".",
      "..",
      "/",
      "a/b",
      "../etc",
      "C:",
      "c:dr",
      "a\\b",
      "\\",
      ":",
      std::string("x\0y", 3),
      "/etc/passwd",
      "Abcdefghij/",
      // A paste's control bytes, stored whole with the name: no file name holds them.
      "BBSDOOR.CF\bG",
      "\x1b[2J",
      "Bud\t",
      "\x01",
      "\x1f",
      "Bud\x7f",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE("name \"" + name + "\"");
    GameRig one;
    one.env.files.Put("doctor.exe", "");
    one.game.player().PlayerName = name;
    ASSERT_FALSE(one.Run([&] { one.game.DoctorHandOff(); }));
    EXPECT_TRUE(one.env.files.written.empty());
    EXPECT_TRUE(one.env.commands.commands.empty());
    EXPECT_EQ(one.Sent(), "") << "back without a message";
  }
}

TEST_F(DoctorHandOffTest, QuoteInTheNameBecomesAnApostropheInFieldOne) {
  rig.game.player().PlayerName = "Big \"Al\"";
  HandOff();
  ASSERT_EQ(rig.env.files.written.size(), 1u);
  EXPECT_EQ(rig.env.files.written[0].first, "Big \"Al\"") << "the file keeps the name as typed";
  EXPECT_EQ(rig.env.files.written[0].second.substr(0, 11), "\"Big 'Al'\",");
}

TEST_F(DoctorHandOffTest, SecondVisitOverwritesWithTheStateOfThen) {
  HandOff();
  rig.game.player().Money = -5;
  rig.game.player().Buzz = 50;
  HandOff();
  const std::string second =
      "\"Yourmom\",50,10,-5,0,0,0,0,\"Nothing Yet\",0,0,100,10,\"Bum\",0\r\n";
  ASSERT_EQ(rig.env.files.written.size(), 2u);
  EXPECT_EQ(rig.env.files.written[1], (std::pair<std::string, std::string>{"Yourmom", second}));
  EXPECT_EQ(rig.env.files.Get("yourmom"), second);
  EXPECT_EQ(rig.env.commands.commands.size(), 2u);
}

TEST_F(DoctorHandOffTest, WhatTheAddOnDoesLeavesTheStateAlone) {
  PlayerState& p = rig.game.player();
  p.Weed = 44;
  p.Money = -5;
  p.Buzz = 99;
  p.Disease = "Herpies";
  p.Bong = "3 Liter Water Bong";
  const PlayerState before = p;
  // The add-on rewrites the file with its own idea of the player.
  rig.env.commands.on_run = [&](std::string_view) {
    rig.env.files.Put("Yourmom",
                      "\"Yourmom\",100,999,999,0,0,0,0,\"Nothing Yet\",0,0,1,1,"
                      "\"Pimp\",500\r\n");
  };
  HandOff();
  EXPECT_EQ(Fields(p), Fields(before));
}

// A file already under the player file's name is replaced only when it is the player's own: a
// plain file whose first line reads as a player record. Anything else stays, and the game goes
// back as for a name that is no plain file name: nothing run, no message.
TEST(DoctorTakenNameTest, OnlyAPlayersOwnRecordIsReplaced) {
  const std::string record = "\"Yourmom\",0,10,20,0,0,0,0,\"Nothing Yet\",0,0,100,10,\"Bum\",0";
  struct Case {
    const char* name;
    std::string bytes;  // what stands under "Yourmom" before the hand-off
    bool linked;
    bool replaced;
  } cases[] = {
      {"an earlier record", record + "\r\n", false, true},
      {"one with other values",
       "\"Yourmom\",-5,32767,-32768,0,7,0,0,\"Herpies\",69,3,100,10,\"Con Artist\",100\r\n", false,
       true},
      {"a name with a comma", "\"A,b\",0,10,20,0,0,0,0,\"Nothing Yet\",0,0,100,10,\"Bum\",0\r\n",
       false, true},
      {"a record whose line has no end", record, false, true},
      {"an earlier record behind a link", record + "\r\n", true, false},
      {"a configuration", "The Dankmire BBS\r\nSysop\r\nDANKMIRE.INF\r\n", false, false},
      {"an empty file", "", false, false},
      {"a record cut short", record.substr(0, 40) + "\r\n", false, false},
      {"a record with a field more", record + ",0\r\n", false, false},
      {"a number in quotes", "\"Yourmom\",\"0\",10,20,0,0,0,0,\"Nothing Yet\",0,0,100,10,\"Bum\",0",
       false, false},
      {"a blank in a number", "\"Yourmom\", 0,10,20,0,0,0,0,\"Nothing Yet\",0,0,100,10,\"Bum\",0",
       false, false},
      {"a program", std::string("\x7f\x45\x4c\x46\x02\x01\x01\0\0", 9), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    rig.env.files.Put("doctor.exe", "");
    FreshBum(rig.game.player());
    if (c.linked) {
      rig.env.files.PutLinked("YOURMOM", c.bytes);
    } else {
      rig.env.files.Put("YOURMOM", c.bytes);
    }
    rig.Keys({" "});
    ASSERT_FALSE(rig.Run([&] { rig.game.DoctorHandOff(); }));
    if (c.replaced) {
      EXPECT_EQ(rig.env.files.written, (Written{{"Yourmom", record + "\r\n"}}));
      EXPECT_EQ(rig.env.commands.commands, std::vector<std::string>{"DOCTOR"});
      EXPECT_EQ(rig.Story(), std::vector<std::string>{});
    } else {
      EXPECT_TRUE(rig.env.files.written.empty());
      EXPECT_EQ(rig.env.files.Get("Yourmom"), c.bytes);
      EXPECT_TRUE(rig.env.commands.commands.empty());
      EXPECT_EQ(rig.Sent(), "") << "back without a message";
      EXPECT_TRUE(rig.moments.empty()) << "no pause";
    }
  }
}

TEST(DoctorMissingTest, AsksForTheAddOnInBrightWhiteAndWritesNothing) {
  GameRig rig;
  FreshBum(rig.game.player());
  rig.Keys({" "});
  ASSERT_FALSE(rig.Run([&] { rig.game.DoctorHandOff(); }));
  EXPECT_EQ(rig.Story(), std::vector<std::string>{kPause});
  ASSERT_EQ(rig.moments.size(), 1u);
  const Screen& shown = rig.moments[0].screen;
  EXPECT_EQ(shown.RowTrimmed(1), "Please install Sawbonia today!");
  EXPECT_EQ(shown.at(1, 1).attr, Attr(15));
  EXPECT_EQ(shown.RowTrimmed(23).substr(25), "Press [Any Key] To Continue");
  EXPECT_TRUE(rig.env.files.written.empty());
  EXPECT_TRUE(rig.env.commands.commands.empty());
  EXPECT_TRUE(rig.env.waiter.done());
}

}  // namespace
}  // namespace dankmire::testing
