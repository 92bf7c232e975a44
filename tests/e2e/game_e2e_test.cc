// Whole games played on the real program over ptys: the start to the main menu, every kind of
// ending, a long game in constant memory and the doctor add-on run for real. The game's draws
// are seeded from the clock, so each test reads what the screen says and plays on from there,
// starting a new game when the draw does not allow what it needs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game/work_table.h"
#include "pty_harness.h"
#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Generous: a screen takes milliseconds, but a loaded machine or a sanitizer build is slower.
constexpr auto kScreenWait = 5s;
// DoorExit gives the caller two seconds before the line closes.
constexpr auto kExitWait = 6s;

std::optional<int> PayOf(const std::string& title) {
  for (const Job& job : kJobs) {
    if (title == job.title) return job.pay;
  }
  return std::nullopt;
}

// The bytes that finish a prompt: its text, the field drawn in white on blue, and the cursor
// put back at the field's start. The door reads the answer right after them.
std::string FieldReady(const std::string& prompt, int width) {
  const std::string at = "\x1b[22;" + std::to_string(35 + prompt.size() + 1) + "H";
  return prompt + "\x1b[0m\x1b[1;37m\x1b[44m" + at +
         std::string(static_cast<std::size_t>(width), ' ') + at;
}

const std::string kMenu = FieldReady("Choose A Option:", 1);
const std::string kName = FieldReady("What is your name?:", 15);
const std::string kSmoke = FieldReady("How Much Weed Do You Wanna Smoke?:", 3);
const std::string kOther = FieldReady("Where do you wanna go?:", 1);
const std::string kCondoms = FieldReady("Make a Selection?:", 1);
const std::string kBongs = FieldReady("What do you want:", 1);
const std::string kBuyWeed = FieldReady("Yo Foo What Do You Want?:", 1);
// The end of "Press [Any Key] To Continue".
const std::string kPause = "To Continue\x1b[0m ";

// A caller on the door's standard input and output, as Linux BBS software connects a door, on
// node 1 of the game directory; the sysop's console is headless. Reads move a mark forward,
// so each wait looks only at what came after the last thing waited for.
class Caller {
 public:
  explicit Caller(const GameDir& dir, std::map<std::string, std::string> env = {}) {
    Launch launch;
    launch.cwd = dir.path();
    launch.env = std::move(env);
    launch.console = false;
    call_.Start(launch);
  }

  // The index of whichever text comes first after the mark, the mark moved past it; -1 when
  // none came in time.
  int AwaitAny(const std::vector<std::string>& texts,
               std::chrono::milliseconds timeout = kScreenWait) {
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
      Read();
      const std::string& out = received_;
      std::size_t best = std::string::npos;
      int found = -1;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t at = out.find(texts[i], mark_);
        if (at < best) {
          best = at;
          found = static_cast<int>(i);
        }
      }
      if (found >= 0) {
        mark_ = best + texts[static_cast<std::size_t>(found)].size();
        return found;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return -1;
      pollfd p{line_.master(), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    }
  }
  bool Await(const std::string& text, std::chrono::milliseconds timeout = kScreenWait) {
    return AwaitAny({text}, timeout) == 0;
  }

  void Send(const std::string& bytes) { line_.Send(bytes); }
  // Waits for `ready`, then types `key`.
  bool Answer(const std::string& ready, const std::string& key) {
    if (!Await(ready)) return false;
    Send(key);
    return true;
  }

  std::size_t mark() const { return mark_; }
  // What the caller got from `from` up to the mark.
  std::string Since(std::size_t from) const {
    return received_.substr(from, mark_ > from ? mark_ - from : 0);
  }
  // Drops what has been read, so a long game keeps the test's own memory flat.
  void Forget() {
    received_.erase(0, mark_);
    mark_ = 0;
  }

  // The caller hangs up; the door ends as it does for a lost carrier, without the two seconds.
  void HangUp() { door().Signal(SIGHUP); }
  std::optional<int> Wait(std::chrono::milliseconds timeout = kExitWait) {
    return door().Wait(timeout);
  }
  DoorProcess& door() { return call_.door(); }

 private:
  void Read() {
    line_.Drain();
    received_ += line_.output();
    line_.ClearOutput();
  }

  Call call_{Line::kStdio, GameFiles::kAsShipped};
  Pty& line_ = call_.line();
  std::string received_;
  std::size_t mark_ = 0;
};

