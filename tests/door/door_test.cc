// Dual output: exact bytes on both sides, their order, the status bar and the carrier watch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "fakes.h"

namespace dankmire::testing {
namespace {

using Side = Transcript::Side;

// Each test gets its own fakes with a remote call already begun, so writes go to both the sysop's
// screen and the caller's line. The transcript keeps both sides in one list, which lets a test
// check the order between the sides as well as the bytes. Starting the call leaves that list
// empty: the first test counts its writes without clearing it.
class DoorOutputTest : public ::testing::Test {
 protected:
  // The caller bar test reads this title at fixed columns, so a title of another length moves the
  // positions it must check.
  void SetUp() override {
    env.StartCall(FakeDoorEnv::RemoteCall(), {.ProgramTitle = "Dankmire v1.6Beta"});
  }
  FakeDoorEnv env;
};

// The three calls make four writes: the line end to each side, nothing at all for an empty text
// with kNone, then "hi" to each side. The count is an ASSERT because the lines after it index the
// list.
TEST_F(DoorOutputTest, PrintSendsLineEndToBothSidesLocalFirst) {
  env.door.DoorPrint("", LineEnd::kNewLine);
  env.door.DoorPrint("", LineEnd::kNone);
  env.door.DoorPrint("hi", LineEnd::kNone);
  ASSERT_EQ(env.transcript.writes.size(), 4u);
  EXPECT_EQ(env.transcript.writes[0], std::make_pair(Side::kLocal, std::string("\r\n")));
  EXPECT_EQ(env.transcript.writes[1], std::make_pair(Side::kRemote, std::string("\r\n")));
  EXPECT_EQ(env.transcript.writes[2], std::make_pair(Side::kLocal, std::string("hi")));
  EXPECT_EQ(env.transcript.writes[3], std::make_pair(Side::kRemote, std::string("hi")));
}

// An empty print sends no bytes, so no failed write can reveal the loss; the check must run even
// so. Run gives true when the call ended inside the body.
TEST_F(DoorOutputTest, PrintWithNothingStillChecksTheCarrier) {
  env.line.lost = true;
  EXPECT_TRUE(env.Run([&] { env.door.DoorPrint("", LineEnd::kNone); }));
  EXPECT_NE(env.console.screen().RowTrimmed(1).find("Loss of Carrier has been detected."),
            std::string::npos);
}

// A bright colour is its dark base with "1;" in front: yellow is 1;33, dark grey is 1;30. With
// blink on, 5 is sent in place of the reset, not after it.
TEST_F(DoorOutputTest, ColourSendsThreeSequencesToEachSideInTurn) {
  struct Case {
    Colour fg, bg;
    Blink blink;
    std::string reset, fore, back;
  } cases[] = {
      {Colour::kBrightWhite, Colour::kBlack, Blink::kOff, "\x1b[0m", "\x1b[1;37m", "\x1b[40m"},
      {Colour::kYellow, Colour::kBlack, Blink::kOff, "\x1b[0m", "\x1b[1;33m", "\x1b[40m"},
      {Colour::kRed, Colour::kBlue, Blink::kOn, "\x1b[5m", "\x1b[31m", "\x1b[44m"},
      // blink other than 1 is no blink
      {Colour::kDarkGrey, Colour::kLightGrey, static_cast<Blink>(2), "\x1b[0m", "\x1b[1;30m",
       "\x1b[47m"},
  };
  // The transcript is cleared for each case because the whole list is compared: exactly six
  // writes, three sequences with the local copy of each going first.
  for (const Case& c : cases) {
    env.transcript.Clear();
    env.door.DoorColor(c.fg, c.bg, c.blink);
    const std::vector<std::pair<Side, std::string>> expected = {
        {Side::kLocal, c.reset}, {Side::kRemote, c.reset}, {Side::kLocal, c.fore},
        {Side::kRemote, c.fore}, {Side::kLocal, c.back},   {Side::kRemote, c.back}};
    EXPECT_EQ(env.transcript.writes, expected)
        << static_cast<int>(c.fg) << "," << static_cast<int>(c.bg) << ","
        << static_cast<int>(c.blink);
    // The recorded colour is the three sequences joined, so sending it again later restores the
    // colour in one piece.
    EXPECT_EQ(env.door.CurrentColour(), c.reset + c.fore + c.back);
  }
}

// The first colour is set while ANSI is still on and leaves a record. The red on blue that follows
// must neither reach a side nor replace that record, or a later restore would send a colour the
// screen never had.
TEST_F(DoorOutputTest, ColourWithAnsiOffSendsNothingAndKeepsTheRecordedColour) {
  env.door.DoorColor(Colour::kYellow, Colour::kBlack, Blink::kOff);
  env.ChangeCall([](CallRecord& call) { call.AnsiEnabled = 0; });
  env.transcript.Clear();
  env.door.DoorColor(Colour::kRed, Colour::kBlue, Blink::kOn);
  EXPECT_TRUE(env.transcript.writes.empty());
  EXPECT_EQ(env.door.CurrentColour(), "\x1b[0m\x1b[1;33m\x1b[40m");
}

// Blink on sends 5 without a reset, so the bold that yellow turned on is still in force when red
// is set. The cell gets 0x80 + 0x10 + 8 + 4 = 0x9C. Attribute bits number colours differently from
// the sequences: red is 31 in ANSI but 4 here, and blue is 44 but 1.
TEST_F(DoorOutputTest, BlinkKeepsTheBoldOfAnEarlierBrightColour) {
  env.door.DoorColor(Colour::kYellow, Colour::kBlack, Blink::kOff);
  env.door.DoorColor(Colour::kRed, Colour::kBlue, Blink::kOn);
  env.door.DoorPrint("x", LineEnd::kNone);
  const Cell& cell = env.console.screen().at(1, 1);
  EXPECT_EQ(cell.ch, 'x');
  EXPECT_EQ(cell.attr, 0x80 | (1 << 4) | 8 | 4);  // blinking bright red on blue
}

TEST_F(DoorOutputTest, LocateMovesBothCursors) {
  env.door.DoorLocate(5, 10);
  EXPECT_EQ(env.transcript.Local(), "\x1b[5;10H");
  EXPECT_EQ(env.transcript.Remote(), "\x1b[5;10H");
  // Both start at 0, which is no screen position, so a call that left them alone would fail the
  // checks.
  int row = 0, col = 0;
  env.door.DoorGetCursor(row, col);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 10);
}

// The caller's bytes run in this order: home, the RIP line between two line ends, clear, the bar's
// cursor moves, the recorded colour, home. Locally the two line ends stay but the RIP line between
// them is dropped, so its text never shows on the sysop's screen.
TEST_F(DoorOutputTest, ClsSendsTheRipLineToTheCallerOnly) {
  env.door.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
  const std::string colour = env.door.CurrentColour();
  env.transcript.Clear();
  env.door.DoorCls();
  EXPECT_EQ(env.transcript.Remote(),
            "\x1b[1;1H\r\n!|1K|*|w0000270M02|#|#|#\r\n\x1b[2J"
            "\x1b[1;1H\x1b[24;40H\x1b[1;1H" +
                colour + "\x1b[1;1H");
  const std::string local = env.transcript.Local();
  EXPECT_EQ(local.find("!|1K"), std::string::npos);
  // rfind with position 0 can match only at the start, so this checks what the local output begins
  // with.
  EXPECT_EQ(local.rfind("\x1b[1;1H\r\n\r\n\x1b[2J", 0), 0u);
  EXPECT_EQ(env.console.screen().RowTrimmed(1), "");
  EXPECT_EQ(env.console.CursorRow(), 1);
  EXPECT_EQ(env.console.CursorCol(), 1);
}

TEST_F(DoorOutputTest, CallerBarShowsTheCallAndTheCentredTitle) {
  // The clock moves 420 seconds, but the bar shows the count made by the time check, so
  // DoorCheckTime has to run before the bar is drawn. Of the 60 minutes allowed, 53 are then left.
  env.clock.Advance(7 * 60.0);
  env.door.DoorCheckTime();  // 7 minutes used
  env.door.DoorStatusBar(StatusBarMode::kCallerData);
  const Screen& s = env.console.screen();
  // Strings count from 0 and screen columns from 1, so substr(7, 11) reads columns 8 to 18.
  const std::string row24 = s.RowText(24);
  EXPECT_EQ(row24.substr(1, 5), "User:");
  EXPECT_EQ(row24.substr(7, 11), "Test Caller");
  EXPECT_EQ(row24.substr(24, 10), std::string(10, ' '));
  // The title's field is columns 25 to 63, 39 wide. These 17 characters leave 22 blanks, split as
  // 10 before and 12 after, so the title starts at column 35.
  EXPECT_EQ(row24.substr(34, 17), "Dankmire v1.6Beta");
  EXPECT_EQ(row24.substr(51, 10), std::string(10, ' '));
  EXPECT_EQ(row24.substr(68, 7), "F1=Help");
  EXPECT_EQ(s.at(24, 2).attr, 0x1E);   // bright yellow on blue
  EXPECT_EQ(s.at(24, 35).attr, 0x1C);  // bright red on blue
  const std::string row25 = s.RowText(25);
  EXPECT_EQ(row25.substr(1, 6), "Level:");
  EXPECT_EQ(row25.substr(8, 3), "100");
  EXPECT_EQ(row25.substr(23, 5), "38400");
  EXPECT_EQ(row25.substr(37, 1), "1");
  EXPECT_EQ(row25.substr(55, 2), "53");
  EXPECT_EQ(row25.substr(74, 1), "7");
  EXPECT_EQ(s.at(25, 80).ch, ' ');  // 79 columns: row 25 never scrolls
}

TEST_F(DoorOutputTest, HelpBarListsTheSysopKeys) {
  env.door.DoorStatusBar(StatusBarMode::kKeyHelp);
  const Screen& s = env.console.screen();
  EXPECT_EQ(s.RowText(24).substr(1, 22), "F2=User Information   ");
  EXPECT_EQ(s.RowText(24).substr(63, 11), "PgDn=Time -");
  // substr(1) skips the blank in column 1, and trimming hides the blank that the text ends with;
  // the test of the pieces checks that one.
  EXPECT_EQ(s.RowTrimmed(25).substr(1),
            "F5=DOS Shell      F8=Return Caller To BBS      F10=Chat       PgUp=Time +");
}

// The sysop's screen gets each bar in the same pieces, byte for byte, whatever builds them:
// the key help's bottom row is one write.
TEST_F(DoorOutputTest, EachBarReachesTheLocalScreenInItsPieces) {
  const struct {
    StatusBarMode mode;
    std::vector<std::string> texts;  // the writes between the cursor's move home and to 24;40
  } cases[] = {
      {StatusBarMode::kKeyHelp,
       {"\x1b[24;2H\x1b[0;1;33;44mF2=User Information   ", "\x1b[24;64HPgDn=Time -",
        "\x1b[25;2HF5=DOS Shell      F8=Return Caller To BBS      F10=Chat       PgUp=Time + "}},
      {StatusBarMode::kCallerData,
       {"\x1b[24;2H\x1b[0;1;33;44mUser:", "\x1b[24;69HF1=Help",
        "\x1b[25;1H Level:          Baud:         Node:        Time Left:         Time Used:    ",
        "\x1b[24;8H", "Test Caller", "\x1b[25;9H", "100", "\x1b[25;24H", "38400", "\x1b[25;38H",
        "1", "\x1b[25;56H", "60", "\x1b[25;75H", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    env.transcript.Clear();
    env.door.DoorStatusBar(c.mode);
    std::vector<std::string> local;
    // The caller is sent the same move home and move to 24;40, so the remote writes are left out
    // before the two marks are looked for.
    for (const auto& [side, bytes] : env.transcript.writes) {
      if (side == Side::kLocal) local.push_back(bytes);
    }
    const auto home = std::find(local.begin(), local.end(), "\x1b[1;1H");
    const auto bar_end = std::find(local.begin(), local.end(), "\x1b[24;40H");
    // Without this guard, a missing mark would make home + 1 step past the end of the list.
    ASSERT_TRUE(home != local.end() && bar_end != local.end());
    EXPECT_EQ(std::vector<std::string>(home + 1, bar_end), c.texts);
  }
}

// The bar paints the local screen in its own yellow on blue, so the recorded colour has to be sent
// again afterwards. That goes to both sides, while the bar's texts stay local.
TEST_F(DoorOutputTest, StatusBarSendsTheCallerOnlyCursorMovesAndColour) {
  env.door.DoorColor(Colour::kLightGreen, Colour::kBlack, Blink::kOff);
  env.door.DoorLocate(25, 7);
  env.transcript.Clear();
  env.door.DoorStatusBar(StatusBarMode::kCallerData);
  // A cursor on row 25 comes back on row 24.
  EXPECT_EQ(env.transcript.Remote(), "\x1b[1;1H\x1b[24;40H\x1b[24;7H" + env.door.CurrentColour());
  EXPECT_EQ(env.console.CursorRow(), 24);
  EXPECT_EQ(env.console.CursorCol(), 7);
}

// The bar's own texts, by row and column.
struct BarText {
  // Row and column count from 1, as in the cursor sequences.
  int row;
  int col;
  std::string text;
};
const BarText kCallerBarTexts[] = {
    {24, 2, "User:"},  {24, 69, "F1=Help"},    {25, 2, "Level:"},      {25, 18, "Baud:"},
    {25, 32, "Node:"}, {25, 45, "Time Left:"}, {25, 64, "Time Used:"},
};
const BarText kHelpBarTexts[] = {
    {24, 2, "F2=User Information"},
    {24, 64, "PgDn=Time -"},
    {25, 2, "F5=DOS Shell      F8=Return Caller To BBS      F10=Chat       PgUp=Time +"},
};

// Turns a screen column into a string index: column 9 with width 9 reads indexes 8 to 16. The
// column must be at least 1, since 0 would wrap to a huge index and make substr throw.
std::string At(const Screen& s, int row, int col, std::size_t width) {
  return s.RowText(row).substr(static_cast<std::size_t>(col - 1), width);
}

// User name and title must land in the cells as plain characters, cut or padded to their fields,
// with no byte acting as a command. "Joe ", two escape sequences of 4 and 6 bytes and " HA" make
// up the 17 cells of the user field; the rest of the name is dropped.
TEST_F(DoorOutputTest, BarValuesAreCharactersInTheirFields) {
  const std::string title = "Dankmire v1.6Beta";
  const std::string title_block = std::string(10, ' ') + title + std::string(12, ' ');
  // These 76 characters exceed the 39-cell field, so the title starts at column 25 with no padding
  // and its tail is cut.
  const std::string long_title = "\x1b[2J\r\n" + std::string(70, 'T');
  struct Case {
    const char* name;
    std::string user;
    std::string title;
    std::string user_field;   // columns 8 to 24 of row 24
    std::string title_field;  // columns 25 to 63
  } cases[] = {
      {"escape sequences", "Joe \x1b[2J\x1b[5;5H HACKED", title, "Joe \x1b[2J\x1b[5;5H HA",
       title_block},
      {"300 bytes", std::string(300, 'N'), title, std::string(17, 'N'), title_block},
      {"control bytes", "a\tb\bc\r\nd\a\x0e\x7f", title, "a\tb\bc\r\nd\a\x0e\x7f      ",
       title_block},
      {"hostile title", "Test Caller", long_title, "Test Caller      ", long_title.substr(0, 39)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set of fakes for each case, because the name and title are handed over when the call
    // starts and the fixture's call is already running.
    FakeDoorEnv e;
    CallRecord call = FakeDoorEnv::RemoteCall();
    call.UserName = c.user;
    e.StartCall(call, {.ProgramTitle = c.title});
    // Each row holds its own number, so a scroll, a clear or a stray write above the bar shows up
    // as a changed row.
    for (int row = 1; row <= 23; ++row) e.door.DoorPrintAt(row, 1, "row " + std::to_string(row));
    e.door.DoorLocate(22, 5);
    e.transcript.Clear();
    // Mode 1 is the key help and mode 2 the caller data. The caller bar comes last, so it is the
    // one on screen when the user field is checked after the loop.
    for (const int mode : {1, 2}) {
      e.door.DoorStatusBar(static_cast<StatusBarMode>(mode));
      const Screen& s = e.console.screen();
      for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(s.RowTrimmed(row), "row " + std::to_string(row)) << mode;
      }
      // The two arrays differ in length and so in type; making one arm a span gives the
      // conditional a common type.
      const std::span<const BarText> texts =
          mode == 1 ? std::span<const BarText>(kHelpBarTexts) : kCallerBarTexts;
      for (const BarText& t : texts) {
        EXPECT_EQ(At(s, t.row, t.col, t.text.size()), t.text) << mode;
      }
      EXPECT_EQ(At(s, 24, 25, 39), c.title_field) << mode;
      // The mask 0x70 keeps only the background bits, where 0x10 is blue, whatever the text
      // colour. The loop stops at 79 because column 80 is not part of the painted bar.
      for (int col = 1; col <= 79; ++col) {
        EXPECT_EQ(s.at(24, col).attr & 0x70, 0x10) << mode << " column " << col;
        EXPECT_EQ(s.at(25, col).attr & 0x70, 0x10) << mode << " column " << col;
      }
      EXPECT_EQ(s.cursor_row, 22);
      EXPECT_EQ(s.cursor_col, 5);
    }
    // Each of the two draws sends the caller home, 24;40 and the return to 22;5. No colour
    // follows, because none was set in this call and the record is still empty.
    EXPECT_EQ(At(e.console.screen(), 24, 8, 17), c.user_field);
    // The caller's side and the call data are untouched.
    EXPECT_EQ(e.transcript.Remote(),
              "\x1b[1;1H\x1b[24;40H\x1b[22;5H\x1b[1;1H\x1b[24;40H\x1b[22;5H");
    EXPECT_EQ(e.door.call().UserName, c.user);
  }
}

// The bar alone, with figures no call could reach: the door hands it the record's numbers and
// the time watch's count as they are.
TEST(StatusBarTest, BarNumbersAreCutToTheirFields) {
  Transcript transcript;
  FakeConsole console(transcript);
  StatusBar bar(console);
  const std::int32_t minutes_used = 2147483647;
  const std::int16_t time_allowed = -32768;
  bar.Clear();
  bar.DrawTexts(StatusBarMode::kCallerData,
                {.UserName = "Test Caller",
                 .SecurityLevel = -32768,
                 .CallerBaud = -2147483647L - 1,
                 .NodeNumber = -32768,
                 .TimeLeft = static_cast<long>(time_allowed) - minutes_used,
                 .TimeUsed = minutes_used});
  const Screen& screen = console.screen();
  for (const BarText& t : kCallerBarTexts) {
    EXPECT_EQ(At(screen, t.row, t.col, t.text.size()), t.text);
  }
  EXPECT_EQ(At(screen, 25, 9, 9), "-32768   ");
  EXPECT_EQ(At(screen, 25, 24, 8), "-214748 ");
  EXPECT_EQ(At(screen, 25, 38, 7), "-32768 ");
  EXPECT_EQ(At(screen, 25, 56, 8), "-214751 ");
  EXPECT_EQ(At(screen, 25, 75, 6), "21474 ");
}

TEST_F(DoorOutputTest, Byte255IsABlankLocallyAndGoesOutUnchanged) {
  // The literal is split because a hex escape takes in every hex digit after it: in "\xFFb" the b
  // would become part of the number.
  const std::string text = std::string("a\xFF") + "b";
  env.door.DoorPrint(text, LineEnd::kNone);
  EXPECT_EQ(env.line.sent(), text);
  EXPECT_EQ(env.console.screen().RowTrimmed(1), "a b");
}

// The BEL byte goes to the caller alone; the sysop's side gets a speaker tone and no byte in its
// transcript.
TEST_F(DoorOutputTest, BeepSoundsLocallyAndSendsBelToTheCaller) {
  env.door.DoorBeep();
  EXPECT_EQ(env.transcript.Remote(), "\x07");
  EXPECT_EQ(env.transcript.Local(), "");
  ASSERT_EQ(env.speaker.tones.size(), 1u);
  EXPECT_EQ(env.speaker.tones[0].first, 2000);
}

TEST(DoorLocalMode, NothingGoesOutAndTheCarrierIsNeverLost) {
  FakeDoorEnv env;
  CallRecord local;
  // With ANSI off DoorColor would send nothing anyway, so it is switched on to show that the shut
  // line is what keeps the colour from going out.
  local.AnsiEnabled = 1;
  env.StartCall(local);  // no port: the line stays shut
  env.line.lost = true;  // a port that is not open can never report it
  EXPECT_FALSE(env.Run([&] {
    env.door.DoorCls();
    env.door.DoorColor(Colour::kLightRed, Colour::kBlack, Blink::kOff);
    env.door.DoorPrint("local only", LineEnd::kNewLine);
    env.door.DoorWait(1);
  }));
  EXPECT_EQ(env.line.sent(), "");
  EXPECT_EQ(env.console.screen().RowTrimmed(1), "local only");
}

// The wait is measured on the monotonic clock, so neither the wrap at 86400 seconds nor a changed
// time of day may stretch or shorten it. From 86399.7 a wait of 2 ends after midnight and must
// still last 2 seconds.
TEST_F(DoorOutputTest, WaitLastsNSecondsWhateverTheTimeOfDayDoes) {
  struct Case {
    const char* name;
    double start;  // time of day
    int n;
    double jump;  // the time of day set on by this much after the first second (0: not set)
  } cases[] = {
      {"noon", 43200.2, 2, 0},
      {"on a whole second", 43200.0, 2, 0},
      {"on a half second", 43200.5, 1, 0},
      {"five seconds", 100.9, 5, 0},
      {"across midnight", 86399.7, 2, 0},
      {"just before midnight", 86399.2, 2, 0},
      {"time of day set back an hour", 43200.3, 2, -3600},
      {"time of day set on an hour", 43200.3, 2, 3600},
      {"no wait", 43200.3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.clock.now = c.start;
    // The slept total adds up over waits and is reset for each case; the monotonic clock runs on,
    // so a difference is taken instead.
    env.waiter.slept = 0;
    bool jumped = false;
    // The hook refers to this round's c and jumped, so it must be replaced before the next round's
    // wait. The flag limits the jump to the first sleep.
    env.waiter.on_sleep = [&] {
      if (c.jump != 0 && !jumped) env.clock.now += c.jump;
      jumped = true;
    };
    const auto before = env.clock.monotonic;
    env.door.DoorWait(c.n);
    const std::chrono::duration<double> waited = env.clock.monotonic - before;
    EXPECT_NEAR(waited.count(), c.n, 1e-6);
    EXPECT_NEAR(env.waiter.slept, c.n, 1e-6);
  }
  // Nothing else runs meanwhile: no input wait, so no key or byte is looked at.
  EXPECT_EQ(env.waiter.waits, 0);
}

// The signal arrives during the first sleep and line.lost stays unset, so the signal alone must
// end the call. At most 1 of the 5 seconds may have been slept, which means the wait has to look
// for it between short sleeps.
TEST_F(DoorOutputTest, HangupSignalEndsAWaitEarlyWithTheCarrierCheck) {
  env.waiter.on_sleep = [&] { env.signals.hangup = true; };
  EXPECT_TRUE(env.Run([&] { env.door.DoorWait(5); }));
  EXPECT_LE(env.waiter.slept, 1.0);
  EXPECT_EQ(env.console.screen().RowTrimmed(1), "Loss of Carrier has been detected.");
}

TEST_F(DoorOutputTest, WaitHandsTheOutputToTheSystemFirst) {
  // Taken as a difference, so flushes made while the call started don't count. Text still held in
  // a buffer would reach the caller only after the pause.
  const int before = env.line.flushes;
  env.door.DoorWait(1);
  EXPECT_GT(env.line.flushes, before);
  EXPECT_GT(env.console.flushes, 0);
}

// A screen's writes only wait in the line's buffer: between them the carrier is asked of what is
// known (a write that failed, a SIGHUP), and the line is looked at once the door may have waited.
TEST_F(DoorOutputTest, AScreensWritesLookAtTheLineOnlyAfterItsWait) {
  // Reset so that looks made while the call started are not counted.
  env.line.carrier_looks = 0;
  env.door.DoorCls();
  for (int row = 2; row < 20; ++row) env.door.DoorPrintAt(row, 1, "a row of the screen");
  env.door.DoorStatusBar(StatusBarMode::kKeyHelp);
  EXPECT_EQ(env.line.carrier_looks, 0);
  env.door.DoorWait(1);
  EXPECT_EQ(env.line.carrier_looks, 1);
}

// The line fails after 3 of the 11 bytes, so the caller gets "hel" and the same print ends the
// call. The message takes row 1, where the local copy of the text had gone.
TEST_F(DoorOutputTest, LostCarrierAfterAPrintEndsTheCallWithTheLocalMessage) {
  env.line.drop_after_bytes = 3;
  EXPECT_TRUE(env.Run([&] { env.door.DoorPrint("hello there", LineEnd::kNone); }));
  EXPECT_EQ(env.line.sent(), "hel");
  const Screen& s = env.console.screen();
  EXPECT_EQ(s.RowTrimmed(1), "Loss of Carrier has been detected.");
  EXPECT_EQ(s.at(1, 1).attr, 0x80 | 0x0B);  // blinking light cyan on black
  EXPECT_NE(env.console.written().find("Shutting door down after lost carrier..."),
            std::string::npos);
}

}  // namespace
}  // namespace dankmire::testing
