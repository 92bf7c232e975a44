/*
 * Runs the door as a child process on pseudo-terminals and works out what it waits for purely from
 * the bytes it sends. Start must come first: it records the terminal settings, loads the screen
 * signatures and creates the process the other calls use. Key notes the output length, sends, and
 * lets Await classify whatever arrives after that point. EndsReady decides whether the door waits,
 * Where decides at which prompt, and ToNamePrompt, PlayIntro, ToMainMenu and Quit chain these into
 * whole journeys. Waiting goes through Idle and Pump, which keep draining the console so that a
 * full terminal does not stall the door.
 */
#include "tests/e2e/call_driver.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr std::string_view kClear = "\x1b[2J";
constexpr std::string_view kPauseTailAnsi = "To Continue\x1b[0m ";
constexpr std::string_view kPauseTailPlain = "Press [Any Key] To Continue";
// Start of a cursor move to row 22. EndsReady takes such a move as an input field when only a
// column number and H follow.
constexpr std::string_view kFieldStart = "\x1b[22;";

// An answer that sends nothing for this long is taken as ignored.
constexpr auto kSilence = 300ms;
// An echo is one write; once output stops this long without a new screen, it is all there.
constexpr auto kEchoQuiet = 40ms;
// Long enough for the door to send a 10 MB screen.
constexpr auto kAnswerLimit = 30s;

// Legend: the last prompt text on the caller's screen names the wait; "Choose A Option:"
// serves several menus, told apart by their screens.
struct Prompt {
  std::string_view text;
  Place place;
};
// Where picks the entry found furthest down the screen, so the order here matters only for a tie.
// An entry with kUnknown means the text alone does not settle the place and the signatures must.
constexpr Prompt kPrompts[] = {
    {"To Continue", Place::kPause},
    {"What is your name?:", Place::kName},
    {"How Much Weed Do You Wanna Smoke?:", Place::kSmokeAmount},
    {"Yo Foo What Do You Want?:", Place::kDealerBuy},
    {"What do you want:", Place::kBongList},
    {"Make a Selection?:", Place::kCondomShop},
    {"Make Your Selection:", Place::kCondomBuy},
    {"Where do you wanna go?:", Place::kOther},
    {"Choose A Option:", Place::kUnknown},
};

struct MenuScreen {
  const char* file;
  Place place;
};
// Start reads the first line of each file from the game directory, so a changed screen file
// changes its signature too.
constexpr MenuScreen kMenuScreens[] = {
    {"dmmain.ans", Place::kMainMenu},   {"dealer.ans", Place::kDealer},
    {"store.ans", Place::kStore},       {"420drug.ans", Place::kHeadShop},
    {"hospital.ans", Place::kHospital}, {"jump.ans", Place::kJump},
};
// A screen line shorter than this could turn up anywhere; it identifies nothing.
constexpr std::size_t kShortestSignature = 16;

// The key that leaves each wait towards the main menu without ending the game.
struct WayOut {
  Place place;
  std::string_view key;
};
// ToMainMenu looks places up here. kMainMenu is the one place without an entry and falls back to
// Enter.
constexpr WayOut kWaysOut[] = {
    {Place::kPause, " "},     {Place::kName, "\r"},     {Place::kSmokeAmount, "\r"},
    {Place::kDealer, "Q"},    {Place::kDealerBuy, "1"}, {Place::kStore, "Q"},
    {Place::kHeadShop, "Q"},  {Place::kBongList, "1"},  {Place::kCondomShop, "L"},
    {Place::kCondomBuy, "1"}, {Place::kOther, "Q"},     {Place::kWhorehouse, "Q"},
    {Place::kSchool, "N"},    {Place::kHospital, "Q"},  {Place::kJump, "Q"},
    {Place::kUnknown, "\r"},
};

constexpr std::string_view kSanitizerMarks[] = {
    "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
    "runtime error:", "SUMMARY: UndefinedBehaviorSanitizer"};

// Cuts at CR, LF or byte 0x1a, whichever comes first; without any of them the whole text is
// returned.
std::string FirstLine(const std::string& bytes) {
  return bytes.substr(0, bytes.find_first_of(std::string_view("\r\n\x1a", 3)));
}

}  // namespace

