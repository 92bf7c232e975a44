// The start of a run from BBSDOOR.CFG to the first main menu, and the idioms every place stands
// on: 16-bit sums, halving, numbers as the stats show them, screen files and the random draw.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "call_files.h"
#include "game_rig.h"
#include "platform/std_random.h"

namespace dankmire::testing {
namespace {

// These three texts are landmarks: Story searches the console output for them next to the screen
// markers. They must match the shown text exactly, and the length of kNamePrompt also sets how
// much of row 22 the name prompt test compares.
constexpr std::string_view kNamePrompt = "What is your name?:";
constexpr std::string_view kMenuPrompt = "Choose A Option:";
constexpr std::string_view kPauseText = "Any Key";
constexpr char kTitle[] = "Dankmire v1.6Beta";

// Order matters for the first three entries: the intro test matches entry i with the i-th wait of
// the run. The other two are the main menu and the farewell screen.
constexpr std::string_view kStartScreens[] = {"intro.ans", "credits.ans", "special.ans",
                                              "dmmain.ans", "l8r.ans"};

// The first three lines are the BBS name, the local user and the node record file. Nothing below
// expects a value from the later lines; the commas in line four are there to show that they do no
// harm to the lines before.
constexpr char kConfig[] =
    "Swamp BBS\r\nSysop Sam\r\nDANKMIRE.INF\r\n; anything, commas, too\r\n\r\nDANKMIRE.INF\r\n";

std::string Marker(std::string_view screen) { return "{" + std::string(screen) + "}"; }

// A run from the program's entry: screen files that name themselves, keys delivered one per
// wait, the screen and the player kept at each wait. Local unless a command tail is given;
// without a configuration there is no BBSDOOR.CFG.
struct StartRig {
  // A null config leaves BBSDOOR.CFG out, while an empty string puts an empty file there. The two
  // are separate cases in the configuration test.
  explicit StartRig(const char* config = kConfig, std::string tail = "") : env(std::move(tail)) {
    for (std::string_view name : kStartScreens) {
      env.files.Put(std::string(name), Marker(name) + "\r\n");
    }
    if (config != nullptr) env.files.Put("BBSDOOR.CFG", config);
  }

  // Queues one step for each string; nothing runs until Start. Each step takes its snapshot before
  // it delivers the key, so moments[i] shows what the program had on screen when it asked for
  // keys[i]. The steps hold this rig's address, so the rig must stay where it is until the run is
  // over.
  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      // The key is copied into the step because the caller's list may be a temporary that is gone
      // when the step runs. ComPort is read inside the step for a similar reason: the call record
      // is not filled in yet when the keys are queued.
      env.waiter.Then([this, k = key] {
        moments.push_back({env.console.screen(), game.player()});
        // A local start has no line: the keys come from the sysop's keyboard.
        if (env.door.call().ComPort == 0) {
          env.keyboard.Press(k);
        } else {
          env.line.Receive(k);
        }
      });
    }
  }

  // GameStart never returns; true when the call ended, as every run does.
  bool Start() {
    return env.Run([&] { game.GameStart(); });
  }

  // The moment the main menu first asked for a key.
  const Moment* AtMainMenu() const {
    // The pointer leads into moments, so it holds only while nothing is added to that vector. Null
    // means that the run never waited with the menu on row 1; the tests check for it before they
    // use the result.
    for (const Moment& m : moments) {
      if (m.screen.RowTrimmed(1) == Marker("dmmain.ans")) return &m;
    }
    return nullptr;
  }

