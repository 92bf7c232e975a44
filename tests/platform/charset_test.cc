// The character set a terminal's name chooses, and what DANKMIRE_CHARSET asks for.
#include "platform/charset.h"

#include <gtest/gtest.h>

namespace dankmire {
namespace {

// Names match without regard to case, and a family name may be followed by "-" and more:
// "xterm-256color" is an xterm, but "xtermish" is not, nor is "vt1000" a vt100. Names that match
// nothing, the empty one included, get CP437.
TEST(Charset, ModernTerminalsGetUtf8AndBbsTerminalsAndStrangersCp437) {
  struct Case {
    const char* terminal;
    Charset charset;
  } cases[] = {
      {"xterm", Charset::kUtf8},
      {"xterm-256color", Charset::kUtf8},
      {"XTERM-KITTY", Charset::kUtf8},
      {"putty", Charset::kUtf8},
      {"vt100", Charset::kUtf8},
      {"VT220", Charset::kUtf8},
      {"screen-256color", Charset::kUtf8},
      {"tmux-256color", Charset::kUtf8},
      {"linux", Charset::kUtf8},
      {"rxvt-unicode-256color", Charset::kUtf8},
      {"syncterm", Charset::kCp437},
      {"SyncTERM", Charset::kCp437},
      {"ansi-bbs", Charset::kCp437},
      {"ANSI", Charset::kCp437},
      {"netrunner", Charset::kCp437},
      {"pc-ansi", Charset::kCp437},
      {"", Charset::kCp437},
      {"dumb", Charset::kCp437},
      {"xtermish", Charset::kCp437},
      {"vt1000", Charset::kCp437},
  };
  for (const Case& c : cases) EXPECT_EQ(CharsetForTerminal(c.terminal), c.charset) << c.terminal;
  // Strangers are no BBS terminal for the door's own detection: it asks the terminal instead.
  for (const char* stranger : {"", "dumb", "unknown", "xtermish"}) {
    // CharsetForTerminal gives kCp437 for these names too; here nullopt keeps "unknown" apart from
    // a known CP437 terminal such as "ansi-bbs", so a caller can go on to the probe.
    EXPECT_EQ(KnownTerminalCharset(stranger), std::nullopt) << stranger;
  }
  EXPECT_EQ(KnownTerminalCharset("ansi-bbs"), Charset::kCp437);
  EXPECT_EQ(CharsetName(Charset::kUtf8), "utf-8");
  EXPECT_EQ(CharsetName(Charset::kCp437), "cp437");
}

// A null value, for an unset variable, and an empty one both mean CP437. Case is ignored but the
// rest must match exactly: "utf-8 " with its trailing space is kBad, not a silent fall back to
// CP437.
TEST(Charset, TheSettingIsCp437UnlessItAsksForUtf8OrAuto) {
  struct Case {
    const char* value;
    CharsetSetting setting;
  } cases[] = {
      {nullptr, CharsetSetting::kCp437}, {"", CharsetSetting::kCp437},
      {"cp437", CharsetSetting::kCp437}, {"CP437", CharsetSetting::kCp437},
      {"utf-8", CharsetSetting::kUtf8},  {"UTF8", CharsetSetting::kUtf8},
      {"auto", CharsetSetting::kAuto},   {"Auto", CharsetSetting::kAuto},
      {"latin1", CharsetSetting::kBad},  {"utf-8 ", CharsetSetting::kBad},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCharsetSetting(c.value), c.setting) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace dankmire
