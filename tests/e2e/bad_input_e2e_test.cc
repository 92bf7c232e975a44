// Hostile or broken input from every side the door reads: the caller's bytes, the BBS's drop
// and node files, the sysop's configuration and screens, and names the caller makes up. The
// door never crashes or hangs; it plays on where it can and otherwise says why and ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The bytes the line editor takes from the caller; every other one is dropped on arrival.
bool Allowed(int byte) { return byte == 8 || byte == 13 || (byte >= 32 && byte <= 254); }

std::string RandomBytes(std::uint32_t seed, std::size_t size, bool with_ctrl_z = true) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    const char c = static_cast<char>(byte(random));
    if (with_ctrl_z || c != '\x1a') bytes += c;
  }
  return bytes;
}

std::string Descending(const std::string& ascending) {
  return std::string(ascending.rbegin(), ascending.rend());
}

std::string EveryByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

std::string OnlyAllowed(const std::string& bytes) {
  std::string kept;
  for (const char c : bytes) {
    if (Allowed(static_cast<unsigned char>(c))) kept += c;
  }
  return kept;
}

// Enter at the main menu, then the way back there and out: the call is still playable.
void ExpectCallGoesOn(Call& call) {
  ASSERT_TRUE(call.door().Running()) << call.door().stderr_text();
  call.Settle(300ms, 5s);
  EXPECT_TRUE(call.ToMainMenu()) << StripAnsi(std::string(call.Screen()));
  EXPECT_TRUE(call.Quit());
  call.ExpectLeftNothingBehind();
}

// --- The caller's bytes -----------------------------------------------------------------------

TEST(BadInputE2E, NamePromptTakesEveryByteOneAtATime) {
  Call call;
  call.Start();
  ASSERT_TRUE(call.ToNamePrompt());
  const std::size_t from = call.line().output().size();
  std::string expected;
  // Enter would finish the name; BS is sent after every echo anyway.
  for (int b = 0; b < 256; ++b) {
    if (b == '\r' || b == '\b') continue;
    const std::string key(1, static_cast<char>(b));
    const std::size_t before = call.line().output().size();
    call.line().Send(key);
    if (!Allowed(b)) {
      call.Settle(30ms, 1s);
      continue;
    }
    ASSERT_TRUE(call.WaitLine(key, 2s, before)) << "byte " << b;
    const std::size_t echoed = call.line().output().size();
    call.line().Send("\b");
    ASSERT_TRUE(call.WaitLine("\b \b", 2s, echoed)) << "byte " << b;
    expected += key + "\b \b";
  }
  // Each accepted byte came back once, each erased once, and nothing else reached the caller.
  EXPECT_EQ(call.line().output().substr(from), expected);
  ASSERT_TRUE(call.Choose("\r"));
  EXPECT_EQ(call.Where(), Place::kMainMenu);
  ExpectCallGoesOn(call);
}

TEST(BadInputE2E, MainMenuTakesEveryByteOneAtATime) {
  // Where each key leads; every other accepted byte smokes, Enter redraws the menu.
  struct Lead {
    char key;
    Place place;
  };
  constexpr Lead kLeads[] = {
      {'V', Place::kDealer},    {'S', Place::kStore}, {'Y', Place::kPause},
      {'W', Place::kPause},     {'O', Place::kOther}, {'H', Place::kHospital},
      {'J', Place::kJump},      {'D', Place::kPause}, {'C', Place::kCondomShop},
      {'\r', Place::kMainMenu},
  };
  Call call;
  const std::string no_weed = call.dir().Read("nowd.ans").value_or("").substr(0, 60);
  call.Start();
  ASSERT_TRUE(call.PlayIntro());
  for (int b = 0; b < 256; ++b) {
    if (b == 'Q' || b == 'q') continue;  // quitting is for the end
    SCOPED_TRACE("byte " + std::to_string(b));
    const std::string key(1, static_cast<char>(b));
    if (!Allowed(b) || b == '\b') {
      // Dropped on arrival, or BS on an empty field: the menu keeps waiting.
      const std::size_t before = call.line().output().size();
      call.line().Send(key);
      call.Settle(30ms, 1s);
      EXPECT_EQ(call.line().output().size(), before);
      continue;
    }
    Place expected = Place::kSmokeAmount;
    for (const Lead& lead : kLeads) {
      if (lead.key == (b >= 'a' && b <= 'z' ? b - 32 : b)) expected = lead.place;
    }
    ASSERT_TRUE(call.Choose(key));
    if (expected == Place::kSmokeAmount && call.Where() == Place::kPause) {
      // A work shift can take all the weed: then smoking shows the no-weed screen.
      EXPECT_NE(call.Screen().find(no_weed), std::string_view::npos);
    } else {
      EXPECT_EQ(call.Where(), expected) << PlaceName(call.Where());
    }
    ASSERT_TRUE(call.ToMainMenu());
  }
  EXPECT_TRUE(call.Quit());
  call.ExpectLeftNothingBehind();
}