  // The screens, pauses and prompts in the order the local console got them.
  std::vector<std::string> Story() const {
    // Repeats are kept: a mark appears in the result once for each time it was shown, so a screen
    // drawn twice is seen twice.
    std::vector<std::string> marks = {std::string(kPauseText), std::string(kNamePrompt),
                                      std::string(kMenuPrompt)};
    for (std::string_view name : kStartScreens) marks.push_back(Marker(name));
    std::vector<std::string> story;
    const std::string& shown = env.console.written();
    // Each pass picks the mark that starts earliest at or after this position, then goes on behind
    // it. For "{intro.ans}" followed by "Any Key", the first pass takes the marker and the second
    // the pause.
    for (std::size_t at = 0;;) {
      std::size_t best = std::string::npos;
      const std::string* found = nullptr;
      for (const std::string& m : marks) {
        // A mark that is no longer found gives npos, the largest value, which is never less than
        // best. When that holds for all marks, found stays null and the story is complete.
        const std::size_t p = shown.find(m, at);
        if (p < best) {
          best = p;
          found = &m;
        }
      }
      if (found == nullptr) return story;
      story.push_back(*found);
      // Stepping over the whole mark keeps the same occurrence from being found again, which would
      // make the loop endless.
      at = best + found->size();
    }
  }

  // Keep env and random above game: members are built in the order of declaration, and game is
  // built from both.
  FakeDoorEnv env;
  FakeRandom random;
  Game game{env.door, env.files, env.clock, random};
  std::vector<Moment> moments;
};

// One key for each of the three intro pauses. The first key of the name is therefore the fourth
// one delivered, and its snapshot is moments[3].
const std::vector<std::string> kThroughIntro = {" ", " ", " "};

// Takes the first list by value, so the shared kThroughIntro is not changed by the append. Calls
// can be nested to join three lists.
std::vector<std::string> Then(std::vector<std::string> keys, const std::vector<std::string>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

TEST(GameStartTest, TheDrawnRowGivesJobAndPayAndTheRestStartsFresh) {
  // Legend: the roll of DrawRoll(24), the job and the pay of that row.
  struct Case {
    int roll;
    std::string job;
    int pay;
  } cases[] = {
      {1, "Convinece Store Worker", 5},
      {2, "Gas Station", 7},
      {3, "Doctor", 25},
      {4, "Teacher", 12},
      {5, "Cop", 15},
      {6, "Narcotics Officer", 16},
      {7, "bus boy", 4},
      {8, "Waiter", 3},
      {9, "Shoe Salesman", 6},
      {10, "Computer Programmer", 20},
      {11, "Bum", 0},
      {12, "Con Artist", 100},
      {13, "Mimes", 2},
      {14, "Pimp", 500},
      {15, "Prostitue", 150},
      {16, "Slut", 5},
      {17, "Maid", 10},
      {18, "Shoufer", 15},
      {19, "Butler", 10},
      {20, "Stripper", 15},
      {21, "Farmer", 10},
      {22, "Televangelest", 1200},
      {23, "FBI agent", 45},
      {24, "Orthadontist", 35},
  };
  // Every row gets a rig of its own, so no player state, seed or snapshot carries over from the
  // row before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    StartRig rig;
    rig.random.NextRoll(c.roll, 24);
    // Seven waits in all: three intro pauses, the name and its Enter, q at the main menu, and a
    // blank for the pause after the farewell screen.
    rig.Keys(Then(kThroughIntro, {"Zed", "\r", "q", " "}));
    ASSERT_TRUE(rig.Start());
    const Moment* menu = rig.AtMainMenu();
    ASSERT_NE(menu, nullptr);
    // Starts from the defaults and sets only the name, the job and the pay. Any other compared
    // field that the start changes makes the comparison fail.
    PlayerState expected;
    expected.PlayerName = "Zed";
    expected.JobName = c.job;
    expected.Pay = static_cast<std::int16_t>(c.pay);
    EXPECT_EQ(Fields(menu->player), Fields(expected));
    EXPECT_EQ(menu->player.Roll, c.roll);
    // The only draw of the start, seeded from the clock's tick at the time.
    EXPECT_EQ(rig.random.seeds, std::vector<std::uint32_t>{786240});
  }
}