// Fixed columns: 80 for the path, 12 for the drop file name and 12 for the tail make the 104
// bytes. Shorter values are padded with blanks, and longer ones are cut by resize, so neither
// shifts the fields after it.
std::string NodeRecord(std::string_view path, std::string_view drop_name) {
  std::string record(path);
  record.resize(80, ' ');
  std::string name(drop_name);
  name.resize(12, ' ');
  return record + name + "     N0     ";
}

std::string DoorSys(std::string_view com, std::string_view name, int minutes,
                    std::string_view ansi) {
  const std::string lines[20] = {
      std::string(com),        "38400",          "8",   "1",   "38400", "Y",  "Y", "Y",   "Y",
      std::string(name),       "Here, US",       "555", "555", "pw",    "50", "3", "1/1", "3600",
      std::to_string(minutes), std::string(ansi)};
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Indexed by the enum's value, so the names must stay in the order of Place, and a new place needs
// its name at the same position.
const char* PlaceName(Place place) {
  static constexpr const char* kNames[] = {
      "unknown",     "pause",        "name prompt",  "main menu",  "smoking amount",
      "dealer",      "dealer's buy", "store",        "head shop",  "bong list",
      "condom shop", "condom buy",   "other places", "whorehouse", "school",
      "hospital",    "jump"};
  return kNames[static_cast<int>(place)];
}

Call::Call(Line line, GameFiles files, ConsoleSize console)
    : kind_(line),
      dir_(files == GameFiles::kShippedOnly ? GameDir::Contents::kShippedOnly
                                            : GameDir::Contents::kWithSampleNodes),
      console_(console.rows, console.cols) {
  // The other two kinds keep the directory as GameDir made it. Only the remote caller gets a
  // configuration, a single node record and the drop file that record points to.
  if (files != GameFiles::kRemoteCaller) return;
  dir_.Write("BBSDOOR.CFG", "Test BBS\r\nLocal Sysop\r\nDANKMIRE.INF\r\n\r\n\r\n\r\n");
  dir_.Write("DANKMIRE.INF", NodeRecord("NODE1", "DOOR.SYS"));
  dir_.Write("node1/DOOR.SYS", DoorSys("COM1:", "Remote Caller", 999));
}

void Call::Start(const Launch& launch) {
  // Taken before the door exists, because ExpectLeftNothingBehind compares the settings after the
  // end with these.
  tcgetattr(line_.slave(), &line_before_);
  tcgetattr(console_.slave(), &console_before_);
  for (const MenuScreen& m : kMenuScreens) {
    const std::string first = FirstLine(dir_.Read(m.file).value_or(""));
    // A missing file reads as an empty line and is dropped here too, so its menu is then reported
    // as kUnknown.
    if (first.size() >= kShortestSignature) signatures_.emplace_back(first, m.place);
  }
  signatures_.emplace_back("You walk into your whorehouse...", Place::kWhorehouse);
  signatures_.emplace_back("You walk into the school...", Place::kSchool);

  StartOptions o;
  o.binary = launch.binary;
  o.args = launch.args;
  o.cwd = launch.cwd.empty() ? dir_.path() : launch.cwd;
  if (kind_ == Line::kHandedOver) {
    o.env["DANKMIRE_CONSOLE"] = console_.slave_path();
  } else if (kind_ == Line::kStdio) {
    if (launch.console) o.env["DANKMIRE_CONSOLE"] = console_.slave_path();
    CallerOnStdio(o, line_);
  } else {
    if (kind_ == Line::kDevice) o.env["DANKMIRE_COM1"] = line_.slave_path();
    SysopOnStdio(o, console_);
    if (launch.console_controls) o.controlling_tty = console_.slave();
  }
  // Applied after the variables set above, so a test can override DANKMIRE_CONSOLE or
  // DANKMIRE_COM1 through launch.env.
  for (const auto& [key, value] : launch.env) o.env[key] = value;
  o.open_files = launch.open_files;
  if (launch.stderr_to == Launch::Stderr::kLine) o.stderr_fd = line_.slave();
  if (launch.stderr_to == Launch::Stderr::kConsole) o.stderr_fd = console_.slave();
  door_ = std::make_unique<DoorProcess>(o);
}

void Call::Pump(bool read_line) {
  if (read_line) line_.Drain();
  console_.Drain();
}

// Returns as soon as either pty has input, so the timeout is an upper bound and callers must loop
// on their own deadline. With read_line false the line is neither polled nor drained, while the
// console still is.
void Call::Idle(std::chrono::milliseconds timeout, bool read_line) {
  std::array<pollfd, 2> fds{};
  nfds_t count = 0;
  if (read_line && line_.master() >= 0) fds[count++] = pollfd{line_.master(), POLLIN, 0};
  if (console_.master() >= 0) fds[count++] = pollfd{console_.master(), POLLIN, 0};
  if (count == 0) {
    // With no pty open there is nothing to poll; sleeping keeps the callers' loops from spinning.
    std::this_thread::sleep_for(timeout);
  } else {
    poll(fds.data(), count, static_cast<int>(timeout.count()));
  }
  Pump(read_line);
}

bool Call::WaitLine(std::string_view text, std::chrono::milliseconds timeout, std::size_t from) {
  const auto deadline = Steady::now() + timeout;
  for (;;) {
    Pump();
    const std::string& out = line_.output();
    if (out.find(text, std::min(from, out.size())) != std::string::npos) return true;
    if (Steady::now() >= deadline) return false;
    Idle(10ms, true);
  }
}

// Searches everything the console has received since the start, so text from an earlier screen
// satisfies it at once.
bool Call::WaitConsole(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Steady::now() + timeout;
  for (;;) {
    Pump();
    if (StripAnsi(console_.output()).find(text) != std::string::npos) return true;
    if (Steady::now() >= deadline) return false;
    Idle(10ms, true);
  }
}

// Each change in the output size restarts the quiet period. Reaching the limit returns just the
// same, so the caller cannot tell the two apart.
void Call::Settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  const auto deadline = Steady::now() + limit;
  std::size_t seen = line_.output().size();
  auto last_change = Steady::now();
  while (Steady::now() < deadline) {
    Idle(5ms, true);
    if (line_.output().size() != seen) {
      seen = line_.output().size();
      last_change = Steady::now();
    } else if (Steady::now() - last_change >= quiet) {
      return;
    }
  }
}

