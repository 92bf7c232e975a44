// The line editor and the prompts: what is accepted, what is echoed where, and in which order.
#include <gtest/gtest.h>

#include "fakes.h"

namespace dankmire::testing {
namespace {

using Side = Transcript::Side;

// Runs single-line prompts against a fake environment with scripted keys, then checks the stored
// line and the output on both sides. Most tests go through Read, which queues the chunks, clears
// the transcript and runs DoorReadLine inside env.Run. Tests that need local keys, a delay, a
// hang-up or another prompt call env.Run themselves. The result of env.Run tells whether the call
// ended, so a normal prompt expects false and the hang-up test true. Each test gets a new fixture,
// but the cases looped over within one test can share its door.
class DoorInputTest : public ::testing::Test {
 protected:
  void SetUp() override { env.StartRemote(); }
  // Reads one line from the given scripted chunks; the call must not end.
  void Read(std::vector<std::string> chunks, AutoEnter auto_enter, int max_len,
            MaskInput mask = MaskInput::kOff) {
    for (auto& c : chunks) env.CallerTypes(c);
    // Start-up output and the echo of an earlier case would otherwise stand in the transcript, and
    // the tests compare it whole.
    env.transcript.Clear();
    // A fatal assertion in a helper leaves only the helper, so after a failure here the calling
    // test still goes on to its own checks.
    ASSERT_FALSE(env.Run([&] { env.door.DoorReadLine(auto_enter, max_len, mask); }));
  }
  const std::string& line() { return env.door.InputLine(); }
  FakeDoorEnv env;
};

// Width is tested before a chunk is taken, not after. With width 2, "a" leaves one byte, so "bc"
// is still accepted whole and the line becomes "abc"; once "ab" fills the field, "c" is dropped.
TEST_F(DoorInputTest, LinesAsTheyAreStored) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    AutoEnter auto_enter;
    int max_len;
    std::string stored;
  } cases[] = {
      {"enter alone", {"\r"}, AutoEnter::kOn, 1, ""},
      {"one key finishes a width-1 field", {"q"}, AutoEnter::kOn, 1, "q"},
      {"a full field waits for enter", {"a", "b", "c", "\r"}, AutoEnter::kOff, 2, "ab"},
      {"backspace erases one byte", {"a", "b", "\b", "c", "\r"}, AutoEnter::kOff, 5, "ac"},
      {"backspace on an empty field", {"\b", "x", "\r"}, AutoEnter::kOff, 5, "x"},
      {"delete is an ordinary character", {"\x7f", "\r"}, AutoEnter::kOff, 5, "\x7f"},
      {"an arrow key's ESC is dropped", {"\x1b[A", "\r"}, AutoEnter::kOff, 5, "[A"},
      {"two bytes are one chunk past the width", {"a", "bc", "\r"}, AutoEnter::kOn, 2, "abc"},
      {"a letter and a BS are stored as typed", {"a\b", "\r"}, AutoEnter::kOff, 5, "a\b"},
      {"control bytes alone are dropped",
       {"\t", "\x01", "\x1f", "z", "\r"},
       AutoEnter::kOff,
       5,
       "z"},
      {"byte 255 never arrives", {"\xFF", "k"}, AutoEnter::kOn, 1, "k"},
  };
  // The cases share one door, so they also show that a read starts with an empty field: "backspace
  // on an empty field" follows a case that stored "ac" and still gives "x".
  for (const Case& c : cases) {
    Read(c.chunks, c.auto_enter, c.max_len);
    EXPECT_EQ(line(), c.stored) << c.name;
  }
}

// Enter that comes in the same read as the keys before it: a paste, a line-mode client, or
// packets merged on the way. Each chunk is the only input scripted, so a line that did not end
// would wait until the inactivity exit.
TEST_F(DoorInputTest, EnterGluedToTheLastKeysEndsTheLine) {
  // At the door a closing CR LF or CR NUL counts as one Enter, although LineEditor handed "1\r\n"
  // directly keeps it as text. The CR NUL row passes a length of 4 because a string built from the
  // bare literal would stop before the NUL.
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    AutoEnter auto_enter;
    int max_len;
    // These differ where the screen cannot simply repeat the text: "ab" then "\b\r" stores "a" but
    // sends "ab\b \b", and masked "pw" sends one glyph.
    std::string stored, echoed;
    MaskInput mask = MaskInput::kOff;
  } cases[] = {
      {"one key and Enter at a one-key prompt", {"1\r"}, AutoEnter::kOn, 1, "1", "1"},
      {"amount and Enter", {"12\r"}, AutoEnter::kOn, 3, "12", "12"},
      {"amount and CR LF", {"12\r\n"}, AutoEnter::kOn, 3, "12", "12"},
      {"amount and CR NUL", {std::string("12\r\0", 4)}, AutoEnter::kOn, 3, "12", "12"},
      {"a pasted name", {"Name\r"}, AutoEnter::kOn, 15, "Name", "Name"},
      {"Enter after a full field", {"ab", "cd\r"}, AutoEnter::kOff, 2, "ab", "ab"},
      {"backspace and Enter", {"ab", "\b\r"}, AutoEnter::kOff, 5, "a", "ab\b \b"},
      {"a CR inside a chunk is text", {"1\r2", "\r"}, AutoEnter::kOff, 5, "1\r2", "1\r2"},
      {"masked", {"pw\r"}, AutoEnter::kOff, 5, "pw", "\xFE", MaskInput::kOn},
  };
  for (const Case& c : cases) {
    Read(c.chunks, c.auto_enter, c.max_len, c.mask);
    EXPECT_EQ(line(), c.stored) << c.name;
    EXPECT_EQ(env.transcript.Remote(), c.echoed) << c.name;
    EXPECT_TRUE(env.waiter.done()) << c.name;
  }
}