// The table test above compares with a default PlayerState, so it would follow a changed default
// without notice. Here the numbers are written out, and such a change fails.
TEST(GameStartTest, InitialValues) {
  StartRig rig;
  rig.random.NextRoll(11, 24);
  rig.Keys(Then(kThroughIntro, {"Zed", "\r", "q", " "}));
  ASSERT_TRUE(rig.Start());
  const Moment* menu = rig.AtMainMenu();
  ASSERT_NE(menu, nullptr);
  const PlayerState& p = menu->player;
  EXPECT_EQ(p.Weed, 10);
  EXPECT_EQ(p.Money, 20);
  EXPECT_EQ(p.Buzz, 0);
  EXPECT_EQ(p.WorkHours, 5);
  EXPECT_EQ(p.HighCount, 0);
  EXPECT_EQ(p.Bank, 0);
  EXPECT_EQ(p.PimpScore, 0);
  EXPECT_EQ(p.ExtraStat1, 100);
  EXPECT_EQ(p.ExtraStat2, 100);
  EXPECT_EQ(p.ExtraStat3, 10);
  EXPECT_EQ(p.Bong, "Nothing");
  EXPECT_EQ(p.Accessory, "No");
  EXPECT_EQ(p.Disease, "Nothing Yet");
  EXPECT_EQ(p.Condoms, 0);
}

// The expected name alone does not show when the prompt ended. Each case therefore goes on with q:
// a prompt that was still open would take it as a letter, and the run would not reach the farewell
// screen as expected.
TEST(GameStartTest, PlayerNameIsKeptAsTypedUpToFifteen) {
  struct Case {
    const char* label;
    std::vector<std::string> keys;
    std::string name;
  } cases[] = {
      {"capitals and small letters", {"MiXeD cAsE", "\r"}, "MiXeD cAsE"},
      {"one key at a time", {"Z", "e", "d", "\r"}, "Zed"},
      {"backspace takes the last back", {"Zex", "\b", "d", "\r"}, "Zed"},
      {"fifteen characters finish without Enter", {"ABCDEFGHIJKLmno"}, "ABCDEFGHIJKLmno"},
      {"fifteen keys finish without Enter",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o"},
       "abcdefghijklmno"},
      {"a paste of twenty is cut to fifteen", {"Abcdefghijklmnopqrst", "\r"}, "Abcdefghijklmno"},
      {"Enter alone leaves it empty", {"\r"}, ""},
      {"blanks are kept", {" Zed ", "\r"}, " Zed "},
      {"pasted with its Enter", {"Zed\r"}, "Zed"},
      {"a CR with more after it is part of the name", {"Z\red", "\r"}, "Z\red"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StartRig rig;
    // The main menu takes the very next key: a prompt still waiting for Enter would not.
    rig.Keys(Then(Then(kThroughIntro, c.keys), {"q", " "}));
    ASSERT_TRUE(rig.Start());
    const Moment* menu = rig.AtMainMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->player.PlayerName, c.name);
    const std::vector<std::string> story = rig.Story();
    // Without this check a story of fewer than two marks would make the unsigned index below wrap
    // around to a huge value.
    ASSERT_GE(story.size(), 2u);
    // The last mark is the farewell's pause, so the farewell screen itself is the one before it.
    EXPECT_EQ(story[story.size() - 2], Marker("l8r.ans")) << "q quit from the first main menu";
    // Keys left in the queue would mean that the call ended earlier than the case intends.
    EXPECT_TRUE(rig.env.waiter.done());
  }
}

TEST(GameStartTest, IntroScreensInOrderEachPausedThenTheNamePrompt) {
  StartRig rig;
  rig.Keys(Then(kThroughIntro, {"Zed", "\r", "q", " "}));
  ASSERT_TRUE(rig.Start());
  const std::string pause(kPauseText);
  // Comparing the whole list also rules out extras: a second main menu, or a pause between the
  // special screen and the name prompt, would fail here.
  EXPECT_EQ(rig.Story(),
            (std::vector<std::string>{Marker("intro.ans"), pause, Marker("credits.ans"), pause,
                                      Marker("special.ans"), pause, std::string(kNamePrompt),
                                      Marker("dmmain.ans"), std::string(kMenuPrompt),
                                      Marker("l8r.ans"), pause}));
  // Each intro screen alone on a cleared screen, in bright white on black.
  for (int i = 0; i < 3; ++i) {
    // The first three waits are the intro pauses. The marker on row 1 with row 2 empty shows that
    // nothing of the screen before it was left there.
    const Screen& s = rig.moments[static_cast<std::size_t>(i)].screen;
    EXPECT_EQ(s.RowTrimmed(1), Marker(kStartScreens[i]));
    EXPECT_EQ(s.at(1, 1).attr, Attr(15, 0));
    EXPECT_EQ(s.RowTrimmed(2), "");
    EXPECT_NE(s.RowText(23).find("Press [Any Key] To Continue"), std::string::npos);
  }
}