// From the start through the three intro screens and the name prompt to the first main menu.
bool ThroughStart(Caller& c, const std::string& name) {
  for (int screen = 0; screen < 3; ++screen) {
    if (!c.Answer(kPause, " ")) return false;
  }
  if (!c.Await(kName)) return false;
  if (!name.empty()) {
    c.Send(name);
    // Enter goes on its own, once the name is in: a chunk "name\r" would all be text.
    if (!c.Await(name)) return false;
  }
  c.Send("\r");
  return c.Await(kMenu);
}

// The values of the stats screen by row and column, as the caller got them: each is the text
// after its cursor move up to the next sequence.
using Stats = std::map<std::pair<int, int>, std::string>;

// Y at the main menu, the values read, and back at the main menu.
std::optional<Stats> ReadStats(Caller& c) {
  static constexpr std::pair<int, int> kPlaces[] = {
      {8, 6},  {9, 6},   {10, 7},  {11, 13}, {12, 7},  {13, 5},  {14, 9},  {15, 9}, {8, 27},
      {9, 31}, {10, 34}, {11, 26}, {12, 25}, {13, 24}, {14, 43}, {15, 39}, {16, 32}};
  const std::size_t from = c.mark();
  c.Send("Y");
  if (!c.Await(kPause)) return std::nullopt;
  const std::string screen = c.Since(from);
  Stats stats;
  for (const auto& [row, col] : kPlaces) {
    const std::string at = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    const std::size_t p = screen.find(at);
    if (p == std::string::npos) return std::nullopt;
    const std::size_t start = p + at.size();
    stats[{row, col}] = screen.substr(start, screen.find('\x1b', start) - start);
  }
  c.Send(" ");
  if (!c.Await(kMenu)) return std::nullopt;
  return stats;
}

std::string JobOf(const Stats& s) { return s.at({13, 24}); }

// Plain text of what the caller got since `from`, to look for words of the screens.
std::string TextSince(const Caller& c, std::size_t from) { return StripAnsi(c.Since(from)); }

// The end of what the caller got, to say where a game went wrong.
std::string Tail(const Caller& c) {
  const std::string text = StripAnsi(c.Since(0));
  return text.substr(text.size() > 600 ? text.size() - 600 : 0);
}

// Answers an ending's last pause and expects the program to end with status 0.
void ExpectEndsAfterThePause(Caller& c) {
  c.Send(" ");
  EXPECT_EQ(c.Wait(), 0);
}

TEST(GameE2E, LocalStartThroughTheIntroToTheStatsAndQuit) {
  Call call(Line::kNone, GameFiles::kAsShipped);
  Launch local_game;
  local_game.args.clear();
  call.Start(local_game);
  Pty& local = call.console();
  DoorProcess& door = call.door();
  // The sysop's terminal gets the screen drawn in UTF-8 with only the cells that changed, so
  // look for the plain words of each screen in what came since the last key.
  std::size_t from = 0;
  auto shown = [&](const std::string& text) {
    const auto deadline = SteadyClock::now() + kScreenWait;
    for (;;) {
      if (StripAnsi(local.output().substr(from)).find(text) != std::string::npos) return true;
      if (SteadyClock::now() >= deadline) return false;
      pollfd p{local.master(), POLLIN, 0};
      poll(&p, 1, 100);
      local.Drain();
    }
  };
  auto press = [&](const std::string& key) {
    local.Drain();
    from = local.output().size();
    local.Send(key);
  };
  // The pause prompt stays in the same cells from one screen to the next, so it is drawn once;
  // each screen's own words come with the frame in which the door waits for its key.
  const char* const screens[] = {"A Door Game About Getting Really", "Proudly Presents",
                                 "Read This Before You Do Something Stupid"};
  for (const char* words : screens) {
    ASSERT_TRUE(shown(words)) << words;
    press(" ");
  }
  ASSERT_TRUE(shown("What is your name?:"));
  // Local keys come one at a time, so the name and its Enter may go together.
  press("MaryJ\r");
  ASSERT_TRUE(shown("Choose A Option:"));
  press("y");
  ASSERT_TRUE(shown("How Baked Are You"));
  ASSERT_TRUE(shown("MaryJ"));
  ASSERT_TRUE(shown("To Continue"));
  const std::string stats = StripAnsi(local.output().substr(from));
  int jobs_shown = 0;
  for (const Job& job : kJobs) jobs_shown += stats.find(job.title) != std::string::npos;
  EXPECT_EQ(jobs_shown, 1) << stats;
  press(" ");
  ASSERT_TRUE(shown("Choose A Option:"));
  press("Q");
  ASSERT_TRUE(shown("Peace Out"));
  ASSERT_TRUE(shown("To Continue"));
  press(" ");
  EXPECT_EQ(door.Wait(kExitWait), 0);
  EXPECT_TRUE(IsCooked(local.slave()));
}

