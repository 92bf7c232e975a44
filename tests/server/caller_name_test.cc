// The caller's name on its way into DOOR32.SYS and the log.
#include "server/caller_name.h"

#include <gtest/gtest.h>

#include <string>

#include "server/server_log.h"

namespace dankmire::server {
namespace {

using namespace std::string_literals;

TEST(CallerName, NamesAreCp437WithoutControlsAndAtMostThirtyCharacters) {
  struct Case {
    std::string raw;
    std::string name;  // empty: refused
  } cases[] = {
      {"[TAG]Bud", "[TAG]Bud"},
      {"  Jane Caller  ", "Jane Caller"},
      {"J\xc3\xb6rg", "J\x94rg"},            // UTF-8 ö
      {"J\x94rg", "J\x94rg"},                // CP437 ö, as a BBS sends it
      {"\xe2\x96\x88 Block", "\xdb Block"},  // UTF-8 full block
      {std::string(30, 'x'), std::string(30, 'x')},
      {std::string(31, 'x'), ""},
      {" " + std::string(30, 'x') + " ", std::string(30, 'x')},
      {"", ""},
      {"   ", ""},
      {"Bud\x1b[2J", ""},
      {"Bud\r", ""},
      {"Bud\x7f", ""},
      {"Bud\xc2\x9b", ""},   // UTF-8 C1 control
      {"\xe4\xb8\xad", ""},  // a character CP437 has not
      {"Bud\0x"s, ""},
  };
  for (const Case& c : cases) {
    const Result<std::string> check = CheckCallerName(c.raw);
    const std::string name = check.ok() ? *check : "";
    EXPECT_EQ(check.ok(), !c.name.empty()) << c.raw << ": " << check.status().reason();
    EXPECT_EQ(name, c.name) << c.raw;
  }
}

TEST(CallerName, ADropFileNameHasNoControlsAndFits) {
  EXPECT_EQ(DropFileName("Bud\r\nJOB"), "BudJOB");
  EXPECT_EQ(DropFileName(" " + std::string(40, 'y')), std::string(30, 'y'));
  EXPECT_EQ(DropFileName("J\x94rg"), "J\x94rg");
}

TEST(CallerName, TheLogShowsCp437AsUtf8AndControlsEscaped) {
  EXPECT_EQ(LogText("J\x94rg\x1b"), "J\xc3\xb6rg\\x1b");
}

}  // namespace
}  // namespace dankmire::server
