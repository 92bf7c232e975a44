// The door sleeps until the next thing that can happen: each wait at a prompt lasts until the
// time watch is due (or input comes), so a deadline decides when the door acts, to the moment.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "fakes.h"

namespace dankmire::testing {
namespace {

class DoorDeadlineTest : public ::testing::Test {
 protected:
  // A caller with `minutes`, `into` seconds into the call when the prompt comes.
  void Start(int minutes, double into) {
    env.StartRemote(minutes);
    env.clock.Advance(into);
    env.door.DoorCheckTime();
    began = env.clock.monotonic;
    // Every message of the time watch stands two seconds: its first sleep is when it came.
    env.waiter.on_sleep = [this] {
      if (!first_message) {
        first_message = Since(began);
        waits_before_message = env.waiter.waits;
      }
    };
  }
  bool ReadLine() {
    return env.Run([&] { env.door.DoorReadLine(AutoEnter::kOn, 1, MaskInput::kOff); });
  }
  double Since(std::chrono::nanoseconds from) const {
    return std::chrono::duration<double>(env.clock.monotonic - from).count();
  }
  bool Sent(const std::string& text) const {
    return env.line.sent().find(text) != std::string::npos;
  }

  FakeDoorEnv env;
  std::chrono::nanoseconds began{};
  std::optional<double> first_message;
  int waits_before_message = -1;
};

TEST_F(DoorDeadlineTest, AWarningDueIn37SecondsComesAt37) {
  Start(6, 23.0);  // the fifth minute from the end begins 37 s from now
  env.CallerTypes("k", 100.0);
  EXPECT_FALSE(ReadLine());
  EXPECT_TRUE(Sent("You only have 5 minutes remaining..."));
  ASSERT_TRUE(first_message);
  EXPECT_GE(*first_message, 37.0);
  EXPECT_LT(*first_message, 37.5);
  EXPECT_EQ(waits_before_message, 1);  // one sleep to it, not one a second
  EXPECT_EQ(env.door.InputLine(), "k");
}

TEST_F(DoorDeadlineTest, EachLastMinuteIsWarnedAtItsTurnThenTheTimeExpires) {
  Start(3, 10.0);
  EXPECT_TRUE(ReadLine());
  EXPECT_TRUE(Sent("You only have 1 minutes remaining..."));
  EXPECT_TRUE(Sent("Your time has expired..."));
  // Three turns of the minute from 10 s in, and the two-second messages on the way.
  EXPECT_GE(Since(began), 170.0);
  EXPECT_LT(Since(began), 180.0);
  EXPECT_LE(env.waiter.waits, 4);
}

TEST_F(DoorDeadlineTest, InactivityEndsTheCallOnTimeAfterOneLongSleep) {
  for (const double into : {0.0, 20.0, 59.5}) {
    SCOPED_TRACE(into);
    FakeDoorEnv e;
    e.StartRemote(60);
    e.clock.Advance(into);
    e.door.DoorCheckTime();
    const auto start = e.clock.monotonic;
    EXPECT_TRUE(e.Run([&] { e.door.DoorReadLine(AutoEnter::kOn, 1, MaskInput::kOff); }));
    EXPECT_NE(e.line.sent().find("You have been inactive for too long."), std::string::npos);
    // The fifth turn of the minute since the prompt came, then the message's two seconds and
    // the two of the exit.
    const double waited = std::chrono::duration<double>(e.clock.monotonic - start).count();
    EXPECT_NEAR(waited, 300.0 - into + 4.0, 0.1);
    EXPECT_EQ(e.waiter.waits, 1);
  }
}

TEST_F(DoorDeadlineTest, TimeOfDaySetOnAnHourWakesToTheNewDeadline) {
  Start(90, 0.0);
  env.waiter.Then([this] { env.clock.now += 3600.0; }, 10.0);
  EXPECT_TRUE(ReadLine());
  // An hour and ten seconds gone by the time of day: 30 minutes left, no warning yet, and the
  // five idle minutes passed over. The first warning is at 85 minutes used.
  ASSERT_TRUE(first_message);
  EXPECT_NEAR(*first_message, 85 * 60.0 - 3600.0, 0.1);
  EXPECT_TRUE(Sent("You only have 5 minutes remaining..."));
  EXPECT_TRUE(Sent("Your time has expired..."));
  EXPECT_FALSE(Sent("inactive"));
}

TEST_F(DoorDeadlineTest, TimeOfDaySetBackAnHourWakesToTheNewDeadline) {
  Start(60, 600.0);  // 50 minutes left at the prompt
  env.waiter.Then([this] { env.clock.now -= 3600.0; }, 10.0);
  EXPECT_TRUE(ReadLine());
  // Set back before the call began: no minutes used until the time of day is past its start
  // again, and the idle limit is 15 minutes used by then (50 left at the prompt, 5 more).
  ASSERT_TRUE(first_message);
  EXPECT_NEAR(*first_message, 10.0 + (3600.0 - 610.0) + 15 * 60.0, 0.1);
  EXPECT_TRUE(Sent("You have been inactive for too long."));
  EXPECT_FALSE(Sent("You only have"));
  EXPECT_LE(env.waiter.waits, 2);
}

TEST_F(DoorDeadlineTest, AKeyIsTakenAtOnceDuringALongSleep) {
  Start(60, 0.0);
  env.CallerTypes("k", 0.05);
  EXPECT_FALSE(ReadLine());
  EXPECT_LT(Since(began), 0.1);
  EXPECT_EQ(env.door.InputLine(), "k");
}

TEST_F(DoorDeadlineTest, DoorWaitIsOneSleep) {
  env.StartRemote(60);
  env.door.DoorWait(3);
  EXPECT_NEAR(env.waiter.slept, 3.0, 1e-6);
  EXPECT_EQ(env.waiter.waits, 0);
}

}  // namespace
}  // namespace dankmire::testing
