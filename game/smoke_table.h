// The smoking outcomes: the buzz bonuses of the bong and the accessory, the 31 ordinary
// outcomes and the four a player with herpes gets instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/game.h"

namespace dankmire {

// Added to Buzz before the draw when the player's field equals value exactly.
struct BuzzBonus {
  std::string PlayerState::*field;
  std::string_view value;
  std::int16_t buzz;
};

inline constexpr std::size_t kBuzzBonusCount = 7;
inline constexpr std::size_t kSmokeOutcomeCount = 31;
inline constexpr std::size_t kHerpesOutcomeCount = 4;

struct HerpesOutcome {
  // Shows "herpies.ans" on a cleared screen before the outcome's own steps.
  bool herpes_screen;
  Outcome outcome;
};

// In the order they are added up.
extern const std::array<BuzzBonus, kBuzzBonusCount> kBuzzBonuses;
// Outcome n is entry n - 1.
extern const std::array<Outcome, kSmokeOutcomeCount> kSmokeOutcomes;
extern const std::array<HerpesOutcome, kHerpesOutcomeCount> kHerpesOutcomes;

}  // namespace dankmire
