// A game over the fake services, and the caller's bytes that a list of door steps would give,
// so outcome tests state the expected screen steps as door calls instead of raw bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "game/game.h"
#include "fakes.h"

namespace dankmire::testing {

struct GameEnv {
  GameEnv() { env.StartRemote(); }

  // Where the main menu leaves the call: its prompt's white on blue in effect and the cursor
  // just after the one-key field.
  void AtMainMenu() {
    env.door.DoorColor(15, 1, 0);
    env.door.DoorLocate(22, 52);
  }

  // Runs a place with one key ready for its pause; true when it came back (no DoorExit).
  bool Visit(void (Game::*place)()) {
    env.CallerTypes(" ");
    return !env.Run([&] { (game.*place)(); });
  }

  PlayerState& player() { return game.player(); }
  const std::string& CallerBytes() const { return env.line.sent(); }

  FakeDoorEnv env;
  FakeRandom random;
  Game game{env.door, random};
};

// What the caller receives when `steps` run on a call standing at the main menu, with a key
// ready for one pause.
inline std::string CallerBytesOf(const std::function<void(Door&)>& steps) {
  GameEnv reference;
  reference.AtMainMenu();
  reference.env.CallerTypes(" ");
  steps(reference.env.door);
  return reference.CallerBytes();
}

// The numbers that outcomes change, each at its start value unless a test gives it.
struct Tally {
  int weed = 10;
  int money = 20;
  int buzz = 0;
  int work_hours = 5;
  int high_count = 0;
  int bank = 0;
  bool operator==(const Tally&) const = default;
};

inline Tally TallyOf(const PlayerState& p) {
  return {p.Weed, p.Money, p.Buzz, p.WorkHours, p.HighCount, p.Bank};
}

inline void SetTally(PlayerState& p, const Tally& t) {
  p.Weed = static_cast<std::int16_t>(t.weed);
  p.Money = static_cast<std::int16_t>(t.money);
  p.Buzz = static_cast<std::int16_t>(t.buzz);
  p.WorkHours = static_cast<std::int16_t>(t.work_hours);
  p.HighCount = static_cast<std::int16_t>(t.high_count);
  p.Bank = static_cast<std::int16_t>(t.bank);
}

// All in one line, so a mismatch shows every field at once.
inline std::ostream& operator<<(std::ostream& out, const Tally& t) {
  return out << "Weed " << t.weed << ", Money " << t.money << ", Buzz " << t.buzz << ", WorkHours "
             << t.work_hours << ", HighCount " << t.high_count << ", Bank " << t.bank;
}

// PC attribute of a cell: background in the high nibble, foreground in the low.
constexpr std::uint8_t Attr(int fg, int bg) { return static_cast<std::uint8_t>(bg << 4 | fg); }

}  // namespace dankmire::testing
