// The 24 jobs: what each is called and pays, and what a work shift at it can bring.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/game.h"

namespace dankmire {

struct Job {
  std::string_view title;  // compared with JobName exactly
  std::int16_t pay;
  bool reseed;  // false: a shift's draw goes on with the generator's current sequence
  std::array<Outcome, 4> outcomes;
};

inline constexpr std::size_t kJobCount = 24;

// In the order of the job draw (Roll 1 is the first). The first entry also serves a JobName
// that matches no title.
extern const std::array<Job, kJobCount> kJobs;

// The entry whose title equals job_name, or the first entry.
const Job& JobOutcomesFor(std::string_view job_name);

}  // namespace dankmire
