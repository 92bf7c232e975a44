// Twenty thousand random keys from a caller, one at a time, each answered before the next, in
// every menu of the game; when a game ends a new call starts. The door must answer every key,
// end every game cleanly and keep its memory flat over a long game.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kKeys = 20000;
// Memory is compared from this key of a game on, once buffers and caches have settled.
constexpr int kSettledKey = 1000;
constexpr long kMostGrowthKb = 512;
constexpr int kRssEvery = 100;
// An answer that never comes this many times in a row is a door that stopped answering (the
// end of a game, DoorExit's wait, gives a few).
constexpr int kMostSilentInARow = 25;

// Legend: for each wait, the keys its menu takes (a few twice, for weight); the keys, rarely
// picked, that end the game there; how often (percent) a key comes from the general pool
// instead (never in the head shop, where all those keys end the game); and for a text field
// how often (percent) Enter finishes what has been typed.
struct KeyPlan {
  Place place;
  std::string_view keys;
  std::string_view rare;
  int stray_percent;
  int finish_percent;
};

constexpr KeyPlan kPlans[] = {
    {Place::kMainMenu, "GVSYWOHJDCGSOC\r", "Q", 10, 0},
    {Place::kPause, " \r", "", 30, 0},
    {Place::kName, "BudSmokey ", "", 20, 12},
    // Enter alone, a minus or a letter are refused without a smoke; real smokes (digits, from
    // the pool) stay rare, so the buzz takes long to win the game.
    {Place::kSmokeAmount, "\r\r0x-", "", 8, 95},
    {Place::kDealer, "LBQ\rB", "P", 10, 0},
    {Place::kDealerBuy, "1234567\r", "", 10, 0},
    {Place::kStore, "4CQ\r4", "", 10, 0},
    {Place::kHeadShop, "BLQ\rB", "", 0, 0},
    {Place::kBongList, "1234567N\r", "", 10, 0},
    {Place::kCondomShop, "VBL\rB", "", 10, 0},
    {Place::kCondomBuy, "123456\r", "", 10, 0},
    {Place::kOther, "SWQ\r", "", 10, 0},
    {Place::kWhorehouse, "FQ\rF", "", 10, 0},
    {Place::kSchool, "N\rN", "CM", 10, 0},
    {Place::kHospital, "CQ\r", "", 10, 0},
    {Place::kJump, "JQ\r", "", 10, 0},
    {Place::kUnknown, "\r ", "", 50, 0},
};
// Digits, Enter, BS, a blank, the menus' letters in both cases, DEL, a CP437 block and a few
// others. Q is left to the plans, so games last.
constexpr std::string_view kPool = "0123456789\r\b GVSYWOHJDCLBPFMN4gvsywohjdclbpfmn?!.-~\x7f\xb0";
constexpr int kRarePerTenThousand = 3;

// Waits every game can reach whatever job it draws.
constexpr Place kAlwaysReachable[] = {
    Place::kPause,     Place::kName,  Place::kMainMenu, Place::kSmokeAmount, Place::kDealer,
    Place::kDealerBuy, Place::kStore, Place::kHeadShop, Place::kBongList,    Place::kCondomShop,
    Place::kCondomBuy, Place::kOther, Place::kHospital, Place::kJump,
};

class KeyPicker {
 public:
  explicit KeyPicker(std::uint32_t seed) : random_(seed) {}

  // typed: what the caller has typed into the current text field.
  std::string Pick(Place place, const std::string& typed) {
    const KeyPlan& plan = *std::find_if(
        std::begin(kPlans), std::end(kPlans),
        [place](const KeyPlan& p) { return p.place == place || p.place == Place::kUnknown; });
    if (!typed.empty() && Percent() < plan.finish_percent) return "\r";
    if (!plan.rare.empty() && Uniform(10000) < kRarePerTenThousand) return One(plan.rare);
    if (Percent() < plan.stray_percent) return One(kPool);
    return One(plan.keys);
  }

