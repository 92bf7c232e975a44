// The game: the player's state for one run, the idioms every place uses (screens, the random
// draw, the standard prompt, outcomes), and the places themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/game_door.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/text_number.h"

namespace dankmire {

// One record for the whole run; never saved. Numbers are 16-bit and saturate at the ends of
// their range instead of wrapping (AddTo, platform/text_number.h).
struct PlayerState {
  std::string PlayerName = "Yourmom";
  std::string JobName;
  std::int16_t Pay = 0;
  std::int16_t Weed = 10;
  std::int16_t Money = 20;
  std::int16_t Buzz = 0;
  std::int16_t WorkHours = 5;
  std::int16_t HighCount = 0;
  std::int16_t Bank = 0;
  std::int16_t PimpScore = 0;
  std::int16_t ExtraStat1 = 100;
  std::int16_t ExtraStat2 = 100;
  std::int16_t ExtraStat3 = 10;
  std::string Bong = "Nothing";
  std::string Accessory = "No";
  std::string Disease = "Nothing Yet";
  std::int16_t Condoms = 0;
  std::int16_t Roll = 0;
};

// Halved and rounded to the nearest integer, an exact half going to the even neighbour.
std::int16_t Halve(std::int16_t value);
// A number as the stats screen shows it: a leading blank when not negative.
std::string ShownNumber(int value);

// --- Outcomes as data -------------------------------------------------------------------
// Legend: an outcome is screen steps, texts (each may set a colour just before it), and
// effects, some before the pause and some after it.

enum class ScreenSteps { kClearThenColour, kColourOnly, kColourThenClear, kClearOnly, kNothing };

enum class Field : std::uint8_t {
  kNone,  // an unused effect slot
  kWeed,
  kMoney,
  kBuzz,
  kWorkHours,
  kHighCount,
  kBank,
  kPimpScore,
  kCondoms,
};

enum class Op : std::uint8_t { kAdd, kSet, kHalve };

struct Effect {
  Field field = Field::kNone;
  Op op = Op::kAdd;
  std::int16_t amount = 0;
};

struct Text {
  std::string_view text;
  int colour = -1;  // a PC colour number, set on black just before this text when 0-15
};

inline constexpr std::size_t kMaxTexts = 6;
inline constexpr std::size_t kMaxEffects = 4;

struct Outcome {
  ScreenSteps screen = ScreenSteps::kClearThenColour;
  int colour = -1;  // the screen steps' colour
  std::array<Text, kMaxTexts> texts{};
  std::array<Effect, kMaxEffects> before{};  // changes made before the pause
  std::array<Effect, kMaxEffects> after{};   // changes made after the pause
};

// Applies effects in their order, stopping at the first unused slot.
void ApplyEffects(PlayerState& player, const std::array<Effect, kMaxEffects>& effects);

// Where a place sends the player when it is done.
enum class Next { kBack, kMainMenu };

class Game {
 public:
  // The door is the game's only way to the caller; files, the clock and the generator are its
  // own, given by main.
  Game(GameDoor& door, Files& files, Clock& clock, Random& random);

  PlayerState& player() { return player_; }
  GameDoor& door() { return door_; }

  // The program's entry: configuration, DoorInit, the job draw, the intro screens, the name
  // prompt, then the main menu until the call ends (CallEnded).
  [[noreturn]] void GameStart();

  // Idioms.
  void ShowScreen(std::string_view name);
  void ShowScreenPaused(std::string_view name);
  void DrawRoll(int n);
  // The same draw without the reseed: the generator's sequence goes on.
  void DrawRollNoReseed(int n);
  void StandardPrompt(std::string_view prompt, int width);
  // Menu dispatch: a letter key against InputUpper, anything else (digits, the empty answer)
  // against InputLine.
  bool Answered(std::string_view key) const;
  // Screen steps, texts, changes before, DoorPause(23), changes after.
  void RunOutcome(const Outcome& outcome);

  // The hub and its endings.
  [[noreturn]] void MainMenu();
  [[noreturn]] void QuitGame();
  void StatsScreen();

  // The places, each a loop that returns when the player leaves it.
  void Dealer();
  void DoctorHandOff();
  void WorkShift();
  void SmokePrompt();
  void SmokeDraw();
  void HerpesSmokeDraw();
  void StoreMenu();
  Next DrugShopMenu();
  void BongShop();
  void CondomShop();
  void OtherMenu();
  Next Whorehouse();
  Next School();
  void Hospital();
  void JumpMenu();

 private:
  GameDoor& door_;
  Files& files_;
  Clock& clock_;
  Random& random_;
  PlayerState player_;
};

}  // namespace dankmire