TEST(GameStartTest, NamePromptStandsOnAClearedScreenWithAFifteenWideField) {
  StartRig rig;
  rig.Keys(Then(kThroughIntro, {"Z", "ed", "\r", "q", " "}));
  ASSERT_TRUE(rig.Start());
  const Screen& s = rig.moments[3].screen;  // as the first key of the name arrives
  for (int row = 1; row <= 21; ++row) EXPECT_EQ(s.RowTrimmed(row), "") << "row " << row;
  // RowText counts from 0 while at() counts from 1, so offset 34 is column 35. The prompt's 19
  // characters fill columns 35 to 53, column 54 is the gap, and the field starts at column 55.
  EXPECT_EQ(s.RowText(22).substr(34, kNamePrompt.size()), kNamePrompt);
  EXPECT_EQ(s.at(22, 35).attr, Attr(14, 0));
  // Columns 55 to 69 are the fifteen cells of the field. The check of column 70 after the loop
  // shows that the field is not wider than the longest name.
  for (int col = 55; col < 70; ++col) EXPECT_EQ(s.at(22, col).attr, Attr(15, 1)) << col;
  EXPECT_NE(s.at(22, 70).attr, Attr(15, 1));
  EXPECT_EQ(s.cursor_row, 22);
  EXPECT_EQ(s.cursor_col, 55);
}

TEST(GameStartTest, StatusBarShowsTheTitleAndTheLocalCaller) {
  StartRig rig;
  rig.Keys(Then(kThroughIntro, {"Zed", "\r", "q", " "}));
  ASSERT_TRUE(rig.Start());
  EXPECT_EQ(rig.env.door.settings().ProgramTitle, kTitle);
  // Taken at the first intro pause, so the bar is already there before the player has typed
  // anything.
  const Screen& intro = rig.moments[0].screen;
  EXPECT_NE(intro.RowText(24).find(kTitle), std::string::npos);
  // Offset 7 is column 8, where the caller's name starts. A local start takes that name from line
  // two of kConfig, and not from the name typed later in the game.
  EXPECT_EQ(intro.RowText(24).substr(7, 9), "Sysop Sam");
}