// Looks at the output as it stands: if it already ends in a prompt, this returns true at once,
// even when that prompt was there before the last key. Use Key or Choose to wait for a new one.
bool Call::WaitReady(std::chrono::milliseconds timeout) {
  const auto deadline = Steady::now() + timeout;
  for (;;) {
    Pump();
    if (EndsReady(line_.output())) return true;
    if (Steady::now() >= deadline || !door_->Running()) return false;
    Idle(5ms, true);
  }
}

Answer Call::Key(std::string_view bytes) {
  // Must be taken before sending; otherwise a quick answer could fall before the mark and be
  // counted as silence.
  const std::size_t from = line_.output().size();
  line_.Send(std::string(bytes));
  return Await(from);
}

// Only silence leads to another try, three in all. After an echo the key has been taken, and
// sending it again could answer the next prompt.
bool Call::Choose(std::string_view key) {
  Answer answer = Answer::kSilent;
  for (int tries = 0; tries < 3 && answer == Answer::kSilent; ++tries) answer = Key(key);
  return answer == Answer::kReady;
}

Answer Call::Await(std::size_t from) {
  const auto start = Steady::now();
  auto last_change = start;
  std::size_t seen = from;
  bool drawing = false;  // a screen clear came: the answer is a new screen, with a prompt
  for (;;) {
    Idle(5ms, true);
    const std::string& out = line_.output();
    const auto now = Steady::now();
    if (out.size() != seen) {
      // Steps back by the length of the clear sequence so that one split between two reads is
      // still found. With 100 bytes seen, the search starts at 96, but not before `from`, where
      // the previous screen's bytes lie.
      const std::size_t look_from =
          std::max(from, seen >= kClear.size() ? seen - kClear.size() : 0);
      drawing = drawing || out.find(kClear, look_from) != std::string::npos;
      seen = out.size();
      last_change = now;
    }
    const bool fresh = out.size() > from;
    // Tested before the process state, so a prompt that has arrived counts as ready. Without fresh
    // output the old prompt at the end must not count, hence `fresh`.
    if (fresh && EndsReady(out)) return Answer::kReady;
    if (!door_->Running()) {
      Pump();
      return Answer::kEnded;
    }
    const auto idle = now - last_change;
    if (!fresh && idle >= kSilence) return Answer::kSilent;
    // Once a clear has come, a pause in the output is only a gap in drawing, so the wait goes on
    // until a prompt, the end of the door or the overall limit.
    if (fresh && !drawing && idle >= kEchoQuiet) return Answer::kEcho;
    if (now - start >= kAnswerLimit) return Answer::kTimedOut;
  }
}