TEST(BadInputE2E, EveryByteInOneBurst) {
  const std::string every = EveryByte();
  struct Case {
    const char* name;
    bool at_name_prompt;
    std::string burst;
    // Echoed (as one text): a chunk that starts with a printable byte is taken whole; one that
    // starts with BS is no text at all.
    bool echoed;
  } cases[] = {
      {"name prompt, ascending", true, every, false},
      {"name prompt, descending", true, Descending(every), true},
      {"main menu, ascending", false, every, false},
      {"main menu, descending", false, Descending(every), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    call.Start();
    ASSERT_TRUE(c.at_name_prompt ? call.ToNamePrompt() : call.PlayIntro());
    const std::size_t from = call.line().output().size();
    call.line().Send(c.burst);
    call.Settle(200ms, 3s);
    const std::string echo = call.line().output().substr(from);
    if (c.echoed) {
      const std::string kept = OnlyAllowed(c.burst);
      EXPECT_FALSE(echo.empty());
      EXPECT_EQ(kept.substr(0, echo.size()), echo);
    } else {
      EXPECT_EQ(echo, "");
    }
    ASSERT_TRUE(call.Choose("\r"));
    ExpectCallGoesOn(call);
  }
}

TEST(BadInputE2E, MegabyteOfRandomBytesAtAPrompt) {
  Call call;
  call.Start();
  ASSERT_TRUE(call.PlayIntro());
  call.line().Send(RandomBytes(20240601, 1 << 20));
  ASSERT_TRUE(call.door().Running());
  call.Settle(300ms, 10s);
  call.Key("\r");
  ExpectCallGoesOn(call);
}

TEST(BadInputE2E, StreamOfEscapeSequences) {
  const std::string many_parameters = "\x1b[" + [] {
    std::string p;
    for (int i = 0; i < 10000; ++i) p += "1;";
    return p;
  }() + "m";
  const std::vector<std::string> stream = {
      // complete
      "\x1b[A", "\x1b[1;31m", "\x1b[2J", "\x1b[19~", "\x1bOP", "\x1b[5~", "\x1b[H",
      // truncated
      "\x1b[", "\x1b[12;", "\x1b", "\x1bO", "\x1b[1;3",
      // hostile parameters and kinds
      "\x1b[99999999999;1H", "\x1b[99999999999;99999999999H", "\x1b[-1;-1H", "\x1b[=99999999999h",
      many_parameters, "\x1b]0;owned\x07", "\x1bP" + std::string(500, 'q'),
      "\x9b"
      "31m",
      "\x1b[6n", "\x1b[?1049h",
      "\x1b"
      "c"};
  for (const bool at_name_prompt : {true, false}) {
    SCOPED_TRACE(at_name_prompt ? "name prompt" : "main menu");
    Call call;
    call.Start();
    ASSERT_TRUE(at_name_prompt ? call.ToNamePrompt() : call.PlayIntro());
    for (const std::string& sequence : stream) {
      call.line().Send(sequence);
      call.Settle(20ms, 2s);
    }
    call.Settle(200ms, 3s);
    call.Pump();
    // The caller's ESC never gets through: neither side is sent a sequence the caller made.
    EXPECT_EQ(call.console().output().find("\x1b]0;owned"), std::string::npos);
    EXPECT_EQ(call.line().output().find("\x1b]0;owned"), std::string::npos);
    EXPECT_EQ(call.line().output().find("\x1b[99999999999"), std::string::npos);
    call.Key("\r");
    ExpectCallGoesOn(call);
  }
}

// --- Files ------------------------------------------------------------------------------------

enum class Outcome {
  kPlays,         // the caller plays through the intro to the main menu and quits
  kPlaysLocally,  // no caller: the sysop sees the intro and presses F8
  kFailsStart,    // a message on the console and standard error, nothing to the caller
  kEndsItself,    // the door ends the call on its own, the message on the console
  kSurvives,      // whatever the data make of the call, it ends cleanly when told to
};

// Legend: what is done to the game directory before the start, the command line, what must
// happen, and the message that says so.
struct FileCase {
  const char* name;
  std::function<void(const GameDir&)> change;
  Outcome outcome;
  std::string message = "";
  std::vector<std::string> args = {"1"};
  std::size_t caller_gets_at_least = 0;
};

void Remove(const GameDir& dir, const char* name) { fs::remove(dir.path() / name); }

std::string DoorSysWithNuls() {
  std::string bytes;
  for (const char c : DoorSys("COM1:", std::string("Remote\0Caller", 13), 999)) {
    if (c == '\r') bytes += '\0';
    bytes += c;
  }
  return bytes;
}

void RunFileCase(const FileCase& c) {
  SCOPED_TRACE(c.name);
  Call call;
  c.change(call.dir());
  Launch launch;
  launch.args = c.args;
  call.Start(launch);
  switch (c.outcome) {
    case Outcome::kPlays:
      ASSERT_TRUE(call.PlayIntro()) << StripAnsi(std::string(call.Screen()));
      ASSERT_TRUE(call.Choose("Y"));
      EXPECT_TRUE(call.Quit());
      break;
    case Outcome::kPlaysLocally:
      ASSERT_TRUE(call.WaitConsole("Continue", 10s));
      call.console().Send(std::string(kF8));
      EXPECT_EQ(call.Wait(10s), 0);
      break;
    case Outcome::kFailsStart:
      EXPECT_TRUE(call.WaitConsole(c.message, 5s));
      EXPECT_EQ(call.Wait(10s), 0);
      EXPECT_NE(call.door().stderr_text().find(c.message), std::string::npos)
          << call.door().stderr_text();
      EXPECT_EQ(call.line().output(), "");
      break;
    case Outcome::kEndsItself:
      EXPECT_EQ(call.Wait(10s), 0);
      EXPECT_TRUE(call.WaitConsole(c.message, 1s));
      break;
    case Outcome::kSurvives:
      if (!call.Wait(3s)) {
        call.door().Signal(SIGTERM);
        EXPECT_EQ(call.Wait(10s), 0);
      }
      EXPECT_EQ(call.door().Wait(0ms), 0);
      break;
  }
  EXPECT_GE(call.line().output().size(), c.caller_gets_at_least);
  call.ExpectLeftNothingBehind();
}

TEST(BadInputE2E, BrokenDropFiles) {
  const FileCase cases[] = {
      {"random bytes", [](const GameDir& d) { d.Write("node1/DOOR.SYS", RandomBytes(7, 4096)); },
       Outcome::kSurvives},
      {"a megabyte of random bytes",
       [](const GameDir& d) { d.Write("node1/DOOR.SYS", RandomBytes(8, 1 << 20)); },
       Outcome::kSurvives},
      {"NULs", [](const GameDir& d) { d.Write("node1/DOOR.SYS", DoorSysWithNuls()); },
       Outcome::kPlays},
      {"a 512 KB line",
       [](const GameDir& d) {
         d.Write("node1/DOOR.SYS", DoorSys("COM1:", std::string(512 << 10, 'N'), 999));
       },
       Outcome::kPlays},
      // Nothing past the first megabyte is read: the minutes are never reached.
      {"a 10 MB line",
       [](const GameDir& d) {
         d.Write("node1/DOOR.SYS", DoorSys("COM1:", std::string(10 << 20, 'N'), 999));
       },
       Outcome::kEndsItself, "Your time has expired..."},
      // No port and no minutes: the sysop sees the intro, and the first wait for a key ends it.
      {"empty", [](const GameDir& d) { d.Write("node1/DOOR.SYS", ""); }, Outcome::kEndsItself,
       "Your time has expired..."},
      {"a directory in its place",
       [](const GameDir& d) {
         Remove(d, "node1/DOOR.SYS");
         fs::create_directories(d.path() / "node1/DOOR.SYS");
       },
       Outcome::kFailsStart, "Could not find your DOOR.SYS file."},
  };
  for (const FileCase& c : cases) RunFileCase(c);
}

TEST(BadInputE2E, ShortNodeRecordFiles) {
  const std::string record = NodeRecord("NODE1", "DOOR.SYS");
  const FileCase cases[] = {
      // The fields that are missing read as blanks: no IRQ, no FOSSIL, the line's own speed.
      {"cut after the drop file's name",
       [&](const GameDir& d) { d.Write("DANKMIRE.INF", record.substr(0, 92)); }, Outcome::kPlays},
      {"cut before the drop file's name",
       [&](const GameDir& d) { d.Write("DANKMIRE.INF", record.substr(0, 40)); },
       Outcome::kFailsStart, "Could not find your  file."},
      {"empty", [](const GameDir& d) { d.Write("DANKMIRE.INF", ""); }, Outcome::kFailsStart,
       "Could not find your  file."},
  };
  for (const FileCase& c : cases) RunFileCase(c);
}

TEST(BadInputE2E, BrokenConfiguration) {
  const FileCase cases[] = {
      {"missing", [](const GameDir& d) { Remove(d, "BBSDOOR.CFG"); }, Outcome::kFailsStart,
       "Could not find your .INF file."},
      {"binary", [](const GameDir& d) { d.Write("BBSDOOR.CFG", RandomBytes(9, 2048)); },
       Outcome::kFailsStart, "Could not find your .INF file."},
      {"missing, local game",
       [](const GameDir& d) { Remove(d, "BBSDOOR.CFG"); },
       Outcome::kPlaysLocally,
       "",
       {}},
      {"binary, local game",
       [](const GameDir& d) { d.Write("BBSDOOR.CFG", RandomBytes(10, 2048)); },
       Outcome::kPlaysLocally,
       "",
       {}},
  };
  for (const FileCase& c : cases) RunFileCase(c);
}

std::string BrokenEscapes(const std::string& screen) {
  static const char* const kUnfinished[] = {"\x1b[", "\x1b[1;3", "\x1b", "\x1b[=", "\x1b[99999"};
  std::string out;
  std::size_t line = 0;
  for (std::size_t at = 0; at < screen.size();) {
    const std::size_t end = std::min(screen.find("\r\n", at), screen.size());
    out += screen.substr(at, end - at) + kUnfinished[line++ % std::size(kUnfinished)];
    if (end == screen.size()) break;
    out += "\r\n";
    at = end + 2;
  }
  return out + "\x1b";
}

std::string WithNuls(const std::string& screen) {
  std::string out;
  for (const char c : screen) {
    out += c;
    if (c == ' ') out += '\0';
  }
  return out;
}

TEST(BadInputE2E, BrokenScreenFiles) {
  std::string ten_megabytes_of_lines;
  while (ten_megabytes_of_lines.size() < (10u << 20)) {
    ten_megabytes_of_lines += "\x1b[1;32m" + std::string(70, '\xb1') + "\r\n";
  }
  const FileCase cases[] = {
      // Sent to the caller up to its first megabyte, the bound of a screen file.
      {"10 MB of lines",
       [&](const GameDir& d) { d.Write("intro.ans", ten_megabytes_of_lines); },
       Outcome::kPlays,
       "",
       {"1"},
       1u << 20},
      // A line is kept up to 64 KB; the rest of it is skipped.
      {"10 MB in one line",
       [](const GameDir& d) { d.Write("credits.ans", std::string(10 << 20, 'x')); },
       Outcome::kPlays,
       "",
       {"1"},
       64u << 10},
      {"binary", [](const GameDir& d) { d.Write("special.ans", RandomBytes(11, 64 << 10, false)); },
       Outcome::kPlays},
      {"NULs", [](const GameDir& d) { d.Write("stats.ans", WithNuls(*d.Read("stats.ans"))); },
       Outcome::kPlays},
      {"unterminated escape sequences",
       [](const GameDir& d) { d.Write("dmmain.ans", BrokenEscapes(*d.Read("dmmain.ans"))); },
       Outcome::kPlays},
      {"directory in a screen's place",
       [](const GameDir& d) {
         Remove(d, "credits.ans");
         fs::create_directories(d.path() / "credits.ans");
       },
       Outcome::kPlays},
  };
  for (const FileCase& c : cases) RunFileCase(c);
}

// The doctor add-on as a script that notes each start in the game directory.
void InstallDoctor(const GameDir& dir) {
  dir.Write("doctor.exe", "#!/bin/sh\necho \"$0\" >> doctor.ran\n");
  fs::permissions(dir.path() / "doctor.exe",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST(BadInputE2E, PlayerNamesOfEveryKind) {
  struct Case {
    const char* name;
    std::string player;
    // The player file the hand-off writes (the name's first 11 bytes), and the record's
    // first field; empty when the name is no plain file name and the add-on is not run.
    std::string file;
    std::string field;
  } cases[] = {
      {"double quotes", "\"Bud\" Lite", "\"Bud\" Lite", "\"'Bud' Lite\""},
      {"apostrophe", "O'Toole", "O'Toole", "\"O'Toole\""},
      {"blanks", "  two  blanks  ", "  two  blan", "\"  two  blanks  \""},
      {"leading dot", ".hidden", ".hidden", "\".hidden\""},
      {"bytes above 127", "\x80\xb0\xdb\xe9\xfe", "\x80\xb0\xdb\xe9\xfe",
       "\"\x80\xb0\xdb\xe9\xfe\""},
      {"long", std::string(40, 'L'), std::string(11, 'L'),
       std::string("\"").append(15, 'L').append("\"")},
      {"slashes up and out", "../dm-escape", "", ""},
      {"backslashes", "..\\..\\x", "", ""},
      {"dot", ".", "", ""},
      {"dot dot", "..", "", ""},
      {"drive", "C:weed", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    InstallDoctor(call.dir());
    call.Start();
    ASSERT_TRUE(call.PlayIntro(c.player));
    // The stats screen shows the name as typed, as far as the name's 15 characters go.
    ASSERT_TRUE(call.Choose("Y"));
    EXPECT_NE(call.Screen().find("\x1b[8;6H" + c.player.substr(0, 15)), std::string_view::npos);
    ASSERT_TRUE(call.Choose(" "));
    ASSERT_TRUE(call.Choose("D"));
    EXPECT_EQ(call.Where(), Place::kMainMenu);
    const std::optional<std::string> ran = call.dir().Read("doctor.ran");
    if (c.file.empty()) {
      EXPECT_FALSE(ran.has_value());
      EXPECT_FALSE(fs::exists(call.dir().path().parent_path() / "dm-escape"));
    } else {
      EXPECT_TRUE(ran.has_value());
      const std::string record = call.dir().Read(c.file).value_or("");
      EXPECT_EQ(record.substr(0, c.field.size() + 1), c.field + ",");
    }
    EXPECT_TRUE(call.Quit());
    call.ExpectLeftNothingBehind();
  }
}

}  // namespace
}  // namespace dankmire::e2e