TEST(GameE2E, QuitFromTheMainMenu) {
  GameDir dir;
  Caller c(dir);
  ASSERT_TRUE(ThroughStart(c, "Quitter"));
  const std::size_t from = c.mark();
  c.Send("q");
  ASSERT_TRUE(c.Await(kPause));
  EXPECT_NE(TextSince(c, from).find("Peace Out, Burnout"), std::string::npos);
  ExpectEndsAfterThePause(c);
}

TEST(GameE2E, HeadShopQuitsOnAnUnlistedKey) {
  GameDir dir;
  Caller c(dir);
  ASSERT_TRUE(ThroughStart(c, "Shopper"));
  c.Send("S");
  ASSERT_TRUE(c.Answer(kMenu, "4"));
  const std::size_t from = c.mark();
  ASSERT_TRUE(c.Answer(kMenu, "X"));
  ASSERT_TRUE(c.Await(kPause));
  EXPECT_NE(TextSince(c, from).find("Peace Out, Burnout"), std::string::npos);
  ExpectEndsAfterThePause(c);
}

enum class Play { kEnded, kNotThisGame, kBroken };

// At the main menu: the 3 liter bong and the accessory from the head shop, which add 6 to the
// buzz of every smoke and leave $10 for weed.
bool BuyTheBuzzBonus(Caller& c) {
  c.Send("S");
  return c.Answer(kMenu, "4") && c.Answer(kMenu, "B") && c.Answer(kBongs, "5") &&
         c.Answer(kMenu, "B") && c.Answer(kBongs, "7") && c.Answer(kMenu, "Q") && c.Await(kMenu);
}

// At the main menu with Weed exactly 0: the dealer's cheapest bag, if the money is there.
bool BuyADime(Caller& c) {
  c.Send("V");
  return c.Answer(kMenu, "B") && c.Answer(kBuyWeed, "1") && c.Answer(kMenu, "Q") && c.Await(kMenu);
}

// Smokes from the main menu until the buzz wins. "999" smokes more than there is, so Weed goes
// below 0 and stays there (a negative Weed still smokes) until an outcome sets it to exactly 0;
// then the dealer's cheapest bag is bought, and without the money for it this game is given up.
Play SmokeToWin(Caller& c) {
  if (!BuyTheBuzzBonus(c)) return Play::kBroken;
  bool just_bought = false;
  for (int smoke = 0; smoke < 100; ++smoke) {
    c.Send("G");
    const int asked = c.AwaitAny({kSmoke, kPause});
    if (asked < 0) return Play::kBroken;
    if (asked == 1) {  // "nowd.ans": no weed at all
      if (just_bought) return Play::kNotThisGame;
      c.Send(" ");
      if (!c.Await(kMenu) || !BuyADime(c)) return Play::kBroken;
      just_bought = true;
      continue;
    }
    just_bought = false;
    c.Send("999");
    if (!c.Await(kPause)) return Play::kBroken;
    const std::size_t from = c.mark();
    c.Send(" ");
    const int next = c.AwaitAny({kMenu, kPause});
    if (next < 0) return Play::kBroken;
    if (next == 1) {
      // A pause straight after the menu screen is an ending, and only the buzz can end it here.
      EXPECT_NE(TextSince(c, from).find("Your buzz hit 100%!"), std::string::npos);
      return Play::kEnded;
    }
  }
  return Play::kNotThisGame;
}

// Plays new games until `play` reaches its ending (at most `games` of them); true when one did.
// A game whose draws do not allow it is hung up and must still end with 0.
bool PlayUntilEnded(const std::string& name, int games, Play (*play)(Caller&)) {
  GameDir dir;
  for (int game = 0; game < games; ++game) {
    Caller c(dir);
    if (!ThroughStart(c, name)) {
      ADD_FAILURE() << "the game did not start";
      return false;
    }
    const Play result = play(c);
    if (result == Play::kBroken) {
      ADD_FAILURE() << Tail(c);
      return false;
    }
    if (result == Play::kEnded) {
      ExpectEndsAfterThePause(c);
      return true;
    }
    c.HangUp();
    EXPECT_EQ(c.Wait(), 0);
  }
  return false;
}

TEST(GameE2E, SmokingToABuzzOfOneHundredWins) {
  EXPECT_TRUE(PlayUntilEnded("Stoner", 8, SmokeToWin)) << "no game reached a buzz of 100";
}