// Byte 0xE1 is a lower-case letter in Latin-1, so a conversion that followed such a locale would
// alter it. It has to pass through unchanged.
TEST_F(DoorInputTest, UpperCopyChangesOnlyLetters) {
  Read({"aZ9\xE1", "\r"}, AutoEnter::kOff, 10);
  EXPECT_EQ(env.door.InputUpper(), "AZ9\xE1");
}

// The whole write log is compared, order included. A chunk is echoed in one write per side, and an
// echoed CR would show up as an extra entry.
TEST_F(DoorInputTest, EchoGoesToTheCallerFirstAndTheFinishingEnterIsNotEchoed) {
  Read({"ab", "\r"}, AutoEnter::kOff, 5);
  const std::vector<std::pair<Side, std::string>> expected = {{Side::kRemote, "ab"},
                                                              {Side::kLocal, "ab"}};
  EXPECT_EQ(env.transcript.writes, expected);
}

// The order is the reverse of the text echo: "a" goes to the caller first, its erasure to the
// local screen first. The three bytes step back, overwrite with a blank and step back again.
TEST_F(DoorInputTest, BackspaceErasesLocallyFirst) {
  Read({"a", "\b", "\r"}, AutoEnter::kOff, 5);
  const std::vector<std::pair<Side, std::string>> expected = {
      {Side::kRemote, "a"}, {Side::kLocal, "a"}, {Side::kLocal, "\b \b"}, {Side::kRemote, "\b \b"}};
  EXPECT_EQ(env.transcript.writes, expected);
}

// Three bytes arrive in two chunks, so two glyphs are shown; the number of glyphs does not give
// the length of the line.
TEST_F(DoorInputTest, MaskShowsOneGlyphPerChunk) {
  Read({"ab", "c", "\r"}, AutoEnter::kOff, 5, MaskInput::kOn);
  EXPECT_EQ(line(), "abc");
  EXPECT_EQ(env.transcript.Remote(), "\xFE\xFE");
}

// The four bytes are already on the line when the prompt starts. Were they kept, "j" alone would
// fill this width-1 field and end the read before "k" came.
TEST_F(DoorInputTest, BytesTypedBeforeThePromptAreDiscarded) {
  env.line.Receive("junk");
  Read({"k"}, AutoEnter::kOn, 1);
  EXPECT_EQ(line(), "k");
  EXPECT_EQ(env.line.purged, 4u);
}

// The arrow key and the ESC must both be dropped without ending the read, since with width 1 and
// auto-enter the first byte accepted finishes the line.
TEST_F(DoorInputTest, LocalKeysWinAndExtendedKeysNeverReachTheField) {
  env.SysopPressesExtended(scan::kUp);
  env.SysopPresses("\x1b");
  env.SysopPresses("s");
  env.transcript.Clear();
  ASSERT_FALSE(env.Run([&] { env.door.DoorReadLine(AutoEnter::kOn, 1, MaskInput::kOff); }));
  EXPECT_EQ(line(), "s");
}

TEST_F(DoorInputTest, EveryIdlePassWaitsInsteadOfSpinning) {
  env.CallerTypes("x", 30.0);  // arrives only after the door has waited a while
  ASSERT_FALSE(env.Run([&] { env.door.DoorReadLine(AutoEnter::kOn, 1, MaskInput::kOff); }));
  EXPECT_EQ(line(), "x");
  // One wait, until the key: never a spin, and no wake-up before any watchdog is due.
  EXPECT_EQ(env.waiter.waits, 1);
  EXPECT_GT(env.line.flushes, 0);
}

TEST_F(DoorInputTest, HangUpDuringAPromptEndsTheCall) {
  env.HangsUp();
  // True here means the call ended instead of the prompt returning a line. The notice is looked
  // for on the local console.
  EXPECT_TRUE(env.Run([&] { env.door.DoorReadLine(AutoEnter::kOn, 1, MaskInput::kOff); }));
  EXPECT_NE(env.console.written().find("Loss of Carrier has been detected."), std::string::npos);
}

