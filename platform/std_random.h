#pragma once

#include <random>

#include "platform/random.h"

namespace dankmire {

// A Mersenne Twister: the same seed gives the same sequence on every machine.
class StdRandom : public Random {
 public:
  void Seed(std::uint32_t seed) override { engine_.seed(seed); }
  // 53 random bits make a double in [0, 1).
  double Next() override {
    const std::uint64_t high = engine_() >> 5;
    const std::uint64_t low = engine_() >> 6;
    return static_cast<double>((high << 26) | low) * (1.0 / 9007199254740992.0);
  }

 private:
  std::mt19937 engine_{0};
};

}  // namespace dankmire
