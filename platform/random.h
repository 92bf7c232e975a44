// The game's pseudo-random generator: reseeded from the clock, then uniform in [0, 1).
#pragma once

#include <cstdint>

namespace dankmire {

class Random {
 public:
  virtual ~Random() = default;
  virtual void Seed(std::uint32_t seed) = 0;
  virtual double Next() = 0;
};

}  // namespace dankmire
