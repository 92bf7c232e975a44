// The door's side of the time watch (its messages and exits) and the sysop keys, with a clock
// that moves only when the door waits.
#include <gtest/gtest.h>

#include "fakes.h"

namespace dankmire::testing {
namespace {

// GoogleTest builds a new fixture for each test, so the clock, line, keyboard and door in env
// carry nothing over. Tests queue keys or waiter callbacks first, then run one blocking read and
// look at what was sent.
class DoorTimeTest : public ::testing::Test {
 protected:
  // The clock holds seconds since midnight, and the default is noon, far from the day's rollover.
  // It is set before StartRemote so that the call begins at that time.
  void Start(int minutes, double clock = 12 * 3600.0) {
    env.clock.now = clock;
    env.StartRemote(minutes);
  }
  // True means the call ended during the read, false that the read finished. With auto-enter and a
  // length of 1, a single caller key completes it without Enter.
  bool ReadLine() {
    return env.Run([&] { env.door.DoorReadLine(AutoEnter::kOn, 1, MaskInput::kOff); });
  }
  // Searches the bytes sent to the caller; passing an earlier hit as `from` turns a check for
  // presence into a check of order.
  std::size_t Find(const std::string& text, std::size_t from = 0) {
    return env.line.sent().find(text, from);
  }
  FakeDoorEnv env;
};

TEST_F(DoorTimeTest, ThreeMinutesWarnAtEachNewValueThenExpire) {
  Start(3);
  EXPECT_TRUE(ReadLine());
  std::size_t at = 0;
  // Each search starts at the previous hit, so the four warnings must appear in falling order.
  for (const char* left : {"3", "2", "1", "0"}) {
    at = Find(std::string("\x1b[22;1HYou only have ") + left + " minutes remaining...", at);
    ASSERT_NE(at, std::string::npos) << left;
  }
  EXPECT_NE(Find("\r\n\r\nYour time has expired...\r\n", at), std::string::npos);
  // Three minutes run out before five idle ones can, so expiry must be what ended the call.
  EXPECT_EQ(Find("inactive"), std::string::npos);
}

TEST_F(DoorTimeTest, WarningIsErasedAndTheCursorGoesBack) {
  Start(4);
  env.door.DoorLocate(10, 20);
  env.CallerTypes("k");
  EXPECT_FALSE(ReadLine());
  // Forty blanks cover the 36 characters of "You only have 4 minutes remaining...", and the last
  // sequence returns to the position set by DoorLocate.
  EXPECT_NE(Find("\x1b[22;1H" + std::string(40, ' ') + "\x1b[10;20H"), std::string::npos);
}

TEST_F(DoorTimeTest, ZeroMinutesGiveNoWarningAndEndAtTheFirstInput) {
  Start(0);
  EXPECT_TRUE(ReadLine());
  EXPECT_EQ(Find("You only have"), std::string::npos);
  EXPECT_NE(Find("Your time has expired..."), std::string::npos);
  // No wait took place, so the expiry was found before the door first waited for a key.
  EXPECT_EQ(env.waiter.waits, 0);
}

TEST_F(DoorTimeTest, InactivityEndsTheCallAtFiveWholeMinutes) {
  // An hour keeps both expiry and the low-time warnings out of the way of the 300 idle seconds.
  Start(60);
  env.door.DoorCheckTime();  // as a pause would have, before the prompt
  const double began = env.clock.now;
  EXPECT_TRUE(ReadLine());
  EXPECT_NE(Find("\x1b[22;1HYou have been inactive for too long."), std::string::npos);
  const double waited = env.clock.now - began;
  EXPECT_GE(waited, 299.0);
  EXPECT_LE(waited, 306.0);
}

TEST_F(DoorTimeTest, InactivityAndExpiryStillWorkAcrossMidnight) {
  // Five idle minutes from here end 180 seconds past midnight, so the wait spans the change of
  // day.
  Start(60, 86400.0 - 120.0);  // two minutes before midnight
  env.door.DoorCheckTime();
  EXPECT_TRUE(ReadLine());
  EXPECT_NE(Find("You have been inactive for too long."), std::string::npos);

  // The first call has already ended, so expiry needs its own environment. Two minutes from 30
  // seconds before midnight run out 90 seconds after it.
  FakeDoorEnv late;
  late.clock.now = 86400.0 - 30.0;
  late.StartRemote(2);
  EXPECT_TRUE(late.Run([&] { late.door.DoorReadLine(AutoEnter::kOn, 1, MaskInput::kOff); }));
  EXPECT_NE(late.line.sent().find("Your time has expired..."), std::string::npos);
}

TEST_F(DoorTimeTest, PageDownBelowZeroShowsANegativeTimeAndEndsTheCall) {
  Start(3);
  env.SysopPressesExtended(scan::kPgDn);
  EXPECT_TRUE(ReadLine());
  // PgDn takes five minutes off the allowance with no floor at zero: 3 - 5 = -2.
  EXPECT_EQ(env.door.time_watch().TimeAllowed(), -2);
  EXPECT_NE(Find("You only have -2 minutes remaining..."), std::string::npos);
  EXPECT_NE(Find("Your time has expired..."), std::string::npos);
  EXPECT_NE(env.console.written().find("\x1b[25;56H-2"), std::string::npos);
}

TEST_F(DoorTimeTest, PageUpAddsFiveMinutesAndDoesNotCountAsInactivity) {
  Start(10);
  env.door.DoorCheckTime();
  env.SysopPressesExtended(scan::kPgUp);
  env.CallerTypes("z");
  EXPECT_FALSE(ReadLine());
  EXPECT_EQ(env.door.time_watch().TimeAllowed(), 15);
  // The mark taken at the start of the wait rises with the allowance, from 10 to 15, so the added
  // minutes don't distort the idle count.
  EXPECT_EQ(env.door.time_watch().WaitStartLeft(), 15);
  // Offset 55 counts from zero, so this is screen column 56, where the status bar shows the
  // minutes.
  EXPECT_EQ(env.console.screen().RowText(25).substr(55, 2), "15");
}

TEST_F(DoorTimeTest, SysopKeysTable) {
  struct Case {
    int scan_code;
    bool ends;
    std::string shows;  // on the local screen's status bar, "" for none
  } cases[] = {
      {scan::kF8, true, ""},       {scan::kF1, false, "F2=User Information"},
      {scan::kF2, false, "User:"}, {scan::kF10, false, ""},
      {scan::kF3, false, ""},
  };
  for (const Case& c : cases) {
    FakeDoorEnv e;
    e.StartRemote(60);
    e.SysopPressesExtended(c.scan_code);
    // Queued behind the sysop key, this lets the read finish for keys that don't end the call;
    // otherwise it would run on into inactivity.
    e.CallerTypes("k");
    const bool ended = e.Run([&] { e.door.DoorReadLine(AutoEnter::kOn, 1, MaskInput::kOff); });
    EXPECT_EQ(ended, c.ends) << c.scan_code;
    // One tone for each key in the table, even those with nothing to show on the bar.
    EXPECT_EQ(e.speaker.tones.size(), 1u) << c.scan_code;
    if (!c.shows.empty()) {
      EXPECT_NE(e.console.screen().RowText(24).find(c.shows), std::string::npos) << c.scan_code;
    }
    if (!ended) {
      EXPECT_EQ(e.door.InputLine(), "k") << c.scan_code;
    }
  }
}

TEST_F(DoorTimeTest, SysopKeyArrivingBetweenTheLookAndThePollStillCounts) {
  Start(60);
  env.waiter.Then([&] {
    // An extended key is a NUL followed by its scan code. The NUL is built with a count because a
    // string made from the literal "\0" would be empty.
    env.keyboard.PressRightAfterNextPeek(std::string(1, '\0') + static_cast<char>(scan::kF8));
  });
  const double began = env.clock.now;
  EXPECT_TRUE(ReadLine());
  EXPECT_LT(env.clock.now - began, 5.0);  // F8's own exit, not inactivity minutes later
  EXPECT_EQ(Find("inactive"), std::string::npos);
}

TEST_F(DoorTimeTest, ShellRunsWithMessagesToTheCallerAndALongShellIsNotInactivity) {
  Start(60);
  env.door.DoorCheckTime();
  // Six minutes pass inside the shell, over the five-minute idle limit, yet the read below must
  // still finish normally.
  env.commands.on_run = [&](std::string_view) { env.clock.Advance(6 * 60.0); };
  env.SysopPressesExtended(scan::kF5);
  env.CallerTypes("k");
  EXPECT_FALSE(ReadLine());
  ASSERT_EQ(env.commands.commands, std::vector<std::string>{""});
  const std::size_t out = Find("Sysop shelling to DOS....  hold on\r\n");
  ASSERT_NE(out, std::string::npos);
  EXPECT_NE(Find("Sysop returning from Dos...  Howdy!\r\n", out), std::string::npos);
}

TEST_F(DoorTimeTest, RefusedShellIsALocalLineAndSendsTheCallerNothing) {
  Start(60);
  env.door.DoorCheckTime();
  env.door.DoorColor(Colour::kYellow, Colour::kBlack, Blink::kOff);
  env.door.DoorLocate(10, 20);
  env.commands.shell_refusal = "No shell here. SET IT=1 to allow.";
  // Drops what the setup sent, so the exact comparison below covers only the bytes from this read.
  env.line.ClearSent();
  env.SysopPressesExtended(scan::kF5);
  env.SysopPressesExtended(scan::kF2);
  env.CallerTypes("k");
  env.transcript.Clear();
  EXPECT_FALSE(ReadLine());
  EXPECT_TRUE(env.commands.commands.empty());
  EXPECT_EQ(env.speaker.tones.size(), 2u);  // F5 is still a sysop key: it sounds
  // F2's cursor restore and echo are all the caller gets.
  EXPECT_EQ(env.line.sent(),
            "\x1b[1;1H\x1b[24;40H\x1b[10;20H\x1b[0m\x1b[1;33m\x1b[40m"
            "\x1b[10;20Hk");
  const std::string local = env.transcript.Local();
  const std::size_t note = local.find("No shell here. SET IT=1 to allow.");
  ASSERT_NE(note, std::string::npos);
  // The last move to row 25 before the note is also the first in the transcript, so nothing was
  // drawn there ahead of the note.
  EXPECT_EQ(local.rfind("\x1b[25;1H", note), local.find("\x1b[25;1H"));
  EXPECT_EQ(local.find("Sysop shelling"), std::string::npos);
  // F2 has put the caller's bar back over the note; the cursor and colour are where they were.
  EXPECT_NE(env.console.screen().RowText(25).find("Level:"), std::string::npos);
  EXPECT_EQ(env.console.CursorRow(), 10);
}

TEST_F(DoorTimeTest, RefusedShellNoteStandsOnTheLastRowAlone) {
  Start(60);
  env.door.DoorCheckTime();
  env.door.DoorLocate(7, 3);
  env.commands.shell_refusal = std::string(100, 'x');
  env.SysopPressesExtended(scan::kF5);
  env.CallerTypes("k");
  EXPECT_FALSE(ReadLine());
  const Screen& screen = env.console.screen();
  // The 100-character note is cut to 79 and column 80 stays blank; writing the last cell of the
  // bottom row can scroll a terminal.
  EXPECT_EQ(screen.RowText(25), std::string(79, 'x') + " ");
  EXPECT_EQ(screen.at(25, 1).attr, 0x1E);  // yellow on blue, as the bar
  EXPECT_EQ(screen.at(7, 3).ch, 'k');      // the echo lands where the cursor was
}

TEST_F(DoorTimeTest, F5FromAWatcherOpensNoShellAndTellsOnlyTheSysop) {
  Start(60);
  env.door.DoorCheckTime();
  const std::size_t sent_before = env.line.sent().size();
  env.keyboard.from_watcher = true;
  env.SysopPressesExtended(scan::kF5);
  env.CallerTypes("k");
  EXPECT_FALSE(ReadLine());
  EXPECT_TRUE(env.commands.commands.empty());
  // The echo is the only thing the caller receives, with no shelling messages around it.
  EXPECT_EQ(env.line.sent().substr(sent_before), "k");
  EXPECT_NE(env.console.screen().RowText(25).find("F5: no shell through dankmire-watch"),
            std::string::npos)
      << env.console.screen().RowText(25);
  EXPECT_EQ(env.door.InputLine(), "k");
}

TEST_F(DoorTimeTest, TerminateSignalEndsTheCallLikeF8) {
  Start(60);
  // The flag is raised during a wait, so the door has to notice it in the middle of a read.
  env.waiter.Then([&] { env.signals.terminate = true; });
  EXPECT_TRUE(ReadLine());
  EXPECT_EQ(Find("Loss of Carrier"), std::string::npos);
}

TEST_F(DoorTimeTest, HangupSignalIsALostCarrier) {
  Start(60);
  env.waiter.Then([&] { env.signals.hangup = true; });
  EXPECT_TRUE(ReadLine());
  // The message is looked for on the sysop's console, not in the bytes sent to the caller.
  EXPECT_NE(env.console.written().find("Loss of Carrier has been detected."), std::string::npos);
}

TEST_F(DoorTimeTest, WarningsBeginAtFiveMinutesLeft) {
  Start(7);
  // Checks at 7 and 6 minutes stay silent; the second advance leaves 7 - 2 = 5, which gives the
  // first warning.
  for (const int left : {7, 6}) {
    env.door.DoorCheckTime();
    EXPECT_EQ(env.door.time_watch().MinutesLeft(), left);
    EXPECT_EQ(Find("You only have"), std::string::npos) << left;
    env.clock.Advance(60.0);
  }
  env.door.DoorCheckTime();
  EXPECT_NE(Find("\x1b[22;1HYou only have 5 minutes remaining..."), std::string::npos);
}

// F8 hands the caller back the way DoorExit(0) does: the same bytes, so no farewell text.
TEST_F(DoorTimeTest, F8SendsTheCallerExactlyTheBytesOfDoorExitWithoutFarewell) {
  // Both calls start with 60 minutes and their whole output is compared, so the opening bytes must
  // match as well as the exit.
  FakeDoorEnv reference;
  reference.StartRemote(60);
  ASSERT_TRUE(reference.Run([&] { reference.door.DoorExit(Farewell::kNone); }));

  Start(60);
  env.SysopPressesExtended(scan::kF8);
  EXPECT_TRUE(ReadLine());
  EXPECT_EQ(env.line.sent(), reference.line.sent());
  EXPECT_EQ(Find("Returning you to"), std::string::npos);
}

}  // namespace
}  // namespace dankmire::testing
