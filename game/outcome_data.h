// Short spellings for the effects in the outcome tables, and the counts their static_asserts
// check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "game/game.h"

namespace dankmire {

constexpr Effect Add(Field field, int amount) {
  return {field, Op::kAdd, static_cast<std::int16_t>(amount)};
}
constexpr Effect SetTo(Field field, int value) {
  return {field, Op::kSet, static_cast<std::int16_t>(value)};
}
constexpr Effect Halved(Field field) { return {field, Op::kHalve, 0}; }

// Texts up to the first empty slot, as RunOutcome writes them.
constexpr std::size_t TextCount(const Outcome& outcome) {
  std::size_t n = 0;
  while (n < outcome.texts.size() && !outcome.texts[n].text.empty()) ++n;
  return n;
}

// Effects up to the first unused slot, as ApplyEffects applies them.
constexpr std::size_t EffectCount(const std::array<Effect, kMaxEffects>& effects) {
  std::size_t n = 0;
  while (n < effects.size() && effects[n].field != Field::kNone) ++n;
  return n;
}

}  // namespace dankmire
