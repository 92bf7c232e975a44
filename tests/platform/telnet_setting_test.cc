// DANKMIRE_TELNET's text: what a server writes, a door reads back the same.
#include "platform/telnet_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace dankmire {
namespace {

// Agreed text has both lists, will before do, and either may be empty. Numbers run to 255, so 256
// is bad, as are stray commas, capitals and extra zeros: 0001 is refused although its value is in
// range.
TEST(TelnetSetting, ReadsOffTheAgreedOptionsAndNothingElse) {
  struct Case {
    const char* value;
    TelnetSetting::Kind kind;
  } cases[] = {
      {"off", TelnetSetting::kOff},           {"will:0,1,3 do:0,24,31", TelnetSetting::kAgreed},
      {"will: do:", TelnetSetting::kAgreed},  {"will:255 do:", TelnetSetting::kAgreed},
      {"OFF", TelnetSetting::kBad},           {"", TelnetSetting::kBad},
      {"will:256 do:", TelnetSetting::kBad},  {"will:1, do:", TelnetSetting::kBad},
      {"will:1,,3 do:", TelnetSetting::kBad}, {"will:x do:", TelnetSetting::kBad},
      {"do:1 will:1", TelnetSetting::kBad},   {"will:1", TelnetSetting::kBad},
      {"will:0001 do:", TelnetSetting::kBad},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseTelnetSetting(c.value).kind, c.kind) << c.value;
  }
  // A null pointer is what getenv() gives for a variable that is not set, and it is told apart
  // from bad text.
  EXPECT_EQ(ParseTelnetSetting(nullptr).kind, TelnetSetting::kUnset);
}

TEST(TelnetSetting, WhatIsWrittenIsReadBack) {
  TelnetAgreement agreed;
  // ours is written as the will list and theirs as the do list, in rising order; 255 is the
  // highest option.
  for (const int o : {0, 1, 3}) agreed.ours[static_cast<std::size_t>(o)] = true;
  for (const int o : {0, 24, 31, 255}) agreed.theirs[static_cast<std::size_t>(o)] = true;
  const std::string text = FormatTelnetSetting(agreed);
  EXPECT_EQ(text, "will:0,1,3 do:0,24,31,255");
  const TelnetSetting read = ParseTelnetSetting(text.c_str());
  ASSERT_EQ(read.kind, TelnetSetting::kAgreed);
  EXPECT_EQ(read.agreed, agreed);
  // Nothing agreed is still an agreement, written with both list names and not as "off".
  EXPECT_EQ(FormatTelnetSetting(TelnetAgreement{}), "will: do:");
  EXPECT_EQ(ParseTelnetSetting("will: do:").agreed, TelnetAgreement{});
}

}  // namespace
}  // namespace dankmire