// Every draw reseeds from the clock, whose ticks come 18.2 times a second, and a try takes
// far less than a tick: without waiting for the next tick, the next try would draw the same.
void AwaitNextClockTick() { std::this_thread::sleep_for(60ms); }

// Pinches from the dealer's stash until he shoots; one in four draws does.
Play PinchUntilShot(Caller& c) {
  for (int pinch = 0; pinch < 40; ++pinch) {
    if (pinch > 0) AwaitNextClockTick();
    c.Send("V");
    if (!c.Answer(kMenu, "P")) return Play::kBroken;
    const std::size_t from = c.mark();
    if (!c.Await(kPause)) return Play::kBroken;
    if (TextSince(c, from).find("pulls out his gun and shoots you.") != std::string::npos) {
      const std::size_t dead_from = c.mark();
      c.Send(" ");
      if (!c.Await(kPause)) return Play::kBroken;
      EXPECT_NE(TextSince(c, dead_from).find("R . I . P ."), std::string::npos);
      return Play::kEnded;
    }
    c.Send(" ");
    if (!c.Await(kMenu)) return Play::kBroken;
  }
  return Play::kNotThisGame;
}

TEST(GameE2E, PinchingFromTheDealerUntilHeShoots) {
  EXPECT_TRUE(PlayUntilEnded("Pincher", 3, PinchUntilShot)) << "the dealer never shot";
}

// Confiscating at the school until the student shoots; one in four draws does.
Play ConfiscateUntilShot(Caller& c) {
  c.Send("O");
  if (!c.Answer(kOther, "S")) return Play::kBroken;
  for (int visit = 0; visit < 40; ++visit) {
    if (!c.Await(kMenu)) return Play::kBroken;
    if (visit > 0) AwaitNextClockTick();
    c.Send("C");
    const std::size_t from = c.mark();
    if (!c.Await(kPause)) return Play::kBroken;
    if (TextSince(c, from).find("You are dead.") != std::string::npos) return Play::kEnded;
    c.Send(" ");
  }
  return Play::kNotThisGame;
}

TEST(GameE2E, TeacherShotAtTheSchool) {
  GameDir dir;
  const auto give_up = SteadyClock::now() + 15s;
  int starts = 0;
  while (SteadyClock::now() < give_up) {
    ++starts;
    Caller c(dir);
    ASSERT_TRUE(ThroughStart(c, "Teach"));
    const std::optional<Stats> stats = ReadStats(c);
    ASSERT_TRUE(stats.has_value());
    if (JobOf(*stats) != "Teacher") {
      c.HangUp();
      EXPECT_EQ(c.Wait(), 0);
      continue;
    }
    const Play play = ConfiscateUntilShot(c);
    ASSERT_EQ(play, Play::kEnded) << Tail(c);
    ExpectEndsAfterThePause(c);
    return;
  }
  GTEST_SKIP() << "no game of " << starts << " started in 15 s drew the job Teacher (1 in 24)";
}

// Ten actions that each come back to the main menu and change nothing that could end the game.
// Legend: the menu key, then the steps that lead back to the menu, each waiting for its text
// before it types its key.
struct Step {
  const std::string& ready;
  std::string key;
};
struct RoundTrip {
  std::string key;
  std::vector<Step> then;
};
const std::string kEcho0 = "0";
const std::vector<RoundTrip> kRoundTrips = {
    {"Y", {{kPause, " "}}},                              // stats
    {"H", {{kMenu, "Q"}}},                               // hospital
    {"J", {{kMenu, "Q"}}},                               // jump
    {"S", {{kMenu, "Q"}}},                               // store
    {"V", {{kMenu, "L"}, {kPause, " "}, {kMenu, "Q"}}},  // the dealer's products
    {"G", {{kSmoke, "0"}, {kEcho0, "\r"}}},              // smoking nothing
    {"\r", {}},                                          // the menu drawn again
    {"O", {{kOther, "Q"}}},                              // other places
    {"C", {{kCondoms, "L"}}},                            // condom shop
    {"D", {{kPause, " "}}},                              // no doctor installed
};

// Actions from..to-1, from the main menu back to it.
bool RunActions(Caller& c, int from, int to) {
  for (int action = from; action < to; ++action) {
    const RoundTrip& trip = kRoundTrips[static_cast<std::size_t>(action) % kRoundTrips.size()];
    c.Send(trip.key);
    for (const Step& step : trip.then) {
      if (!c.Answer(step.ready, step.key)) {
        ADD_FAILURE() << "action " << action << " stalled before " << step.key;
        return false;
      }
    }
    if (!c.Await(kMenu)) {
      ADD_FAILURE() << "action " << action << " did not come back to the main menu";
      return false;
    }
    c.Forget();
  }
  return true;
}