// A lost line gives an empty setting, and Ctrl-Z loses everything after it, line three included.
// When adding cases, mind that a hex escape runs on through hex digits: the S of "Sam" ends \x1a,
// but the B of "Bob" would be read as part of it.
TEST(GameStartTest, ConfigurationLinesOneToThreeAreTakenWhole) {
  struct Case {
    const char* label;
    const char* config;  // nullptr: no BBSDOOR.CFG at all
    std::string bbs;
    std::string local_user;
    std::string node_records;
  } cases[] = {
      {"six lines", kConfig, "Swamp BBS", "Sysop Sam", "DANKMIRE.INF"},
      {"commas and blanks kept", " My, BBS \r\n Sam , Jr\r\nNODES.DAT \r\n\r\n\r\n\r\n",
       " My, BBS ", " Sam , Jr", "NODES.DAT "},
      {"line ends of LF alone", "A BBS\nSam\nN.INF\n", "A BBS", "Sam", "N.INF"},
      {"the file is missing", nullptr, "", "", ""},
      {"an empty file", "", "", "", ""},
      {"one line", "Only BBS\r\n", "Only BBS", "", ""},
      {"two lines, the last without a line end", "A BBS\r\nSam", "A BBS", "Sam", ""},
      {"a Ctrl-Z ends it", "A BBS\r\n\x1aSam\r\nN.INF\r\n", "A BBS", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StartRig rig(c.config);
    rig.Keys(Then(kThroughIntro, {"Zed", "\r", "q", " "}));
    ASSERT_TRUE(rig.Start());
    const DoorSettings& settings = rig.env.door.settings();
    const CallRecord& s = rig.env.door.call();
    // DoorExit names "DOS" when the BBS has no name; every ending leaves that unshown.
    EXPECT_EQ(settings.BBSName, c.bbs.empty() ? "DOS" : c.bbs);
    EXPECT_EQ(settings.LocalUserName, c.local_user);
    EXPECT_EQ(settings.NodeRecordFile, c.node_records);
    // No node number: a local call whose caller is the sysop named on line 2.
    EXPECT_EQ(s.NodeNumber, 0);
    EXPECT_EQ(s.ComPort, 0);
    EXPECT_EQ(s.UserName, c.local_user);
    // Reaching the menu in every case shows that a missing, empty or short configuration does not
    // stop a local start.
    ASSERT_NE(rig.AtMainMenu(), nullptr);
    // The player's name comes from the prompt. It stays apart from the caller's name, which the
    // configuration gives.
    EXPECT_EQ(rig.AtMainMenu()->player.PlayerName, "Zed");
    EXPECT_EQ(rig.env.console.written().find("Returning you to"), std::string::npos);
  }
}

TEST(GameStartTest, ARemoteStartOpensTheNodeRecordFileThatLineThreeNames) {
  // The tail "1" is the node number. Line three names another file than kConfig does, so a start
  // that ignored the line and opened DANKMIRE.INF would not find the record.
  StartRig rig("Swamp BBS\r\nSysop Sam\r\nNODES.DAT\r\n", "1");
  // The node's record leads to NODE1/DOOR.SYS, where entry 10 holds the name that ends up in
  // UserName.
  rig.env.files.Put("NODES.DAT", NodeRecord({"NODE1", "DOOR.SYS"}));
  rig.env.files.Put("NODE1/DOOR.SYS", DoorSys({{10, "Dial In"}}));
  rig.Keys(Then(kThroughIntro, {"Zed", "\r", "q", " "}));
  ASSERT_TRUE(rig.Start());
  const CallRecord& s = rig.env.door.call();
  EXPECT_EQ(s.NodeNumber, 1);
  EXPECT_EQ(s.UserName, "Dial In");
  const std::string& sent = rig.env.line.sent();
  const std::size_t intro = sent.find(Marker("intro.ans"));
  const std::size_t name = sent.find(kNamePrompt);
  const std::size_t menu = sent.find(Marker("dmmain.ans"));
  EXPECT_LT(intro, name);
  EXPECT_LT(name, menu);
  // The two order checks above would also hold with the menu missing, because find then gives
  // npos, which is larger than any position. This line closes that gap.
  EXPECT_NE(menu, std::string::npos);
  // The search starts at the menu, so a farewell screen sent before it would not count.
  EXPECT_NE(sent.find(Marker("l8r.ans"), menu), std::string::npos);
}

// Two rows guard the way the sum is made. 1 + INT_MAX does not fit an int, so the sum needs a
// wider type or a limit beforehand. 65535 does not fit sixteen bits, so the amount must not be
// narrowed first: -32768 + 65535 is exactly 32767.
TEST(AddToTest, SaturatesAtBothEndsOfTheSixteenBitRange) {
  struct Case {
    int start;
    int amount;
    int result;
  } cases[] = {
      {0, 5, 5},
      {10, -12, -2},
      {32766, 1, 32767},
      {32767, 1, 32767},
      {32760, 100, 32767},
      {0, 1'000'000, 32767},
      {1, INT_MAX, 32767},
      {-32767, -1, -32768},
      {-32768, -1, -32768},
      {-32760, -100, -32768},
      {0, -1'000'000, -32768},
      {-1, INT_MIN, -32768},
      {32767, -32767, 0},
      {-32768, 32767, -1},
      {-32768, 65535, 32767},
  };
  for (const Case& c : cases) {
    std::int16_t field = static_cast<std::int16_t>(c.start);
    AddTo(field, c.amount);
    EXPECT_EQ(field, c.result) << c.start << " + " << c.amount;
  }
}

// Plain integer division would turn 7 into 3, and rounding halves upwards would turn 5 into 3.
// Here 3.5 goes to 4 and 2.5 to 2, the even neighbour each time. At the edge, 16383.5 becomes
// 16384.
TEST(HalveTest, RoundsToNearestWithHalvesToTheEvenNeighbour) {
  struct Case {
    int value;
    int half;
  } cases[] = {
      {5, 2},         {7, 4},           {3, 2},           {1, 0},         {-5, -2},
      {-7, -4},       {0, 0},           {-1, 0},          {-3, -2},       {9, 4},
      {11, 6},        {4, 2},           {6, 3},           {-6, -3},       {20, 10},
      {32767, 16384}, {-32767, -16384}, {-32768, -16384}, {32766, 16383},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Halve(static_cast<std::int16_t>(c.value)), c.half) << c.value;
  }
}

