// The time watch's rules on their own: every case is a call (when it started, the minutes it
// has) and the steps the door takes at given moments, each with what the watch answers and the
// count it then holds.
#include "door/time_watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace dankmire {
namespace {

using Verdict = TimeWatch::Verdict;
using End = Verdict::End;

constexpr double kNoon = 12 * 3600.0;
constexpr double kDay = 86400.0;

Verdict Nothing() { return {}; }
Verdict Warn(std::int32_t left, End end = End::kNone) { return {left, end}; }
Verdict Ends(End end) { return {std::nullopt, end}; }

struct Step {
  enum Kind { kCheck, kPrompt, kSysop } kind;
  double at;        // seconds after the start by the time of day (below 0: before it)
  int minutes;      // what the sysop gives (kSysop)
  Verdict verdict;  // what a check answers
  int used, left;   // MinutesUsed and MinutesLeft after the step
};

Step Check(double at, Verdict verdict, int used, int left) {
  return {Step::kCheck, at, 0, verdict, used, left};
}
Step Prompt(double at, int used, int left) { return {Step::kPrompt, at, 0, {}, used, left}; }
Step Sysop(double at, int minutes, int used, int left) {
  return {Step::kSysop, at, minutes, {}, used, left};
}

struct Case {
  const char* name;
  double start;  // the time of day the call began, a whole second
  int allowed;
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Shown(const Verdict& v) {
  const char* ends[] = {"none", "inactive", "expired"};
  return (v.warn ? "warn " + std::to_string(*v.warn) + ", " : std::string()) + "end " +
         ends[static_cast<int>(v.end)];
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Warnings and the expiry
      {"NoWarningAboveFiveMinutesLeft",
       kNoon,
       7,
       {Check(0, Nothing(), 0, 7), Check(60, Nothing(), 1, 6), Check(120, Warn(5), 2, 5)}},
      {"EachNewValueIsWarnedOnceThenTheTimeExpires",
       kNoon,
       3,
       {Check(0, Warn(3), 0, 3), Check(30, Nothing(), 0, 3), Check(60, Warn(2), 1, 2),
        Check(120, Warn(1), 2, 1), Check(180, Warn(0, End::kExpired), 3, 0)}},
      {"ZeroMinutesExpireWithoutAWarning", kNoon, 0, {Check(0, Ends(End::kExpired), 0, 0)}},
      {"AMinuteMissedIsNotWarnedOf",
       kNoon,
       5,
       {Check(0, Warn(5), 0, 5), Check(150, Warn(3), 2, 3)}},
      // Idle time at a prompt
      {"FiveWholeMinutesAtOnePromptEndTheCall",
       kNoon,
       60,
       {Check(0, Nothing(), 0, 60), Prompt(0, 0, 60), Check(299, Nothing(), 4, 56),
        Check(300, Ends(End::kInactive), 5, 55)}},
      {"IdleMinutesAreWholeMinutesOfTheCall",
       kNoon,
       60,
       {Check(59, Nothing(), 0, 60), Prompt(59, 0, 60), Check(300, Ends(End::kInactive), 5, 55)}},
      {"APromptTakesTheMinutesAsLastCounted",
       kNoon,
       60,
       {Check(0, Nothing(), 0, 60), Prompt(130, 0, 60), Check(300, Ends(End::kInactive), 5, 55)}},
      {"ANewPromptStartsTheIdleCountAgain",
       kNoon,
       60,
       {Check(0, Nothing(), 0, 60), Prompt(0, 0, 60), Check(240, Nothing(), 4, 56),
        Prompt(240, 4, 56), Check(300, Nothing(), 5, 55), Check(540, Ends(End::kInactive), 9, 51)}},
      {"AWarningAndTheIdleEndInOneCheck",
       kNoon,
       10,
       {Check(0, Nothing(), 0, 10), Prompt(0, 0, 10), Check(300, Warn(5, End::kInactive), 5, 5)}},
      // The sysop's minutes
      {"SysopMinutesCountAtOnceAndAreNotIdle",
       kNoon,
       10,
       {Check(0, Nothing(), 0, 10), Prompt(0, 0, 10), Sysop(240, 5, 4, 11),
        Check(300, Nothing(), 5, 10), Check(539, Nothing(), 8, 7)}},
      {"TakenBelowZeroTheTimeExpiresAtTheNextCheck",
       kNoon,
       3,
       {Sysop(0, -5, 0, -2), Check(1, Warn(-2, End::kExpired), 0, -2)}},
      // The clock
      {"TheFirstHalfSecondIsNotADayGoneBy",
       kNoon + 1,  // the start rounded up
       30,
       {Check(-0.6, Nothing(), 0, 30)}},
      {"ACallAcrossMidnightCountsOn",
       kDay - 30,
       60,
       {Check(0, Nothing(), 0, 60), Check(120, Nothing(), 2, 58)}},  // at 00:01:30
      {"TheTimeOfDaySetBackBeforeTheStartCountsNothing",
       kNoon,
       60,
       {Check(600, Nothing(), 10, 50), Check(-3000, Nothing(), 0, 60)}},
  };
  return cases;
}

class TimeWatchTest : public ::testing::TestWithParam<Case> {};

TEST_P(TimeWatchTest, AnswersEachStep) {
  const Case& c = GetParam();
  TimeWatch watch(static_cast<std::int32_t>(c.start), static_cast<std::int16_t>(c.allowed));
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    double now = c.start + step.at;
    if (now >= kDay) now -= kDay;
    switch (step.kind) {
      case Step::kCheck: {
        const Verdict verdict = watch.Check(now);
        EXPECT_EQ(verdict, step.verdict) << Shown(verdict);
        break;
      }
      case Step::kPrompt:
        watch.PromptBegins();
        break;
      case Step::kSysop:
        watch.AddMinutes(step.minutes, now);
        break;
    }
    EXPECT_EQ(watch.MinutesUsed(), step.used);
    EXPECT_EQ(watch.MinutesLeft(), step.left);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeWatchTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The door sleeps until the watch is next due: the turn of the minute that can bring a warning,
// the idle end or the expiry, a millisecond past it; never before a minute that can change
// nothing.
TEST(TimeWatchDue, SecondsUntilTheNextCheckThatCanAct) {
  struct DueCase {
    const char* name;
    int allowed;
    double checked_at;  // a check, and a prompt beginning, this far into the call
    double now;         // then asked at this moment
    double seconds;
  } cases[] = {
      {"the idle limit of a long call", 60, 0, 0, 300.001},
      {"the idle limit counts from the prompt's minute", 60, 59.5, 59.5, 240.501},
      {"the first warning before the idle limit", 6, 23, 23, 37.001},
      {"each last minute at its turn", 3, 10, 10, 50.001},
      {"already due", 60, 0, 301, 0},
      {"the time of day set on an hour", 90, 0, 3600, 0},
      {"the time of day set back before the start", 60, 600, -3000, 3000 + 900.001},
  };
  for (const DueCase& c : cases) {
    SCOPED_TRACE(c.name);
    TimeWatch watch(static_cast<std::int32_t>(kNoon), static_cast<std::int16_t>(c.allowed));
    watch.Check(kNoon + c.checked_at);
    watch.PromptBegins();
    EXPECT_NEAR(watch.SecondsUntilDue(kNoon + c.now), c.seconds, 1e-6);
  }
}

// What the watchers see between checks: the minutes left as of now, once the door has counted.
TEST(TimeWatchDue, MinutesLeftAsOfNow) {
  TimeWatch watch(static_cast<std::int32_t>(kNoon), 60);
  EXPECT_EQ(watch.MinutesLeftAt(kNoon + 600), 0);  // nothing counted yet: none shown
  watch.Check(kNoon);
  EXPECT_EQ(watch.MinutesLeftAt(kNoon + 125), 58);
  EXPECT_EQ(watch.MinutesLeft(), 60);  // the count itself waits for the next check
  EXPECT_EQ(SecondsSince(kDay - 10, 20), 30);
  EXPECT_EQ(SecondsSince(kNoon, kNoon - 60), -60);
}

}  // namespace
}  // namespace dankmire
