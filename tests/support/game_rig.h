// A game over the fakes for driving one place at a time: screen files that name themselves,
// keys scripted one per wait, the screen and the state kept at each wait, the story of what
// reached the caller, and the caller's bytes that a list of door steps would give, so outcome
// tests state the expected screen steps as door calls instead of raw bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fakes.h"
#include "game/game.h"

namespace dankmire::testing {

// Every screen file a place shows; each holds a marker "{name}" and nothing else.
inline constexpr std::string_view kScreens[] = {
    "dealer.ans", "product.ans", "dead.ans",  "store.ans", "420drug.ans",  "pro2.ans",
    "cshop.ans",  "pro3.ans",    "other.ans", "jump.ans",  "hospital.ans", "l8r.ans",
};

// The word the pause prompt shows, as it stands in the story.
inline constexpr char kPause[] = "pause";

// The screen and the player as they were when the door waited.
struct Moment {
  Screen screen;
  PlayerState player;
};

// Every field, so tests can compare whole states.
inline auto Fields(const PlayerState& p) {
  return std::tie(p.PlayerName, p.JobName, p.Pay, p.Weed, p.Money, p.Buzz, p.WorkHours, p.HighCount,
                  p.Bank, p.PimpScore, p.ExtraStat1, p.ExtraStat2, p.ExtraStat3, p.Bong,
                  p.Accessory, p.Disease, p.Condoms);
}

// The screen's rows from the first on, as one string of 80 columns a row.
inline std::string ScreenFromTop(const Screen& screen, int rows = Screen::kRows) {
  std::string out;
  for (int row = 1; row <= rows; ++row) out += screen.RowText(row);
  return out;
}

// The attribute of the cell `offset` characters from the top left (texts wrap at column 80).
inline int AttrAtOffset(const Screen& screen, std::size_t offset) {
  const int row = static_cast<int>(offset / Screen::kCols) + 1;
  const int col = static_cast<int>(offset % Screen::kCols) + 1;
  return screen.at(row, col).attr;
}

// PC attributes: background << 4 | foreground.
inline constexpr int kPromptColours = 0x1F;  // bright white on blue, as the prompt leaves it
constexpr std::uint8_t Attr(int fg, int bg = 0) { return static_cast<std::uint8_t>(bg << 4 | fg); }

// One call with a fresh game; a table test makes one per case.
class GameRig {
 public:
  GameRig() {
    env.StartRemote();
    for (std::string_view name : kScreens) {
      env.files.Put(std::string(name), std::string("{").append(name).append("}\r\n"));
    }
  }

  // Each key reaches the door at its next wait, once the screen and the state are kept.
  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      env.waiter.Then([this, k = key] {
        moments.push_back({env.console.screen(), game.player()});
        env.line.Receive(k);
      });
    }
  }

  // Where the main menu leaves the call: its prompt's white on blue in effect and the cursor
  // just after the one-key field.
  void AtMainMenu() {
    env.door.DoorColor(Colour::kBrightWhite, Colour::kBlue, Blink::kOff);
    env.door.DoorLocate(22, 52);
  }

  // Runs a place; true when the call ended inside it.
  bool Run(const std::function<void()>& place) { return env.Run(place); }

  // Runs a place with one key ready for its pause; true when it came back (no DoorExit).
  bool Visit(void (Game::*place)()) {
    env.CallerTypes(" ");
    return !env.Run([&] { (game.*place)(); });
  }

  PlayerState& player() { return game.player(); }

  const std::string& Sent() const { return env.line.sent(); }

  // The screens shown, the pauses and the given landmark texts, in the order they reached the
  // caller.
  std::vector<std::string> Story(std::vector<std::string_view> landmarks = {}) const {
    struct Mark {
      std::string text;
      std::string token;
    };
    std::vector<Mark> marks;
    for (std::string_view name : kScreens) {
      marks.push_back({"{" + std::string(name) + "}", std::string(name)});
    }
    marks.push_back({"Any Key", kPause});
    for (std::string_view text : landmarks) marks.push_back({std::string(text), std::string(text)});

    std::vector<std::string> story;
    const std::string& sent = Sent();
    std::size_t at = 0;
    for (;;) {
      std::size_t best = std::string::npos;
      const Mark* found = nullptr;
      for (const Mark& m : marks) {
        const std::size_t p = sent.find(m.text, at);
        if (p < best) {
          best = p;
          found = &m;
        }
      }
      if (found == nullptr) break;
      story.push_back(found->token);
      at = best + found->text.size();
    }
    return story;
  }

  FakeDoorEnv env;
  FakeRandom random;
  Game game{env.door, env.files, env.clock, random};
  std::vector<Moment> moments;
};

// What the caller receives when `steps` run on a call standing at the main menu, with a key
// ready for one pause.
inline std::string CallerBytesOf(const std::function<void(Door&)>& steps) {
  GameRig reference;
  reference.AtMainMenu();
  reference.env.CallerTypes(" ");
  steps(reference.env.door);
  return reference.Sent();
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

}  // namespace dankmire::testing
