// The work shift's outcomes: four per job, in the order the job titles are looked up.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "game/game.h"

namespace dankmire {

struct JobOutcomes {
  std::string_view title;  // compared with JobName exactly
  bool reseed;             // false: the draw goes on with the generator's current sequence
  std::array<Outcome, 4> outcomes;
};

inline constexpr std::size_t kJobOutcomeCount = 24;

// The first entry also serves a JobName that matches no title.
extern const std::array<JobOutcomes, kJobOutcomeCount> kJobOutcomes;

// The entry whose title equals job_name, or the first entry.
const JobOutcomes& JobOutcomesFor(std::string_view job_name);

}  // namespace dankmire