TEST_F(DoorInputTest, InputDrawsPromptAndFieldAtTheirColumns) {
  env.CallerTypes("w");
  env.transcript.Clear();
  ASSERT_FALSE(env.Run([&] {
    env.door.DoorInput({.field_width = 1,
                        .auto_enter = AutoEnter::kOn,
                        .field_fg = Colour::kBrightWhite,
                        .field_bg = Colour::kBlue,
                        .prompt_blink = Blink::kOff,
                        .prompt = "Choose A Option:",
                        .prompt_fg = Colour::kYellow,
                        .prompt_bg = Colour::kBlack,
                        .row = 22,
                        .column = 35,
                        .mask_input = MaskInput::kOff});
  }));
  // The prompt starts at column 35 and is 16 characters long, so it ends at column 50; one blank
  // column follows and the field begins at 52. The field is painted as one blank in its own
  // colours, then the cursor returns to 52 so that the echoed key lands on it.
  EXPECT_EQ(env.transcript.Remote(),
            "\x1b[0m\x1b[1;33m\x1b[40m\x1b[22;35HChoose A Option:"
            "\x1b[0m\x1b[1;37m\x1b[44m\x1b[22;52H \x1b[22;52Hw");
  EXPECT_EQ(env.door.InputUpper(), "W");
  // The field's colours stay current after the read; the prompt's are not restored.
  EXPECT_EQ(env.door.CurrentColour(), "\x1b[0m\x1b[1;37m\x1b[44m");
  const Screen& s = env.console.screen();
  EXPECT_EQ(s.RowTrimmed(22), std::string(34, ' ') + "Choose A Option: w");
  EXPECT_EQ(s.at(22, 52).attr, 0x1F);  // bright white on blue
}

TEST_F(DoorInputTest, PauseWithAnsiAndWithout) {
  const std::string ansi =
      "\x1b[23;26H\x1b[1;32;40mPress \x1b[37m[\x1b[31mAny Key\x1b[32m\x1b[37m]\x1b[32m To "
      "Continue\x1b[0m ";
  const std::string plain = "\x1b[23;26HPress [Any Key] To Continue";
  // The colour white on blue, set while ANSI is on; the plain call keeps it recorded.
  env.door.DoorColor(Colour::kBrightWhite, Colour::kBlue, Blink::kOff);
  for (int ansi_on : {1, 0}) {
    env.ChangeCall(
        [ansi_on](CallRecord& call) { call.AnsiEnabled = static_cast<std::int16_t>(ansi_on); });
    env.CallerTypes(" ");
    env.transcript.Clear();
    ASSERT_FALSE(env.Run([&] { env.door.DoorPause(23); }));
    // The prompt shows 27 characters. The ANSI form adds a blank of its own and both forms are
    // followed by another, so 29 blanks from column 26 wipe either one. The recorded colour is
    // then sent again, because the ANSI prompt ends with a reset.
    EXPECT_EQ(env.transcript.Remote(), (ansi_on ? ansi : plain) + " \x1b[23;26H" +
                                           std::string(29, ' ') + "\x1b[0m\x1b[1;37m\x1b[44m")
        << ansi_on;
  }
}

// ESC and backspace leave the pause waiting; Enter ends it with nothing stored.
TEST_F(DoorInputTest, PauseIgnoresControlKeysAndEndsOnEnter) {
  env.CallerTypes("\x1b");
  env.CallerTypes("\b");
  env.CallerTypes("\r");
  ASSERT_FALSE(env.Run([&] { env.door.DoorPause(23); }));
  EXPECT_EQ(line(), "");
  EXPECT_TRUE(env.waiter.done());
}

// Byte 31 leads a chunk of typed text only with more behind it; alone it is a control key.
// Remote control bytes never get this far, so the chunks come from the local keyboard.
TEST_F(DoorInputTest, AChunkLedByByte31WithMoreAfterItIsText) {
  // The row with byte 30 marks the boundary: its chunk is dropped whole, the letter included,
  // while the same letter behind byte 31 is kept along with that byte.
  const struct {
    const char* name;
    std::string chunk;
    std::string stored;
  } cases[] = {
      {"31 alone", "\x1f", ""},
      {"31 and a letter", "\x1fq", "\x1fq"},
      {"30 and a letter", "\x1eq", ""},
  };
  for (const auto& c : cases) {
    // A new environment for each case keeps the bytes sent by an earlier one out of the exact
    // comparison with sent().
    FakeDoorEnv e;
    e.StartRemote();
    e.SysopPresses(c.chunk);
    e.SysopPresses("\r");
    ASSERT_FALSE(e.Run([&] { e.door.DoorReadLine(AutoEnter::kOff, 5, MaskInput::kOff); }))
        << c.name;
    EXPECT_EQ(e.door.InputLine(), c.stored) << c.name;
    EXPECT_EQ(e.line.sent(), c.stored) << c.name;  // the echo
  }
}

}  // namespace
}  // namespace dankmire::testing