// The blank stands where a minus sign would, so 5 and -5 take the same width. Zero counts as not
// negative and gets the blank too.
TEST(ShownNumberTest, LeadingBlankUnlessNegative) {
  struct Case {
    int value;
    const char* shown;
  } cases[] = {
      {5, " 5"},         {0, " 0"},          {-5, "-5"}, {1200, " 1200"},
      {32767, " 32767"}, {-32768, "-32768"}, {-1, "-1"}, {100, " 100"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownNumber(c.value), c.shown) << c.value;
}

// A Ctrl-Z inside a line still leaves the part before it as a line with its own line end: "tw" in
// the third case. At the start of a line it adds nothing, not even an empty line, whereas an empty
// line before it is kept.
TEST(ShowScreenTest, ShowsEachLineWithALineEndUpToTheFirstCtrlZ) {
  struct Case {
    const char* label;
    std::string file;
    std::string shown;
  } cases[] = {
      {"lines ending in CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"a Ctrl-Z after the first line", "one\r\n\x1atwo\r\nSAUCE00", "one\r\n"},
      {"a Ctrl-Z inside a line ends it there", "one\r\ntw\x1ao\r\n", "one\r\ntw\r\n"},
      {"no line end after the last line", "one\r\ntwo", "one\r\ntwo\r\n"},
      {"LF alone ends a line too", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"an empty line in between", "one\r\n\r\ntwo\r\n", "one\r\n\r\ntwo\r\n"},
      {"ANSI codes and CP437 pass through", "\x1b[1;32m\xdb\xb2\r\n", "\x1b[1;32m\xdb\xb2\r\n"},
      {"an empty file shows nothing", "", ""},
      {"a file of only a Ctrl-Z shows nothing", "\x1a", ""},
      {"a Ctrl-Z first hides the rest", "\x1aone\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GameRig g;
    g.env.files.Put("screen.ans", c.file);
    g.env.transcript.Clear();
    g.game.ShowScreen("screen.ans");
    // No clear, no colour: only the file's lines, to the console and then to the caller.
    EXPECT_EQ(g.env.transcript.Remote(), c.shown);
    EXPECT_EQ(g.env.transcript.Local(), c.shown);
    // Some cases show nothing and may leave no writes at all, and front() on an empty list is
    // undefined.
    if (!c.shown.empty()) {
      EXPECT_EQ(g.env.transcript.writes.front().first, Transcript::kLocal);
    }
  }
}

// A screen file is shown to its first megabyte: what lies beyond is never read.
TEST(ShowScreenTest, AHugeScreenIsShownToItsFirstMegabyteOnly) {
  // With its line end a line takes 80 bytes, which does not divide a megabyte: 13107 lines make
  // 1048560 bytes, and 16 are left. The cut therefore falls inside a line, after 16 of its
  // characters, and that is why a line end is expected after it.
  const std::string line(78, 'x');
  std::string file;
  while (file.size() < 3 * 1024 * 1024) file += line + "\r\n";
  file += "the end\r\n";
  GameRig g;
  g.env.files.Put("huge.ans", file);
  g.env.transcript.Clear();
  g.game.ShowScreen("huge.ans");
  const std::string sent = g.env.transcript.Remote();
  EXPECT_EQ(sent, file.substr(0, 1024 * 1024) + "\r\n") << "the cut line ends the screen";
  EXPECT_EQ(sent.find("the end"), std::string::npos);
}

// A long screen has no wait in it: SIGTERM is seen between its lines, and a hang-up at the
// print of a line.
TEST(ShowScreenTest, ASignalEndsTheCallBetweenTwoLines) {
  struct Case {
    const char* name;
    bool terminate;
  } cases[] = {{"SIGTERM", true}, {"a hang-up", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig g;
    g.env.files.Put("long.ans", "one\r\ntwo\r\nthree\r\n");
    g.env.transcript.Clear();
    (c.terminate ? g.env.signals.terminate : g.env.signals.hangup) = true;
    // True means that the call ended inside ShowScreen. A plain return from it would give false.
    EXPECT_TRUE(g.Run([&] { g.game.ShowScreen("long.ans"); })) << "the call ended";
    const std::string sent = g.env.transcript.Remote();
    // Only the second line is ruled out. Whether the first one still got out is left open, since
    // the two signals are noticed at different points.
    EXPECT_EQ(sent.find("two"), std::string::npos) << sent;
  }
}

TEST(ShowScreenTest, AMissingFileShowsNothingAndTheGameGoesOn) {
  GameRig g;
  g.env.transcript.Clear();
  g.game.ShowScreen("nothere.ans");
  EXPECT_TRUE(g.env.transcript.writes.empty());
  // Paused, it is a cleared screen with the pause, and the call still returns.
  const std::string expected = CallerBytesOf([](Door& d) {
    d.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    d.DoorCls();
    d.DoorPause(23);
  });
  GameRig paused;
  paused.AtMainMenu();
  paused.env.CallerTypes(" ");
  paused.game.ShowScreenPaused("nothere.ans");
  EXPECT_EQ(paused.Sent(), expected);
}

TEST(ShowScreenTest, PausedIsWhiteOnBlackClearTheScreenThenThePause) {
  // The expected bytes come from making these door calls on their own, not from escape codes
  // written out here. The test thus fixes which calls are made and in what order, and leaves their
  // encoding to the door.
  const std::string expected = CallerBytesOf([](Door& d) {
    d.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    d.DoorCls();
    d.DoorPrint("\x1b[0;31mart", LineEnd::kNewLine);
    d.DoorPrint("more", LineEnd::kNewLine);
    d.DoorPause(23);
  });
  GameRig g;
  // The file sets its own red, which must pass through unchanged. Its last line has no line end
  // but is shown with one, and the text after Ctrl-Z must not appear.
  g.env.files.Put("art.ans", "\x1b[0;31mart\r\nmore\x1aSAUCE");
  g.AtMainMenu();
  g.env.CallerTypes(" ");
  g.game.ShowScreenPaused("art.ans");
  EXPECT_EQ(g.Sent(), expected);
  EXPECT_TRUE(g.env.waiter.done()) << "the pause took its key";
}

// The tick of the PC's clock that a time of day falls in.
double TimeInTick(long tick, double fraction) { return (tick + fraction) / 18.2; }

TEST(DrawRollTest, TwoDrawsWithinOneClockTickGiveTheSameRoll) {
  FakeDoorEnv env;
  StdRandom random;
  Game game(env.door, env.files, env.clock, random);
  for (int n : {4, 24, 31}) {
    std::set<int> seen;
    // Each tick is drawn twice, near its start and near its end. The same tick must give the same
    // seed and so the same roll.
    for (long tick = 786240; tick < 786240 + 400; ++tick) {
      env.clock.now = TimeInTick(tick, 0.05);
      game.DrawRoll(n);
      const int first = game.player().Roll;
      env.clock.now = TimeInTick(tick, 0.95);
      game.DrawRoll(n);
      ASSERT_EQ(game.player().Roll, first) << "N " << n << ", tick " << tick;
      seen.insert(first);
    }
    // Another tick is another seed: over 400 ticks every value comes up, and no other.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(n)) << "N " << n;
    // N different values with 1 as the smallest and N as the largest can only be the whole range
    // 1..N.
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), n);
  }
}

TEST(DrawRollTest, ADrawWithoutReseedContinuesTheSequenceWhateverTheClock) {
  FakeDoorEnv env;
  StdRandom random;
  Game game(env.door, env.files, env.clock, random);
  // Seeds once through DrawRoll at a fixed tick, then draws 40 times without a reseed while the
  // clock moves by the given step. Returns all 41 rolls.
  auto sequence = [&](double clock_step) {
    env.clock.now = TimeInTick(786300, 0.5);
    game.DrawRoll(24);
    std::vector<int> rolls = {game.player().Roll};
    for (int i = 0; i < 40; ++i) {
      // A step of 1.0 second is 18.2 ticks, so each draw falls in a new tick and a hidden reseed
      // would change the sequence.
      env.clock.now += clock_step;
      game.DrawRollNoReseed(24);
      rolls.push_back(game.player().Roll);
    }
    return rolls;
  };
  const std::vector<int> still = sequence(0.0);
  EXPECT_EQ(sequence(1.0), still) << "the clock is not read without the reseed";
  // A generator stuck on one value would pass the comparison above, so the sequence must also show
  // more than eight different rolls.
  EXPECT_GT(std::set<int>(still.begin(), still.end()).size(), 8u) << "the sequence goes on";
  for (int roll : still) {
    EXPECT_GE(roll, 1);
    EXPECT_LE(roll, 24);
  }
  // With the reseed, each tick starts its sequence again.
  env.clock.now = TimeInTick(786300, 0.5);
  std::vector<int> reseeded;
  for (int i = 0; i < 41; ++i) {
    game.DrawRoll(24);
    reseeded.push_back(game.player().Roll);
  }
  // The clock stands still here, so each reseed starts the same sequence and gives its first roll.
  // The parentheses make 41 copies of that roll; braces would make a list of two numbers.
  EXPECT_EQ(reseeded, std::vector<int>(41, still[0]));
}

// The rolls follow the whole part of r * N, plus one, held to 1..N. With N = 4, 0.25 gives 1 + 1 =
// 2, while 0.2499999 stays just below 1 and gives 1. Outside the range, 1.0 would give 5 and is
// held to 4, and -0.5 is held to 1.
TEST(DrawRollTest, UniformValueMapsOntoOneToN) {
  struct Case {
    double r;
    int n;
    int roll;
  } cases[] = {
      {0.0, 4, 1},
      {0.2499999, 4, 1},
      {0.25, 4, 2},
      {0.75, 4, 4},
      {std::nextafter(1.0, 0.0), 4, 4},
      {0.0, 24, 1},
      {std::nextafter(1.0, 0.0), 24, 24},
      {13.5 / 24, 24, 14},
      {std::nextafter(1.0, 0.0), 31, 31},
      {30.0 / 31, 31, 31},
      // A generator outside [0, 1) still leaves Roll inside 1..N.
      {1.0, 4, 4},
      {-0.5, 4, 1},
  };
  for (const Case& c : cases) {
    FakeDoorEnv env;
    FakeRandom random;
    Game game(env.door, env.files, env.clock, random);
    random.draws.push_back(c.r);
    game.DrawRoll(c.n);
    EXPECT_EQ(game.player().Roll, c.roll) << "r " << c.r << ", N " << c.n;
  }
}

TEST(DrawRollTest, ReseedsFromTheClockTickBeforeEveryDraw) {
  FakeDoorEnv env;
  FakeRandom random;
  Game game(env.door, env.files, env.clock, random);
  // The first two times share a tick, so a seed that repeats shows that the reseed happens even
  // when the tick has not changed. The last two are the first and the last tick of a day: 86400 *
  // 18.2 = 1572480, one more than 1572479.
  for (double now : {TimeInTick(786240, 0.1), TimeInTick(786240, 0.9), TimeInTick(786241, 0.1),
                     TimeInTick(0, 0.5), TimeInTick(1572479, 0.5)}) {
    env.clock.now = now;
    game.DrawRoll(4);
  }
  EXPECT_EQ(random.seeds, (std::vector<std::uint32_t>{786240, 786240, 786241, 0, 1572479}));
  game.DrawRollNoReseed(4);
  // Still five seeds after a sixth draw: DrawRollNoReseed left the seed alone.
  EXPECT_EQ(random.seeds.size(), 5u);
}

}  // namespace
}  // namespace dankmire::testing