void Call::SendWithoutReading(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(line_.master(), bytes.data(), bytes.size());
    if (n <= 0) return;  // the door reads nothing meanwhile: what does not fit is dropped
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Call::BackUpLine() {
  // Every empty answer redraws the main menu, some 4 KB; sixty of them are many times what the
  // pty holds, so the door is left blocked whether or not it took them all.
  for (int i = 0; i < 60; ++i) {
    SendWithoutReading("\r");
    // Leaves the line unread on purpose but drains the console, so that the door blocks on the
    // caller's line and not on the sysop's screen.
    Idle(20ms, false);
  }
  int pending = 0;
  ioctl(line_.master(), FIONREAD, &pending);
  EXPECT_GT(pending, 0) << "the door's output should be waiting on the line";
}

std::optional<int> Call::Wait(std::chrono::milliseconds timeout, bool read_line) {
  const auto deadline = Steady::now() + timeout;
  while (door_->Running()) {
    if (Steady::now() >= deadline) return std::nullopt;
    Idle(5ms, read_line);
  }
  // Collects what the door wrote between the last read and its end.
  Pump(read_line);
  return door_->Wait(0ms);
}

// The view points into the line's stored output, so use it before the line is read again. Before
// the first clear it covers everything received.
std::string_view Call::Screen() const {
  const std::string_view out = line_.output();
  const std::size_t clear = out.rfind(kClear);
  return clear == std::string_view::npos ? out : out.substr(clear);
}

Place Call::Where() const {
  const std::string_view screen = Screen();
  const Prompt* last = nullptr;
  std::size_t last_at = 0;
  for (const Prompt& p : kPrompts) {
    const std::size_t at = screen.rfind(p.text);
    // The furthest match wins because older prompts may still be on the screen: with "Choose A
    // Option:" at 900 and "To Continue" at 1500, the door is at the pause.
    if (at != std::string_view::npos && (last == nullptr || at > last_at)) {
      last = &p;
      last_at = at;
    }
  }
  if (last == nullptr) return Place::kUnknown;
  if (last->place != Place::kUnknown) return last->place;
  // Reached only for the shared menu prompt. The first signature found on the screen decides, in
  // the order Start added them.
  for (const auto& [signature, place] : signatures_) {
    if (screen.find(signature) != std::string_view::npos) return place;
  }
  return Place::kUnknown;
}

bool Call::ToNamePrompt() {
  for (int step = 0; step < 8; ++step) {
    if (!WaitReady(10s)) return false;
    const Place place = Where();
    if (place == Place::kName) return true;
    if (place != Place::kPause) return false;
    // The result is not needed: if the key was ignored, the screen still ends in the pause and the
    // next round sends it again. That is why there are more rounds than pauses.
    Choose(" ");
  }
  return false;
}

bool Call::PlayIntro(std::string_view name) {
  if (!ToNamePrompt()) return false;
  if (!name.empty()) {
    const std::size_t from = line_.output().size();
    line_.Send(std::string(name));
    // Waiting for the echo makes sure that the door has read the name before Enter follows as a
    // separate write.
    if (!WaitLine(name, 5s, from)) return false;
  }
  return Choose("\r") && Where() == Place::kMainMenu;
}

bool Call::ToMainMenu() {
  for (int step = 0; step < 16; ++step) {
    // A failed wait is no reason to stop: the door may be at a screen that EndsReady does not
    // recognise, and the key chosen below is tried anyway.
    WaitReady(300ms);
    const Place place = Where();
    // Both tests are needed, since the menu's prompt text can be on the screen before the cursor
    // has been placed in its field.
    if (place == Place::kMainMenu && EndsReady(line_.output())) return true;
    const auto way = std::find_if(std::begin(kWaysOut), std::end(kWaysOut),
                                  [place](const WayOut& w) { return w.place == place; });
    const Answer answer = Key(way != std::end(kWaysOut) ? way->key : "\r");
    if (answer == Answer::kEnded || answer == Answer::kTimedOut) return false;
  }
  return false;
}

// Choose cannot serve for the last key, because it counts only a new prompt as success and here
// the program ends. A timeout gives an empty optional, which does not equal 0, so it fails like a
// nonzero status.
bool Call::Quit() {
  if (!ToMainMenu()) return false;
  if (!Choose("Q") || Where() != Place::kPause) return false;
  // The farewell screen's key: what follows is DoorExit's wait and the end, no new prompt.
  Answer answer = Answer::kSilent;
  for (int tries = 0; tries < 3 && answer == Answer::kSilent; ++tries) answer = Key(" ");
  return Wait(10s) == 0;
}

void Call::ExpectLeftNothingBehind() {
  ASSERT_FALSE(door_->Running()) << "the door is still running";
  termios now{};
  // A pty whose master is closed has no settings left to compare and is skipped.
  if (line_.master() >= 0) {
    ASSERT_EQ(tcgetattr(line_.slave(), &now), 0) << std::strerror(errno);
    EXPECT_TRUE(SameTermios(line_before_, now)) << "the caller's line keeps the door's settings";
  }
  if (console_.master() >= 0) {
    ASSERT_EQ(tcgetattr(console_.slave(), &now), 0) << std::strerror(errno);
    EXPECT_TRUE(SameTermios(console_before_, now)) << "the console keeps the door's settings";
  }
  const std::vector<pid_t> left = ProcessesOfSession(door_->pid());
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the door's session still run";
  EXPECT_EQ(SanitizerReport(door_->stderr_text()), "") << door_->stderr_text();
}

// The output must stop exactly at the wait. "\x1b[22;35H" at the very end leaves "35" and is
// ready; one more byte after the H, or no column at all, is not. The test for the H also
// guarantees that the length subtraction below cannot wrap.
bool EndsReady(std::string_view output) {
  if (output.ends_with(kPauseTailAnsi) || output.ends_with(kPauseTailPlain)) return true;
  const std::size_t esc = output.rfind('\x1b');
  if (esc == std::string_view::npos) return false;
  std::string_view tail = output.substr(esc);
  if (!tail.starts_with(kFieldStart) || !tail.ends_with('H')) return false;
  tail = tail.substr(kFieldStart.size(), tail.size() - kFieldStart.size() - 1);
  return !tail.empty() &&
         std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<pid_t> ProcessesOfSession(pid_t leader) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    // A process may end between the listing and this read; it is then simply passed over.
    if (!std::getline(in, stat)) continue;
    // The command name may hold blanks and parentheses; the fields start after the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    fields >> state >> ppid >> pgrp >> session;
    const auto pid = static_cast<pid_t>(std::stol(name));
    // The parent test also finds a direct child that moved to a session of its own. The leader
    // itself is left out.
    if (pid != leader && (session == leader || ppid == leader)) found.push_back(pid);
  }
  return found;
}

// Returns the whole line around the mark, so the source position that precedes "runtime error:" is
// kept. With several marks in the text, the order of kSanitizerMarks decides, not their position.
std::string SanitizerReport(std::string_view text) {
  for (std::string_view mark : kSanitizerMarks) {
    const std::size_t at = text.find(mark);
    if (at == std::string_view::npos) continue;
    const std::size_t start = text.rfind('\n', at);
    const std::size_t begin = start == std::string_view::npos ? 0 : start + 1;
    return std::string(text.substr(begin, text.find('\n', at) - begin));
  }
  return "";
}

// Compares field by field because the struct may hold padding, which a comparison of raw memory
// would include.
bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace dankmire::e2e
