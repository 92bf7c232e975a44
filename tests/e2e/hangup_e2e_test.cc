// The caller goes away at every kind of wait the game has, and the BBS signals the door: the
// door must let the node go at once, whatever it was doing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The door ends within a second; the margin is for a loaded machine.
constexpr auto kHangupLimit = 1500ms;
// SIGTERM ends the call as the sysop's F8 does, with its two seconds for the caller to read.
constexpr auto kTerminateLimit = 4500ms;

enum class Wait { kNamePrompt, kMenu, kBackedUpOutput };

// Legend: how the door is made to wait (at the name prompt, at a menu reached from the main
// menu by `keys`, or blocked sending with the caller no longer reading), and the wait the
// caller's screen must show.
struct WaitPoint {
  const char* name;
  Wait wait;
  std::vector<std::string> keys;
  Place place;
};

const WaitPoint kWaitPoints[] = {
    {"name prompt", Wait::kNamePrompt, {}, Place::kName},
    {"main menu", Wait::kMenu, {}, Place::kMainMenu},
    {"dealer", Wait::kMenu, {"V"}, Place::kDealer},
    {"store", Wait::kMenu, {"S"}, Place::kStore},
    {"head shop", Wait::kMenu, {"S", "4"}, Place::kHeadShop},
    {"bong list", Wait::kMenu, {"S", "4", "B"}, Place::kBongList},
    {"condom shop", Wait::kMenu, {"C"}, Place::kCondomShop},
    {"other places", Wait::kMenu, {"O"}, Place::kOther},
    {"hospital", Wait::kMenu, {"H"}, Place::kHospital},
    {"jump", Wait::kMenu, {"J"}, Place::kJump},
    {"smoking amount", Wait::kMenu, {"G"}, Place::kSmokeAmount},
    {"stats pause", Wait::kMenu, {"Y"}, Place::kPause},
    {"screen being sent", Wait::kBackedUpOutput, {}, Place::kMainMenu},
};

// Brings the door to the wait point; false (with a failure) when the game went elsewhere.
bool Reach(Call& call, const WaitPoint& point) {
  if (point.wait == Wait::kNamePrompt) {
    if (!call.ToNamePrompt()) return false;
  } else {
    if (!call.PlayIntro()) return false;
    for (const std::string& key : point.keys) {
      if (!call.Choose(key)) return false;
    }
  }
  EXPECT_EQ(call.Where(), point.place) << "the door waits at the " << PlaceName(call.Where());
  if (point.wait == Wait::kBackedUpOutput) call.BackUpLine();
  return call.Where() == point.place;
}

enum class Gone { kLineClosed, kHangupSignal, kTerminateSignal };

struct Departure {
  const char* name;
  Gone gone;
  std::chrono::milliseconds limit;
};

void Depart(Call& call, Gone gone) {
  switch (gone) {
    case Gone::kLineClosed:
      call.line().CloseMaster();
      break;
    case Gone::kHangupSignal:
      call.door().Signal(SIGHUP);
      break;
    case Gone::kTerminateSignal:
      call.door().Signal(SIGTERM);
      break;
  }
}

void ExpectEndsAfter(const WaitPoint& point, const Departure& how, Line line) {
  SCOPED_TRACE(std::string(point.name) + ", " + how.name);
  Call call(line);
  call.Start();
  ASSERT_TRUE(Reach(call, point)) << StripAnsi(std::string(call.Screen()));
  const bool backed_up = point.wait == Wait::kBackedUpOutput;
  const auto start = Steady::now();
  Depart(call, how.gone);
  EXPECT_EQ(call.Wait(10s, !backed_up), 0);
  EXPECT_LT(Steady::now() - start, how.limit);
  call.ExpectLeftNothingBehind();
}

TEST(HangupE2E, CallerClosingTheLineEndsTheCallAtEveryWait) {
  const Departure closed{"line closed", Gone::kLineClosed, kHangupLimit};
  for (const WaitPoint& point : kWaitPoints) ExpectEndsAfter(point, closed, Line::kDevice);
}

TEST(HangupE2E, StdioCallerClosingTheLineEndsTheCall) {
  // The kernel's own SIGHUP to the session comes with the hang-up here.
  const Departure closed{"line closed", Gone::kLineClosed, kHangupLimit};
  for (const std::size_t i : {0, 1, 11, 12}) ExpectEndsAfter(kWaitPoints[i], closed, Line::kStdio);
}

TEST(HangupE2E, HangupAndTerminateSignalsEndTheCall) {
  const Departure kinds[] = {{"SIGHUP", Gone::kHangupSignal, kHangupLimit},
                             {"SIGTERM", Gone::kTerminateSignal, kTerminateLimit}};
  for (const Departure& how : kinds) {
    for (const std::size_t i : {0, 1, 10, 11, 12}) {
      ExpectEndsAfter(kWaitPoints[i], how, Line::kStdio);
    }
  }
}

TEST(HangupE2E, TerminateEndsTheCallAsTheSysopsF8Does) {
  Call call(Line::kStdio);
  call.Start();
  ASSERT_TRUE(call.PlayIntro());
  const std::size_t from = call.line().output().size();
  call.door().Signal(SIGTERM);
  EXPECT_EQ(call.Wait(10s), 0);
  // DoorExit's two cursor moves reach the caller, who is still there.
  EXPECT_EQ(call.line().output().substr(from), "\x1b[13;1H\x1b[1;1H");
  call.ExpectLeftNothingBehind();
}

// What BBS software does when a caller drops: SIGHUP, then SIGTERM and SIGKILL five seconds
// apart for a door that is still there.
TEST(HangupE2E, BbsSignalSequenceEndsAtTheFirstSignal) {
  for (const std::size_t i : {1, 12}) {
    SCOPED_TRACE(kWaitPoints[i].name);
    Call call(Line::kStdio);
    call.Start();
    ASSERT_TRUE(Reach(call, kWaitPoints[i]));
    const bool read_line = kWaitPoints[i].wait != Wait::kBackedUpOutput;
    const auto start = Steady::now();
    std::optional<int> status;
    for (const int signo : {SIGHUP, SIGTERM, SIGKILL}) {
      call.door().Signal(signo);
      status = call.Wait(5s, read_line);
      if (status) break;
    }
    EXPECT_EQ(status, 0);
    EXPECT_LT(Steady::now() - start, kHangupLimit);
    call.ExpectLeftNothingBehind();
  }
}

}  // namespace
}  // namespace dankmire::e2e
