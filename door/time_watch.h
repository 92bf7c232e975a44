// The caller's time as a value: the minutes used and left, the warning of each last minute, the
// idle limit at a prompt and the expiry. It is told the time of day and answers what is due;
// the door shows the messages and ends the call. No clock and no I/O, so it is tested as a
// table, as the line editor is.
#pragma once

#include <cstdint>
#include <optional>

namespace dankmire {

// Seconds from start to now by the time of day, across midnight: a start more than twelve hours
// after now was yesterday's.
double SecondsSince(double start, double now);

class TimeWatch {
 public:
  // Each minute from this many left down is warned of as it begins.
  static constexpr int kWarningMinutes = 5;
  // The whole-minute count moving on this far while one prompt waits ends the call.
  static constexpr int kIdleMinutes = 5;
  // What the sysop's PgUp gives and PgDn takes.
  static constexpr int kSysopStepMinutes = 5;

  // What a check found, in the order the door acts on it: a warning first, then the end.
  struct Verdict {
    enum class End { kNone, kInactive, kExpired };
    std::optional<std::int32_t> warn;  // the minutes left to warn of
    End end = End::kNone;
    bool operator==(const Verdict&) const = default;
  };

  // No call yet: nothing allowed, nothing counted.
  TimeWatch() = default;
  // A call that started at start_time (whole seconds since midnight) with time_allowed minutes.
  TimeWatch(std::int32_t start_time, std::int16_t time_allowed);

  // Counts the minutes at now (the time of day) and says what is due.
  Verdict Check(double now);
  // A prompt begins waiting: its idle minutes count from the minutes left as last counted.
  void PromptBegins();
  // The sysop gives (or takes, below 0) minutes: counted at now, and not idle time.
  void AddMinutes(int minutes, double now);
  // Seconds from now until a check can next have something to do; 0 when one is due.
  double SecondsUntilDue(double now) const;
  // The minutes left at now, whether or not a check has counted since the last minute turned.
  std::int32_t MinutesLeftAt(double now) const;

  std::int32_t StartTime() const { return start_time_; }
  std::int16_t TimeAllowed() const { return time_allowed_; }
  std::int32_t MinutesUsed() const { return minutes_used_; }
  std::int32_t MinutesLeft() const { return minutes_left_; }
  std::int32_t WaitStartLeft() const { return wait_start_left_; }

 private:
  // Whole minutes since the start, never below 0.
  std::int32_t UsedAt(double now) const;
  void Count(double now);

  std::int32_t start_time_ = 0;
  std::int16_t time_allowed_ = 0;
  std::int32_t minutes_used_ = 0;
  std::int32_t minutes_left_ = 0;
  std::int32_t wait_start_left_ = 0;
  std::int32_t last_warn_left_ = 0;
  bool counted_ = false;  // the minutes have been counted at least once
};

}  // namespace dankmire
