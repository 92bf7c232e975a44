// Starting and ending a call: local and remote starts, the failed starts, the exit's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "call_files.h"
#include "fakes.h"
#include "platform/system_error.h"

namespace dankmire::testing {
namespace {

const std::string kRip = "!|1K|*|w0000270M02|#|#|#";

// What one clear of the screen sends. The colour goes out again between the last two home moves; a
// remote start expects none in its first clear and white in its second.
std::string ClsBytes(const std::string& colour) {
  return "\x1b[1;1H\r\n" + kRip + "\r\n\x1b[2J\x1b[1;1H\x1b[24;40H\x1b[1;1H" + colour + "\x1b[1;1H";
}

TEST(DoorStartup, LocalStartReadsNothingOpensNoPortAndSendsNothing) {
  // The empty tail makes the call a local one, node 0. DANKMIRE.INF is named below but never put
  // among the files, so a start that tried to read it would end here instead of returning false
  // from Run.
  FakeDoorEnv env("");
  ASSERT_FALSE(env.Run(
      [&] { env.door.DoorInit({.LocalUserName = "Sysop", .NodeRecordFile = "DANKMIRE.INF"}); }));
  const CallRecord& s = env.door.call();
  EXPECT_EQ(s.NodeNumber, 0);
  EXPECT_EQ(s.UserName, "Sysop");
  EXPECT_EQ(s.TimeAllowed, 90);
  EXPECT_EQ(s.SecurityLevel, 1000);
  EXPECT_EQ(s.AnsiEnabled, 1);
  ASSERT_EQ(env.line.open_calls.size(), 1u);
  // A local start still makes its one open call, with every value 0, where a remote start on node
  // 1 passes {1, 0, 8, 0, 1, 0, 1, 0}.
  EXPECT_EQ(env.line.open_calls[0], (FakeLine::OpenCall{0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(env.line.sent(), "");
  EXPECT_EQ(env.door.CurrentColour(), "\x1b[0m\x1b[1;37m\x1b[40m");
  EXPECT_EQ(env.console.screen().RowText(24).substr(7, 5), "Sysop");
}

TEST(DoorStartup, RemoteStartSendsExactlyTheOpeningBytes) {
  FakeDoorEnv env("1");
  env.files.Put("DANKMIRE.INF", NodeRecord({"NODE1", "DOOR.SYS"}));
  env.files.Put("NODE1/DOOR.SYS", DoorSys());
  ASSERT_FALSE(env.Run([&] { env.door.DoorInit({.NodeRecordFile = "DANKMIRE.INF"}); }));
  const std::string white = "\x1b[0m\x1b[1;37m\x1b[40m";
  // The whole output is compared, so the order counts as much as the bytes: reset, a clear without
  // colour, the moves to row 24 and home, then white and a clear that repeats it.
  EXPECT_EQ(env.line.sent(), "\x1b[=3h\x1b[0m" + ClsBytes("") + "\x1b[1;1H\x1b[24;40H\x1b[1;1H" +
                                 white + ClsBytes(white));
  ASSERT_EQ(env.line.open_calls.size(), 1u);
  EXPECT_EQ(env.line.open_calls[0], (FakeLine::OpenCall{1, 0, 8, 0, 1, 0, 1, 0}));
  EXPECT_EQ(env.door.call().UserName, "Test Caller");
  // The start is held in seconds since midnight: 12 * 3600 = 43200 is noon.
  EXPECT_EQ(env.door.time_watch().StartTime(), 43200);
}

// A line that first asks the caller's terminal what it shows: the door sends nothing until the
// line is ready, waits in its one wait meanwhile, and stops waiting for a hang-up or a signal.
TEST(DoorStartup, TheFirstBytesWaitUntilTheLineIsReady) {
  // With ready_after at 1e6 seconds the line does not get ready within the test, so in that case
  // only the hang-up can end the wait.
  struct Case {
    const char* name;
    double ready_after;  // seconds of the monotonic clock
    bool key_waiting;
    bool hang_up;
  } cases[] = {
      {"ready after a second and a half", 1.5, false, false},
      {"a local key waiting meanwhile", 0.3, true, false},
      {"the caller hangs up meanwhile", 1e6, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorEnv env("1");
    env.files.Put("DANKMIRE.INF", NodeRecord({"NODE1", "DOOR.SYS"}));
    env.files.Put("NODE1/DOOR.SYS", DoorSys());
    const auto start = env.clock.monotonic;
    // Seconds until the line is ready, by the fake monotonic clock. It drops below 0 once that
    // moment has passed, which is why until_ready cuts it off at 0, its answer for a ready line.
    const auto left = [&] {
      return c.ready_after - std::chrono::duration<double>(env.clock.monotonic - start).count();
    };
    int asked_while_sending = 0;
    // The door asks this before it sends. Each question put after the first byte is counted, so
    // the 0 expected below shows both that nothing went out early and that the start does not ask
    // again once it is sending.
    env.line.until_ready = [&] {
      if (!env.line.sent().empty()) ++asked_while_sending;
      return std::max(0.0, left());
    };
    if (c.key_waiting) env.keyboard.Press("x");
    if (c.hang_up) env.waiter.Then([&] { env.signals.hangup = true; }, 0.2);
    const bool ended = env.Run([&] { env.door.DoorInit({.NodeRecordFile = "DANKMIRE.INF"}); });
    EXPECT_EQ(asked_while_sending, 0);
    EXPECT_EQ(ended, c.hang_up);
    if (c.hang_up) {
      // ready_after - left() is the time gone by since the start. The hang-up comes 0.2 s into the
      // wait, and an exit without a carrier adds no sleep, so the total stays well under a second.
      EXPECT_LT(c.ready_after - left(), 1.0) << "the hang-up ends the wait";
      continue;
    }
    // Close to 0 from either side: the start neither went ahead before the line was ready nor
    // slept on noticeably after it.
    EXPECT_NEAR(left(), 0.0, 0.06);
    // Nine bytes: five for the mode sequence and four for the colour reset, the same opening as in
    // a start that has nothing to wait for.
    EXPECT_EQ(env.line.sent().substr(0, 9), "\x1b[=3h\x1b[0m");
    // A key is no reason to wake: the waits are few, and the key is left for the first prompt.
    EXPECT_LE(env.waiter.waits, c.key_waiting ? 0 : 2);
    EXPECT_EQ(env.keyboard.empty(), !c.key_waiting);
  }
}

TEST(DoorStartup, DoorThirtyTwoIsReadAsItselfAndOtherDoorNamesAsDoorSys) {
  const std::string door32 = "2\n7\n38400\nExample BBS\n5\nReal Name\nBud\n90\n45\n1\n1\n";
  const struct {
    const char* file_name;
    std::string bytes;
    std::string user;
    int minutes;
    long speed;
    std::vector<std::pair<int, std::string>> default_descriptors;
  } cases[] = {
      {"DOOR32.SYS", door32, "Bud", 45, 38400, {{1, "7"}}},
      {"door32.sys", door32, "Bud", 45, 38400, {{1, "7"}}},
      {"DOORX.SYS", DoorSys(), "Test Caller", 60, 0, {{1, ""}}},
      {"DOOR32.TXT", DoorSys(), "Test Caller", 60, 0, {{1, ""}}},
  };
  // DOORX.SYS and DOOR32.TXT are given DOOR.SYS contents. Were they read as DOOR32.SYS, the name
  // and the minutes would come from the wrong lines and the test would fail.
  for (const auto& c : cases) {
    FakeDoorEnv env("1");
    env.files.Put("DANKMIRE.INF", NodeRecord({"NODE1", c.file_name}));
    env.files.Put(std::string("NODE1/") + c.file_name, c.bytes);
    ASSERT_FALSE(env.Run([&] { env.door.DoorInit({.NodeRecordFile = "DANKMIRE.INF"}); }))
        << c.file_name;
    const CallRecord& s = env.door.call();
    EXPECT_EQ(s.UserName, c.user) << c.file_name;
    EXPECT_EQ(s.TimeAllowed, c.minutes) << c.file_name;
    EXPECT_EQ(env.line.default_descriptors, c.default_descriptors) << c.file_name;
    ASSERT_EQ(env.line.open_calls.size(), 1u) << c.file_name;
    // The sixth value is the speed, 38400 from DOOR32.SYS and 0 from these DOOR.SYS files; the
    // other seven are the same for both kinds.
    EXPECT_EQ(env.line.open_calls[0], (FakeLine::OpenCall{1, 0, 8, 0, 1, c.speed, 1, 0}))
        << c.file_name;
  }
}

TEST(DoorStartup, FailedStartsShowTheirMessageLocallyAndEnd) {
  // The message shows the drop file's name in capitals, whatever the record has. Node 7 of a
  // one-record file has no name to show, so its message keeps the two spaces around the empty
  // name.
  struct Case {
    const char* name;
    std::string tail;
    std::string record;  // empty: no node record file at all
    std::string message;
    bool beep;
  } cases[] = {
      {"no node record file", "1", "", "Could not find your .INF file.", true},
      {"unknown drop file", "1", NodeRecord({"NODE1", "callinfo.bbs"}),
       "Could not find your CALLINFO.BBS file.", false},
      {"missing drop file", "1", NodeRecord({"NODE9", "DOOR.SYS"}),
       "Could not find your DOOR.SYS file.", false},
      {"node beyond the file", "7", NodeRecord({"NODE1", "DOOR.SYS"}), "Could not find your  file.",
       false},
  };
  for (const Case& c : cases) {
    FakeDoorEnv env(c.tail);
    // An empty record leaves the file out altogether; putting it with no contents would test a
    // file that exists but has no record for node 1.
    if (!c.record.empty()) env.files.Put("DANKMIRE.INF", c.record);
    const double began = env.clock.now;
    EXPECT_TRUE(env.Run([&] { env.door.DoorInit({.NodeRecordFile = "DANKMIRE.INF"}); })) << c.name;
    EXPECT_EQ(env.console.screen().RowTrimmed(1), c.message) << c.name;
    EXPECT_EQ(env.console.written().find('\x07') != std::string::npos, c.beep) << c.name;
    // The start fails before the line is opened, so the caller gets no bytes and the message is
    // seen on the local screen alone.
    EXPECT_TRUE(env.line.open_calls.empty()) << c.name;
    EXPECT_EQ(env.line.sent(), "") << c.name;
    // Three seconds to read the message, then DoorExit's own two.
    EXPECT_NEAR(env.clock.now - began, 5.0, 0.6) << c.name;
  }
}

TEST(DoorStartup, FailedStartGoesToStderrOnlyWhereThatIsAPlaceOfItsOwn) {
  // When stderr is not separate from the local screen, the report has to stay empty: the sysop
  // already has the message on row 1, and that is checked for both values.
  for (const bool separate : {true, false}) {
    SCOPED_TRACE(separate);
    FakeDoorEnv env("1");
    env.console.stderr_separate = separate;
    EXPECT_TRUE(env.Run([&] { env.door.DoorInit({.NodeRecordFile = "DANKMIRE.INF"}); }));
    const std::string said = env.report.text;
    if (separate) {
      // The message, where the door looked, how to fix it: a line each.
      EXPECT_TRUE(said.starts_with("dankmire: Could not find your .INF file.\ndankmire: ")) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    EXPECT_EQ(env.console.screen().RowTrimmed(1), "Could not find your .INF file.");
  }
}

// The local screen keeps the message alone; stderr and the log also get the file, the place,
// the node and the fix.
TEST(DoorStartup, FailedStartsSayWhereTheDoorLookedAndHowToFixIt) {
  // The command each fix is expected to suggest; the cases append the node number and the options,
  // so a fix that names the wrong node fails.
  const std::string set = "dankmire-nodes set DANKMIRE.INF ";
  struct Case {
    const char* name;
    std::string tail;
    std::function<void(FakeDoorEnv&)> setup;
    std::string node_record_file;
    std::string message;
    std::vector<std::string> detail;
  } cases[] = {
      {"no BBSDOOR.CFG",
       "1",
       [](FakeDoorEnv&) {},
       "",
       "Could not find your .INF file.",
       {"There is no BBSDOOR.CFG in /game, so node 1 has no node record file.",
        "start the door in its game directory"}},
      {"line 3 empty",
       "1",
       [](FakeDoorEnv& env) { env.files.Put("BBSDOOR.CFG", "BBS\r\n"); },
       "",
       "Could not find your .INF file.",
       {"Line 3 of BBSDOOR.CFG in /game names no node record file."}},
      {"no node record file",
       "2",
       [](FakeDoorEnv&) {},
       "DANKMIRE.INF",
       "Could not find your .INF file.",
       {"DANKMIRE.INF, the node record file on line 3 of BBSDOOR.CFG, is not in /game (node 2).",
        "check line 3 of BBSDOOR.CFG", set + "2 --path DIR --drop DOOR.SYS"}},
      {"beyond the end",
       "5",
       [](FakeDoorEnv& env) {
         // Records are counted from 1 and belong to the node of the same number. Three records
         // therefore serve nodes 1 to 3, and node 5 is told both its own number and the count.
         env.files.Put("DANKMIRE.INF", NodeRecord({"N1", "DOOR.SYS"}) +
                                           NodeRecord({"N2", "DOOR.SYS"}) +
                                           NodeRecord({"N3", "DOOR.SYS"}));
       },
       "DANKMIRE.INF",
       "Could not find your  file.",
       {"Record 5 of /game/DANKMIRE.INF is beyond the end of the file (3 records), so node 5 has "
        "no drop file.",
        set + "5 --path DIR --drop DOOR.SYS, DIR being where the BBS writes node 5's drop file."}},
      {"blank record",
       "2",
       [](FakeDoorEnv& env) {
         // Node 2 has a record here, with nothing in it. The screen shows the same message as for
         // a node beyond the end; only the detail tells the two apart.
         env.files.Put("DANKMIRE.INF", NodeRecord({"N1", "DOOR.SYS"}) + NodeRecord({"", ""}));
       },
       "DANKMIRE.INF",
       "Could not find your  file.",
       {"Record 2 of /game/DANKMIRE.INF is blank, so node 2 has no drop file."}},
      {"no drop file named",
       "1",
       [](FakeDoorEnv& env) {
         // A directory without a file name is told apart from a blank record, so the sysop learns
         // that only the drop file is missing from it.
         env.files.Put("DANKMIRE.INF", NodeRecord({"NODE1", ""}));
       },
       "DANKMIRE.INF",
       "Could not find your  file.",
       {"Record 1 of /game/DANKMIRE.INF names no drop file"}},
      {"no reader",
       "1",
       [](FakeDoorEnv& env) {
         env.files.Put("DANKMIRE.INF", NodeRecord({"NODE1", "chain.txt"}));
       },
       "DANKMIRE.INF",
       "Could not find your CHAIN.TXT file.",
       {"names CHAIN.TXT, a drop file the door has no reader for.", "DOOR32.SYS"}},
      {"no such directory",
       "1",
       [](FakeDoorEnv& env) {
         // Nothing is put under NODE9, so the directory itself does not exist, and the report says
         // that rather than that DOOR.SYS is missing from it.
         env.files.Put("DANKMIRE.INF", NodeRecord({"NODE9", "DOOR.SYS"}));
       },
       "DANKMIRE.INF",
       "Could not find your DOOR.SYS file.",
       {"/game/NODE9, the directory of node 1's drop file, does not exist (record 1 of "
        "DANKMIRE.INF).",
        "starts the door as node 1", set + "1 --path DIR --drop DOOR.SYS."}},
      {"not in the directory",
       "1",
       [](FakeDoorEnv& env) {
         env.files.Put("DANKMIRE.INF", NodeRecord({"NODE1", "DORINFO1.DEF"}));
         // This other file makes NODE1 an existing directory. Without it the case would turn into
         // the one above, a directory that does not exist.
         env.files.Put("NODE1/DOOR.SYS", "");
       },
       "DANKMIRE.INF",
       "Could not find your DORINFO1.DEF file.",
       {"DORINFO1.DEF is not in /game/NODE1 (record 1 of DANKMIRE.INF).",
        set + "1 --path DIR --drop DORINFO1.DEF."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorEnv env(c.tail);
    c.setup(env);
    EXPECT_TRUE(env.Run([&] { env.door.DoorInit({.NodeRecordFile = c.node_record_file}); }));
    const std::string said = env.report.text;
    EXPECT_EQ(env.console.screen().RowTrimmed(1), c.message);
    EXPECT_EQ(env.console.screen().RowTrimmed(2), "");
    EXPECT_TRUE(said.starts_with("dankmire: " + c.message + "\n")) << said;
    // Ending() carries the message and the detail on one line, with a space where the stderr
    // report breaks the line, because it is the text that goes into the one-line call log.
    EXPECT_TRUE(env.door.Ending().starts_with("could not start: " + c.message + " "));
    for (const std::string& part : c.detail) {
      EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
      EXPECT_NE(env.door.Ending().find(part), std::string::npos) << part;
    }
  }
}

// A file that is there but cannot be opened says why, not that it is missing.
TEST(DoorStartup, UnreadableFilesNameTheCause) {
  struct Case {
    const char* name;
    std::function<void(FakeDoorEnv&)> setup;
    std::string message;
  } cases[] = {
      {"node record file",
       [](FakeDoorEnv& env) { env.files.PutUnreadable("DANKMIRE.INF", EACCES); },
       "Could not read DANKMIRE.INF: Permission denied"},
      {"drop file",
       [](FakeDoorEnv& env) {
         env.files.Put("DANKMIRE.INF", NodeRecord({"NODE1", "DOOR.SYS"}));
         // The file is looked up with a forward slash, but the message shows the path the DOS way,
         // as NODE1\DOOR.SYS.
         env.files.PutUnreadable("NODE1/DOOR.SYS", EIO);
       },
       "Could not read NODE1\\DOOR.SYS: Input/output error"},
      {"configuration",
       [](FakeDoorEnv& env) {
         env.files.Put("DANKMIRE.INF", NodeRecord({"NODE1", "DOOR.SYS"}));
         // The failure is noted before DoorInit runs. NODE1/DOOR.SYS is not there either, so the
         // expected message also shows that the unreadable configuration is reported ahead of a
         // drop file that would not be found.
         env.door.NoteUnreadable("BBSDOOR.CFG", ErrnoStatus(EMFILE));
       },
       "Could not read BBSDOOR.CFG: Too many open files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorEnv env("1");
    c.setup(env);
    EXPECT_TRUE(env.Run([&] { env.door.DoorInit({.NodeRecordFile = "DANKMIRE.INF"}); }));
    EXPECT_EQ(env.console.screen().RowTrimmed(1), c.message);
    // Where: the file itself, or at least the node and the game directory.
    EXPECT_TRUE(env.door.Ending().starts_with("could not start: " + c.message + " "));
    EXPECT_NE(env.door.Ending().find("node 1"), std::string::npos) << env.door.Ending();
    EXPECT_NE(env.door.Ending().find(" /game"), std::string::npos) << env.door.Ending();
    EXPECT_EQ(env.line.sent(), "");
  }
}

TEST(DoorStartup, AnUnreadableConfigurationLetsALocalCallGoOn) {
  FakeDoorEnv env("");
  // The same note that stops a remote start is passed over here: a local call takes nothing from a
  // node record. The empty Ending() shows that it leaves no cause behind either.
  env.door.NoteUnreadable("BBSDOOR.CFG", ErrnoStatus(EACCES));
  EXPECT_FALSE(env.Run([&] { env.door.DoorInit({}); }));
  EXPECT_EQ(env.door.Ending(), "");
}

TEST(CallLog, OneLineWithFileTextEscaped) {
  // The length of 10 is given because the text holds a zero byte, at which a plain C string would
  // end. The backslash itself is not escaped: it comes out single, as it went in.
  EXPECT_EQ(EscapedText(std::string("a\x1b[2J\0b\x7f\xe9\\", 10)), "a\\x1B[2J\\x00b\\x7F\xe9\\");
  // C1 bytes are escaped; CP437 letters from 0xA0 stay.
  EXPECT_EQ(EscapedText("J\x81rgen \x9b"
                        "2J \x80\x9f\xa0\xa4\xfe"),
            "J\\x81rgen \\x9B2J \\x80\\x9F\xa0\xa4\xfe");
  // A name with a line break in it would otherwise start a second line in the log, one that looks
  // like an entry of its own.
  EXPECT_EQ(CallLogLine("2026-01-02 03:04:05", 3, "Joe\r\nnode 9", "the caller hung up"),
            "2026-01-02 03:04:05 node 3 Joe\\x0D\\x0Anode 9: the caller hung up");
  // An empty name is written as "-" so that the line keeps its shape. The cause is escaped like
  // the name, since it can hold text taken from a file.
  EXPECT_EQ(CallLogLine("T", 1, "", "could not start: Could not find your \x1b file."),
            "T node 1 -: could not start: Could not find your \\x1B file.");
}

TEST(DoorStartup, AKeyEndsTheFailedStartsWaitEarly) {
  FakeDoorEnv env("1");
  // Left alone, a failed start takes about 5 s: three for the message and two in DoorExit. A key
  // at 0.5 s ends the first wait, leaving about 2.5 s, under the limit of 3.
  env.SysopPresses("x", 0.5);
  const double began = env.clock.now;
  EXPECT_TRUE(env.Run([&] { env.door.DoorInit({.NodeRecordFile = "DANKMIRE.INF"}); }));
  EXPECT_LT(env.clock.now - began, 3.0);
}

TEST(DoorStartup, ASignalEndsTheFailedStartsWaitAtOnce) {
  for (const bool hangup : {false, true}) {
    SCOPED_TRACE(hangup ? "SIGHUP" : "SIGTERM");
    FakeDoorEnv env("1");
    // The signal comes at 0.2 s. After SIGTERM the two seconds of DoorExit follow, about 2.2 s in
    // all; after a hang-up the exit does not sleep, and it stays near 0.2 s.
    env.waiter.Then([&] { (hangup ? env.signals.hangup : env.signals.terminate) = true; }, 0.2);
    const double began = env.clock.now;
    EXPECT_TRUE(env.Run([&] { env.door.DoorInit({.NodeRecordFile = "DANKMIRE.INF"}); }));
    // Not the three seconds for the message; DoorExit's two for the caller remain after a
    // SIGTERM, none after a hang-up.
    EXPECT_LT(env.clock.now - began, hangup ? 0.5 : 2.9);
  }
}

class DoorExitTest : public ::testing::Test {
 protected:
  // The start sends its opening bytes, so a test that compares the whole output calls ClearSent
  // first.
  void SetUp() override { env.StartRemote(); }
  FakeDoorEnv env;
};

TEST_F(DoorExitTest, WithTheCarrierTheCallerGetsTwoMovesAndTwoSeconds) {
  env.line.ClearSent();
  EXPECT_TRUE(env.Run([&] { env.door.DoorExit(Farewell::kNone); }));
  // Without a farewell both moves are still sent; kShow only puts its text between them, after the
  // move to row 13.
  EXPECT_EQ(env.line.sent(), "\x1b[13;1H\x1b[1;1H");
  EXPECT_NEAR(env.waiter.slept, 2.0, 0.6);
  EXPECT_EQ(env.line.close_calls, 1);
  EXPECT_EQ(env.line.releases, 0);
}

TEST_F(DoorExitTest, FarewellNamesDosWhenTheBbsHasNoName) {
  env.line.ClearSent();
  EXPECT_TRUE(env.Run([&] { env.door.DoorExit(Farewell::kShow); }));
  EXPECT_EQ(env.line.sent(), "\x1b[13;1H\x1b[1;37;40m Returning you to DOS... \x1b[1;1H");
  EXPECT_EQ(env.console.screen().RowTrimmed(13), " Returning you to DOS...");
  // Bright white on black, the attribute for the 1;37;40 sent to the caller: the local screen gets
  // the farewell in the same colours.
  EXPECT_EQ(env.console.screen().at(13, 2).attr, 0x0F);
}

TEST_F(DoorExitTest, AfterALostCarrierNoFarewellAndNoWait) {
  env.line.lost = true;
  EXPECT_TRUE(env.Run([&] { env.door.DoorExit(Farewell::kShow); }));
  EXPECT_EQ(env.console.screen().RowTrimmed(13), "Shutting door down after lost carrier...");
  EXPECT_EQ(env.waiter.slept, 0.0);
  EXPECT_EQ(env.line.close_calls, 1);
}

TEST_F(DoorExitTest, CarrierDroppingDuringTheFinalWaitEndsTheCallFromTheInnerExit) {
  // The carrier goes while the exit is already in its two-second sleep. The door notices and exits
  // again from inside the first exit; the single close expected below shows that the outer one
  // does not close the port a second time.
  env.waiter.on_sleep = [&] { env.line.lost = true; };
  EXPECT_TRUE(env.Run([&] { env.door.DoorExit(Farewell::kNone); }));
  EXPECT_NE(env.console.written().find("Loss of Carrier has been detected."), std::string::npos);
  EXPECT_EQ(env.line.close_calls, 1);
}

TEST_F(DoorExitTest, FossilReleaseWaitsForTheQueueAtMostTenSeconds) {
  // An empty queue is released without a word. With 100 bytes pending the exit writes ten status
  // lines on the local screen, and the release follows in both cases.
  struct Case {
    std::size_t pending;
    int unloading_lines;
  } cases[] = {{0, 0}, {100, 10}};
  for (const Case& c : cases) {
    FakeDoorEnv e;
    CallRecord call = FakeDoorEnv::RemoteCall();
    call.UseFossil = 1;
    e.StartCall(call);
    e.line.pending = c.pending;
    EXPECT_TRUE(e.Run([&] { e.door.DoorExit(Farewell::kNone); }));
    const std::string& local = e.console.written();
    int lines = 0;
    // The first search asks for the full text of the line, so a change in its wording gives a
    // count of 0; the later ones start one character on and need only its first word.
    for (std::size_t at = local.find("UNLOADING BUFFER STATUS% =0 hex\r\n");
         at != std::string::npos; at = local.find("UNLOADING", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.unloading_lines);
    EXPECT_NE(local.find("FOSSIL RELEASED"), std::string::npos);
    EXPECT_EQ(e.line.releases, 1);
  }
}

TEST(DoorExitLocal, SkipsTheCloseAndTheFossil) {
  FakeDoorEnv env;
  // A default CallRecord is a local call. UseFossil is set all the same, to show that being local
  // is enough to skip the release.
  CallRecord local;
  local.UseFossil = 1;
  env.StartCall(local);
  EXPECT_TRUE(env.Run([&] { env.door.DoorExit(Farewell::kNone); }));
  EXPECT_EQ(env.line.close_calls, 0);
  EXPECT_EQ(env.line.releases, 0);
}

// The guard goes through the Signals service, so the process running the door (here the tests'
// own) keeps its break keys: a door that set them itself would leave Ctrl-C dead in the tests.
TEST(DoorBreakGuard, StartRestoresAndEveryExitIgnoresTheBreakKeysThroughTheSignalsService) {
  // With a null new action sigaction only reports the present handler, so looking at it does not
  // disturb what the test is meant to compare.
  const auto handler = [](int number) {
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    return now.sa_handler;
  };
  const auto interrupt_before = handler(SIGINT);
  const auto quit_before = handler(SIGQUIT);
  struct Case {
    const char* name;
    bool carrier_lost;
  } cases[] = {{"farewell", false}, {"lost carrier", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoorEnv env;
    ASSERT_FALSE(env.Run([&] { env.door.DoorInit({.NodeRecordFile = "DANKMIRE.INF"}); }));
    EXPECT_EQ(env.signals.break_keys, std::vector<std::string>{"restore"});
    // The first start was local. A remote call is put in its place so that there is a carrier to
    // lose; it adds no second "restore" to the list.
    env.StartRemote();
    env.line.lost = c.carrier_lost;
    EXPECT_TRUE(env.Run([&] { env.door.DoorExit(Farewell::kShow); }));
    EXPECT_EQ(env.signals.break_keys, (std::vector<std::string>{"restore", "ignore"}));
  }
  // Compared after both exits have run: the fake only wrote down "restore" and "ignore", and the
  // process still has the handlers it began with.
  EXPECT_EQ(handler(SIGINT), interrupt_before);
  EXPECT_EQ(handler(SIGQUIT), quit_before);
}

// The driver is let go only once the port is closed: released first, it would pull the line
// from under a close still sending.
TEST_F(DoorExitTest, TheFossilIsReleasedOnlyAfterThePortIsClosed) {
  env.ChangeCall([](CallRecord& call) { call.UseFossil = 1; });
  EXPECT_TRUE(env.Run([&] { env.door.DoorExit(Farewell::kNone); }));
  EXPECT_EQ(env.line.close_calls, 1);
  EXPECT_EQ(env.line.releases, 1);
  // The count of closes at the moment of release: 1 means that the port's only close came first,
  // while 0 would mean that the driver was let go too early.
  EXPECT_EQ(env.line.closes_before_release, 1);
}

}  // namespace
}  // namespace dankmire::testing