 private:
  int Uniform(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  int Percent() { return Uniform(100); }
  std::string One(std::string_view keys) {
    return std::string(1, keys[static_cast<std::size_t>(Uniform(static_cast<int>(keys.size())))]);
  }
  std::mt19937 random_;
};

struct Game {
  int keys = 0;
  long settled_kb = -1;  // at kSettledKey
  long last_kb = -1;     // at the last sample
  int last_sample = 0;
};

TEST(LongSoakE2E, TwentyThousandRandomKeysThroughEveryMenu) {
  KeyPicker picker(20251223);
  std::map<Place, int> visits;
  std::vector<Game> games;
  std::unique_ptr<Call> call;
  Game game;
  std::string typed;
  int silent_in_a_row = 0;

  for (int sent = 0; sent < kKeys; ++sent) {
    if (!call) {
      call = std::make_unique<Call>();
      call->Start();
      ASSERT_TRUE(call->WaitReady(10s)) << "game " << games.size() + 1 << " did not start";
      game = Game{};
      typed.clear();
    }
    const Place place = call->Where();
    ++visits[place];
    const std::string key = picker.Pick(place, typed);
    const Answer answer = call->Key(key);
    ++game.keys;
    ASSERT_NE(answer, Answer::kTimedOut) << "key " << sent << " at the " << PlaceName(place);
    silent_in_a_row = answer == Answer::kSilent ? silent_in_a_row + 1 : 0;
    ASSERT_LT(silent_in_a_row, kMostSilentInARow)
        << "the door stopped answering at the " << PlaceName(place) << ", key " << sent;

    if (answer == Answer::kEnded) {
      // The game ended itself (quit, death, a win): cleanly, or the soak stops here.
      ASSERT_EQ(call->Wait(0ms), 0) << call->door().stderr_text();
      call->ExpectLeftNothingBehind();
      if (HasFatalFailure() || HasNonfatalFailure()) return;
      games.push_back(game);
      call.reset();
      continue;
    }
    if (answer == Answer::kEcho) {
      typed = key == "\b" ? typed.substr(0, typed.empty() ? 0 : typed.size() - 1) : typed + key;
    } else if (answer == Answer::kReady) {
      typed.clear();
    }
    if (game.keys == kSettledKey || game.keys - game.last_sample >= kRssEvery) {
      const long kb = StatusKb(call->door().pid(), "VmRSS:");
      if (kb > 0) {
        if (game.keys == kSettledKey) game.settled_kb = kb;
        game.last_kb = kb;
        game.last_sample = game.keys;
      }
    }
  }
  ASSERT_TRUE(call != nullptr);
  EXPECT_TRUE(call->Quit()) << StripAnsi(std::string(call->Screen()));
  call->ExpectLeftNothingBehind();
  games.push_back(game);

  for (const Place p : kAlwaysReachable) EXPECT_GT(visits[p], 0) << PlaceName(p);

  // Only a game that ran well past the settled key says anything about memory.
  const auto longest = std::max_element(
      games.begin(), games.end(), [](const Game& a, const Game& b) { return a.keys < b.keys; });
  std::printf("%zu games, the longest %d keys; memory from key %d to its last: %ld kB -> %ld kB\n",
              games.size(), longest->keys, kSettledKey, longest->settled_kb, longest->last_kb);
  ASSERT_GE(longest->keys, 2 * kSettledKey) << "no game lasted long enough to measure memory";
  // Under AddressSanitizer freed memory is held in quarantine on purpose (up to 256 MB), so the
  // resident size grows with every allocation however little is live; there the sanitizer's
  // leak check at each game's end stands in, and the bound holds for the normal build.
  if (Sanitized()) {
    std::printf("not bounded here: AddressSanitizer's quarantine keeps freed memory resident\n");
    return;
  }
  for (const Game& g : games) {
    if (g.keys < 2 * kSettledKey || g.settled_kb < 0) continue;
    EXPECT_LT(g.last_kb - g.settled_kb, kMostGrowthKb)
        << "a game of " << g.keys << " keys grew from " << g.settled_kb << " kB";
  }
}

}  // namespace
}  // namespace dankmire::e2e
