#include "door/time_watch.h"

#include <algorithm>
#include <cmath>

#include "platform/text_number.h"

namespace dankmire {
namespace {

// A millisecond past the turn of a minute, so the check that wakes there sees the new minute.
constexpr double kPastTheTurn = 0.001;

}  // namespace

double SecondsSince(double start, double now) {
  double elapsed = now - start;
  // The time of day has passed midnight since start.
  if (elapsed < -12 * 3600.0) elapsed += 86400.0;
  return elapsed;
}

TimeWatch::TimeWatch(std::int32_t start_time, std::int16_t time_allowed)
    : start_time_(start_time), time_allowed_(time_allowed) {}

std::int32_t TimeWatch::UsedAt(double now) const {
  // A small negative elapsed time is the rounded StartTime in the call's first half second.
  const double elapsed = std::max(0.0, SecondsSince(start_time_, now));
  return static_cast<std::int32_t>(std::floor(elapsed / 60.0));
}

void TimeWatch::Count(double now) {
  counted_ = true;
  minutes_used_ = UsedAt(now);
  minutes_left_ = time_allowed_ - minutes_used_;
}

TimeWatch::Verdict TimeWatch::Check(double now) {
  Count(now);
  Verdict verdict;
  if (minutes_left_ <= kWarningMinutes && minutes_left_ != last_warn_left_) {
    verdict.warn = minutes_left_;
  }
  if (wait_start_left_ - minutes_left_ == kIdleMinutes) {
    verdict.end = Verdict::End::kInactive;
    return verdict;
  }
  last_warn_left_ = minutes_left_;
  if (minutes_left_ <= 0) verdict.end = Verdict::End::kExpired;
  return verdict;
}

void TimeWatch::PromptBegins() { wait_start_left_ = minutes_left_; }

void TimeWatch::AddMinutes(int minutes, double now) {
  AddTo(time_allowed_, minutes);
  Count(now);
  wait_start_left_ = minutes_left_;
}

double TimeWatch::SecondsUntilDue(double now) const {
  // Every check acts on the minutes used alone, so the next one that can do anything is at a
  // minute's turn: the first with at most kWarningMinutes left (each one after it warns, the
  // last expires), or the one that makes kIdleMinutes without an answer.
  const long used = minutes_used_;
  long due = std::max(used + 1, static_cast<long>(time_allowed_) - kWarningMinutes);
  const long inactive = static_cast<long>(time_allowed_) - wait_start_left_ + kIdleMinutes;
  if (inactive > used) due = std::min(due, inactive);
  // Minute `due` turns at due * 60 s by the time of day, also while that is set back before
  // the call's start.
  const double until = static_cast<double>(due) * 60.0 - SecondsSince(start_time_, now);
  return std::max(0.0, until + kPastTheTurn);
}

std::int32_t TimeWatch::MinutesLeftAt(double now) const {
  if (!counted_) return minutes_left_;
  return time_allowed_ - UsedAt(now);
}

}  // namespace dankmire
