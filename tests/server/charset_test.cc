// The character set a terminal's name chooses.
#include "server/charset.h"

#include <gtest/gtest.h>

namespace dankmire::server {
namespace {

// Pins which terminal names get UTF-8 and which CP437, and how the two sets are spelled. Case does
// not matter, and an unknown or empty name gets CP437.
TEST(Charset, ModernTerminalsGetUtf8AndBbsTerminalsAndStrangersCp437) {
  // The near misses show where a name has to end: "xterm-256color" counts as xterm, but "xtermish"
  // does not, nor "vt1000" as vt100.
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
  // These spellings are also the values the door is given in DANKMIRE_CHARSET.
  EXPECT_EQ(CharsetName(Charset::kUtf8), "utf-8");
  EXPECT_EQ(CharsetName(Charset::kCp437), "cp437");
}

}  // namespace
}  // namespace dankmire::server
