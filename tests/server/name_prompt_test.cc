// --ask-name's line: what it takes, what it shows, when it is done.
#include "server/name_prompt.h"

#include <gtest/gtest.h>

#include <string>

namespace dankmire::server {
namespace {

// Feeds keys to a name prompt and checks what comes out: whether the line is done, what is echoed,
// and the name kept. Type makes a fresh NamePrompt for each call, so no case depends on the one
// before. The name is read even when the line is not done, which shows what has been typed so far.
struct Typed {
  bool done;
  std::string echo;
  std::string name;
};

Typed Type(const std::string& keys, bool echoing = true) {
  NamePrompt prompt;
  Typed t;
  t.done = prompt.Feed(keys, echoing, t.echo);
  t.name = prompt.name();
  return t;
}

TEST(NamePrompt, OneLineOfPrintableTextAtMostThirtyLong) {
  struct Case {
    const char* name;
    // Some keys are split into two literals because a hex escape takes in every hex digit after
    // it: "\x7fd" would be one escape, not DEL and then d.
    std::string keys;
    bool done;
    // Each erase echoes back, blank, back. "Bux" with two erases and a "d" leaves "Bd", while an
    // erase on an empty line echoes nothing.
    std::string echo;
    std::string typed;
  } cases[] = {
      {"a name", "Bud\r", true, "Bud\r\n", "Bud"},
      {"LF ends it too", "Bud\n", true, "Bud\r\n", "Bud"},
      {"backspace and delete",
       "Bux\b\x7f"
       "d\r",
       true, "Bux\b \b\b \bd\r\n", "Bd"},
      {"backspace at the start", "\bB\r", true, "B\r\n", "B"},
      {"controls and high bytes ignored",
       "B\x1b[2J\x94u\x01"
       "d\r",
       true, "B[2Jud\r\n", "B[2Jud"},
      {"blanks around it dropped", "  Bud  \r", true, "  Bud  \r\n", "Bud"},
      {"not done yet", "Bud", false, "Bud", "Bud"},
      {"Enter on nothing asks again", "\r  \rB\r", true,
       std::string(NamePrompt::kPrompt) + "  " + std::string(NamePrompt::kPrompt) + "B\r\n", "B"},
      {"thirty at most", std::string(35, 'x') + "\r", true, std::string(30, 'x') + "\r\n",
       std::string(30, 'x')},
      {"keys after Enter not taken", "Bud\rJunk", true, "Bud\r\n", "Bud"},
  };
  for (const Case& c : cases) {
    const Typed t = Type(c.keys);
    EXPECT_EQ(t.done, c.done) << c.name;
    EXPECT_EQ(t.echo, c.echo) << c.name;
    EXPECT_EQ(t.name, c.typed) << c.name;
  }
}

TEST(NamePrompt, AClientThatEchoesItselfGetsOnlyTheLineEnd) {
  // With echoing false the keys are still taken, but only the line end is sent.
  const Typed t = Type("Bud\r", false);
  EXPECT_TRUE(t.done);
  EXPECT_EQ(t.echo, "\r\n");
}

}  // namespace
}  // namespace dankmire::server
