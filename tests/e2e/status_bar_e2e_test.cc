// A caller's name from the drop file that is not a plain name: the sysop's status bar shows it
// as characters in its field, and neither the sysop's screen nor the caller's side changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/ansi_interpreter.h"
#include "tests/e2e/call_driver.h"
#include "vt_model.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kF2 = "\x1bOQ";
constexpr std::size_t kNameWidth = 17;  // columns 8 to 24, up to where the title starts

struct HostileName {
  const char* name;
  std::string drop_name;
  std::string shown;  // the name field of row 24, as the sysop's terminal shows it
};

const HostileName kNames[] = {
    {"escape sequences", "Joe \x1b[2J\x1b[5;5H HACKED", "Joe \x1b[2J\x1b[5;5H HA"},
    {"300 bytes", "Joe " + std::string(296, 'W'), "Joe " + std::string(13, 'W')},
    {"control bytes", "Tab\tBell\aBs\b\x7f", "Tab\tBell\aBs\b\x7f    "},
};

// What the caller's terminal shows for the bytes it was sent.
Screen CallersScreen(std::string bytes) {
  // The door's own console shows byte 255 as a blank; so does this copy of it.
  std::replace(bytes.begin(), bytes.end(), '\xff', ' ');
  AnsiInterpreter interpreter;
  Screen screen;
  interpreter.Feed(bytes, screen);
  return screen;
}

struct Seen {
  std::string line;  // all the caller was sent
  Screen sysop;      // the sysop's terminal
};

// A call from node 1 for `caller`: at the first pause the sysop presses F2, which redraws the
// bar over the opening screen; then F8 ends the call.
Seen RunCall(const std::string& caller) {
  Seen seen;
  Call call(Line::kStdio);
  call.dir().Write("node1/DOOR.SYS", DoorSys("COM1:", caller, 999));
  call.Start();
  EXPECT_TRUE(call.WaitLine("Continue", 10s)) << StripAnsi(call.line().output());
  call.Settle(300ms, 5s);
  const std::size_t from = call.line().output().size();
  call.console().Send(std::string(kF2));
  // The bar's redraw sends the caller its cursor moves.
  EXPECT_TRUE(call.WaitLine("\x1b[24;40H", 10s, from));
  call.Settle(300ms, 5s);
  call.console().WaitQuiet(300ms, 5s);
  seen.line = call.line().output();
  dankmire::testing::VtModel view;
  view.Feed(call.console().output());
  seen.sysop = view.screen();
  call.console().Send(std::string(kF8));
  EXPECT_EQ(call.Wait(10s), 0);
  call.ExpectLeftNothingBehind();
  return seen;
}

TEST(StatusBarE2E, HostileCallerNameStaysInItsFieldAsCharacters) {
  const Seen plain = RunCall("Remote Caller");
  ASSERT_EQ(plain.sysop.RowText(24).substr(7, kNameWidth), "Remote Caller    ");
  for (const HostileName& c : kNames) {
    SCOPED_TRACE(c.name);
    const Seen seen = RunCall(c.drop_name);
    const Screen& view = seen.sysop;
    // The opening screen as the caller has it, on the sysop's side too.
    const Screen callers = CallersScreen(seen.line);
    for (int row = 1; row <= 23; ++row) {
      EXPECT_EQ(view.RowText(row), callers.RowText(row)) << "row " << row;
    }
    const std::string row24 = view.RowText(24);
    EXPECT_EQ(row24.substr(1, 5), "User:");
    EXPECT_EQ(row24.substr(7, kNameWidth), c.shown);
    EXPECT_EQ(row24.substr(24, 37),
              std::string(10, ' ') + "Dankmire v1.6Beta" + std::string(10, ' '));
    EXPECT_EQ(row24.substr(68, 7), "F1=Help");
    EXPECT_EQ(view.RowText(25), plain.sysop.RowText(25));
    for (int col = 1; col <= 79; ++col) {
      EXPECT_EQ(view.at(24, col).attr & 0x70, 0x10) << "row 24 is blue at column " << col;
      EXPECT_EQ(view.at(25, col).attr & 0x70, 0x10) << "row 25 is blue at column " << col;
    }
    // The caller gets exactly what a caller with a plain name gets.
    EXPECT_EQ(seen.line, plain.line);
  }
}

}  // namespace
}  // namespace dankmire::e2e