TEST(GameE2E, TwoThousandActionsInConstantMemory) {
  GameDir dir;
  // Under AddressSanitizer freed memory is held back to catch late uses; with no quarantine
  // the allocator reuses it as the plain build does, so growth means the game's own.
  std::string asan = "quarantine_size_mb=0";
  if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
  Caller c(dir, {{"ASAN_OPTIONS", asan}});
  ASSERT_TRUE(ThroughStart(c, "Marathon"));
  ASSERT_TRUE(RunActions(c, 0, 200));
  const long early = StatusKb(c.door().pid(), "VmRSS:");
  ASSERT_TRUE(RunActions(c, 200, 2000));
  const long late = StatusKb(c.door().pid(), "VmRSS:");
  ASSERT_GT(early, 0);
  EXPECT_LT(late - early, 256) << "VmRSS " << early << " KB after 200 actions, " << late
                               << " KB after 2000";
  c.HangUp();
  EXPECT_EQ(c.Wait(), 0);
}

// The add-on stands in for the real one: it keeps a copy of the player file and leaves a mark
// that it ran.
const char kDoctorScript[] =
    "#!/bin/sh\n"
    "touch \"$PWD/ran\"\n"
    "cp \"$PWD/Yourmom\" \"$PWD/handed-over\"\n";

void InstallDoctor(const GameDir& dir) {
  dir.Write("doctor.exe", kDoctorScript);
  std::filesystem::permissions(dir.path() / "doctor.exe", std::filesystem::perms::owner_all);
}

// The game directory's files, less the log that every call adds to and run/, where the door's
// socket for dankmire-watch is for the call's life.
std::set<std::string> Listing(const GameDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    const std::string name = e.path().lexically_relative(dir.path()).string();
    if (name != "run" && !name.starts_with("run/")) names.insert(name);
  }
  names.erase("DANKMIRE.LOG");
  return names;
}

TEST(GameE2E, DoctorGetsThePlayerFileAndTheGameGoesOn) {
  GameDir dir;
  InstallDoctor(dir);
  Caller c(dir);
  ASSERT_TRUE(ThroughStart(c, "Yourmom"));
  const std::size_t from = c.mark();
  c.Send("D");
  // The add-on has run and ended by the time the main menu asks again; nothing in between.
  ASSERT_TRUE(c.Await(kMenu));
  EXPECT_EQ(TextSince(c, from).find("Please install"), std::string::npos);
  EXPECT_EQ(c.Since(from).find(kPause), std::string::npos);
  const std::optional<Stats> stats = ReadStats(c);
  ASSERT_TRUE(stats.has_value());
  const std::string job = JobOf(*stats);
  const std::optional<int> pay = PayOf(job);
  ASSERT_TRUE(pay.has_value()) << "job " << job;
  const std::string record = "\"Yourmom\",0,10,20,0,0,0,0,\"Nothing Yet\",0,0,100,10,\"" + job +
                             "\"," + std::to_string(*pay) + "\r\n";
  EXPECT_EQ(dir.Read("handed-over"), record);
  EXPECT_EQ(dir.Read("Yourmom"), record);
  EXPECT_TRUE(dir.Read("ran").has_value());
  // The state is the game's own: the stats are as they were at the start.
  EXPECT_EQ(stats->at({8, 6}), "Yourmom");
  EXPECT_EQ(stats->at({9, 6}), " 10");
  EXPECT_EQ(stats->at({10, 7}), " 20");
  c.HangUp();
  EXPECT_EQ(c.Wait(), 0);
}

TEST(GameE2E, DoctorIsNotRunForANameThatIsNoPlainFileName) {
  GameDir dir;
  InstallDoctor(dir);
  const std::set<std::string> before = Listing(dir);
  for (const std::string name : {"a/b", "..", ".", "c:x", "a\\b", ""}) {
    SCOPED_TRACE("name \"" + name + "\"");
    Caller c(dir);
    ASSERT_TRUE(ThroughStart(c, name));
    const std::size_t from = c.mark();
    c.Send("D");
    ASSERT_TRUE(c.Await(kMenu));
    EXPECT_EQ(c.Since(from).find(kPause), std::string::npos) << "back without a message";
    EXPECT_EQ(Listing(dir), before) << "nothing written and nothing run";
    c.HangUp();
    EXPECT_EQ(c.Wait(), 0);
  }
}

}  // namespace
}  // namespace dankmire::e2e
