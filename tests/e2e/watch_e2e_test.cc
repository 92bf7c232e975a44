// The sysop looks in on a call that is already running, the way a BBS starts a door on Linux:
// the caller on standard input and output and no console. dankmire-watch, on a pty of its own,
// shows the local screen and passes the sysop keys back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ansi_interpreter.h"
#include "platform/keyboard.h"
#include "platform/sysop_keys.h"
#include "platform/unique_fd.h"
#include "platform/watch_protocol.h"
#include "temp_dir.h"
#include "tests/e2e/call_driver.h"
#include "vt_model.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

const std::string kWatcherF1 = "\x1bOP";
const std::string kWatcherF5 = "\x1b[15~";
const std::string kWatcherF8 = "\x1b[19~";
const std::string kPgUp = "\x1b[5~";
const std::string kPgDn = "\x1b[6~";
const std::string kDetach = "\x1d";  // Ctrl-]
constexpr uid_t kNobody = 65534;

// A door as a BBS starts it: no console, and the sockets in the game directory's run/.
Launch BbsLaunch() {
  Launch launch;
  launch.env["DANKMIRE_CONSOLE"] = "";
  launch.env["XDG_RUNTIME_DIR"] = "";
  return launch;
}

// The text of a status bar field: `width` cells from `col` of `row`, trailing blanks dropped.
std::string Field(const Screen& screen, int row, int col, std::size_t width) {
  std::string text = screen.RowText(row).substr(static_cast<std::size_t>(col - 1), width);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// What the caller's terminal shows, rows 1 to 23 being the part the sysop's view shares.
Screen CallerScreen(const std::string& line_output) {
  std::string shown = line_output;
  std::replace(shown.begin(), shown.end(), '\xFF', ' ');
  Screen screen;
  AnsiInterpreter interpreter;
  interpreter.Feed(shown, screen);
  return screen;
}

bool SameGameRows(const Screen& a, const Screen& b) {
  for (int row = 1; row <= 23; ++row) {
    if (a.RowText(row) != b.RowText(row)) return false;
  }
  return true;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               const std::function<void()>& pump) {
  const auto deadline = Steady::now() + timeout;
  for (;;) {
    pump();
    if (done()) return true;
    if (Steady::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// dankmire-watch on a pty of its own, in the call's game directory; without XDG_RUNTIME_DIR
// unless one is given.
class Watcher {
 public:
  explicit Watcher(const GameDir& dir, std::vector<std::string> args = {"1"},
                   const std::string& runtime = "") {
    StartOptions o;
    o.binary = DANKMIRE_WATCH_BINARY;
    o.args = std::move(args);
    o.cwd = dir.path();
    o.env["XDG_RUNTIME_DIR"] = runtime;
    o.stdin_fd = pty_.slave();
    o.stdout_fd = pty_.slave();
    o.controlling_tty = pty_.slave();
    process_ = std::make_unique<DoorProcess>(o);
  }

  Pty& pty() { return pty_; }
  DoorProcess& process() { return *process_; }

  // Reads what the watcher drew and applies it to a model of its terminal.
  void Pump() {
    pty_.Drain();
    model_.Feed(std::string_view(pty_.output()).substr(fed_));
    fed_ = pty_.output().size();
  }
  const Screen& screen() const { return model_.screen(); }
  bool WaitScreen(const std::string& text, Call& call, std::chrono::milliseconds timeout = 10s) {
    return WaitUntil(
        [&] {
          for (int row = 1; row <= Screen::kRows; ++row) {
            if (screen().RowText(row).find(text) != std::string::npos) return true;
          }
          return false;
        },
        timeout, [&] { Both(call); });
  }
  void Both(Call& call) {
    Pump();
    call.Pump();
  }
  void Send(const std::string& keys) { pty_.Send(keys); }
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto deadline = Steady::now() + timeout;
    while (process_->Running()) {
      if (Steady::now() >= deadline) return std::nullopt;
      Pump();
      std::this_thread::sleep_for(5ms);
    }
    Pump();
    return process_->Wait(0ms);
  }

 private:
  Pty pty_;
  std::unique_ptr<DoorProcess> process_;
  testing::VtModel model_;
  std::size_t fed_ = 0;
};

fs::path SocketOf(const Call& call) { return call.dir().path() / "run/node1.sock"; }

// A call at the main menu with the door offering node 1.
void StartAtMainMenu(Call& call, const Launch& launch = BbsLaunch()) {
  call.Start(launch);
  ASSERT_TRUE(call.PlayIntro());
  ASSERT_TRUE(fs::exists(SocketOf(call)));
}

// The caller's bytes after `from` once the door has been left alone for a moment.
std::string CallerBytesSince(Call& call, std::size_t from) {
  call.Settle(300ms, 3s);
  return call.line().output().substr(from);
}

// A watcher that speaks the watch protocol itself, so that the screen it is sent can be compared
// cell for cell: it keeps the last one.
class ProtocolWatcher {
 public:
  explicit ProtocolWatcher(const fs::path& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path.string();
    if (path.size() >= sizeof address.sun_path) return;
    std::copy(path.begin(), path.end(), address.sun_path);
    fd_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd_ &&
        connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      fd_.reset();
    }
  }
  bool connected() const { return static_cast<bool>(fd_); }
  // Takes the frames the door has sent so far.
  void Pump() {
    char buffer[16384];
    for (ssize_t n; (n = recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
      frames_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    while (const std::optional<watch::Frame> frame = frames_.Next()) {
      if (frame->type == watch::FrameType::kScreen) screen_ = watch::DecodeScreen(frame->payload);
    }
  }
  const std::optional<Screen>& screen() const { return screen_; }

 private:
  UniqueFd fd_;
  watch::FrameReader frames_;
  std::optional<Screen> screen_;
};

// The main menu's screen file made a hundred screens, each begun with a clear in the colour the
// one before it left: colours, reverse, byte 255, text that wraps, and now and then the cursor
// saved before a clear and put back after it. The last one, begun with the file's first line
// (which tells the test's driver where the call is), is left half drawn, the menu's prompt over
// it, and goes on where the cursor was last saved, ten screens before.
std::string HundredScreens() {
  const std::string first_line = "A hundred screens of the main menu";
  std::string file = first_line + "\r\n";
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    file += i % 10 == 0 ? "\x1b[s\x1b[2J\x1b[u" : "\x1b[2J";
    file += "\x1b[1;3" + std::to_string(1 + i % 7) + "mScreen " + n +
            "\xff\x1b[7m reversed \x1b[0;36m" + std::string(90, '\xdb') + "\r\n";
    file += "\x1b[12;30H\x1b[5;33mthe middle of " + n + "\x1b[K\r\n\x1b[20;70Hand its end\x1b[" +
            std::to_string(40 + i % 8) + ";3" + std::to_string(i % 5) + "m\r\n";
  }
  file += "\x1b[2J\x1b[1;35m" + first_line + ", the last half drawn\r\n\x1b[3;5H\x1b[44m and more" +
          "\x1b[u where the cursor was saved\r\n";
  return file;
}

// The local screen is interpreted only while someone looks at it. A watcher who comes after ten
// thousand screens that nobody saw, to a prompt in the middle of a screen, is sent the very
// screen that a watcher who was there all along has.
TEST(WatchE2E, AWatcherWhoComesLateSeesWhatOneThereAllAlongSees) {
  Call watched(Line::kStdio);
  Call unwatched(Line::kStdio);
  for (Call* call : {&watched, &unwatched}) {
    call->dir().Write("dmmain.ans", HundredScreens());
    StartAtMainMenu(*call);
  }
  ProtocolWatcher all_along(SocketOf(watched));
  ASSERT_TRUE(all_along.connected());
  // The menu drawn again a hundred times in each, in turns, so that both show the same time.
  for (int i = 0; i < 100; ++i) {
    for (Call* call : {&watched, &unwatched}) {
      ASSERT_EQ(call->Key("\r"), Answer::kReady) << "redraw " << i;
      all_along.Pump();
    }
  }
  ProtocolWatcher late(SocketOf(unwatched));
  ASSERT_TRUE(late.connected());
  const auto both_shown = [&] {
    all_along.Pump();
    late.Pump();
    return all_along.screen() && late.screen() &&
           all_along.screen()->RowText(22).find("Choose A Option:") != std::string::npos &&
           late.screen()->RowText(22).find("Choose A Option:") != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil(both_shown, 10s, [&] {
    watched.Pump();
    unwatched.Pump();
  }));
  watched.Settle(200ms, 3s);
  all_along.Pump();
  EXPECT_NE(late.screen()->RowText(1).find("the last half drawn"), std::string::npos);
  const Screen& seen = *late.screen();
  const Screen& expected = *all_along.screen();
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      ASSERT_EQ(seen.at(row, col), expected.at(row, col)) << "row " << row << " column " << col;
    }
  }
  EXPECT_EQ(seen.cursor_row, expected.cursor_row);
  EXPECT_EQ(seen.cursor_col, expected.cursor_col);
  for (Call* call : {&watched, &unwatched}) EXPECT_TRUE(call->Quit());
}

TEST(WatchE2E, WatcherSeesTheCallAndItsSysopKeysWorkAsLocalOnes) {
  Call call(Line::kStdio);
  StartAtMainMenu(call);
  Watcher watcher(call.dir());

  // The screen as the door has it, status bar and all.
  ASSERT_TRUE(watcher.WaitScreen("Choose A Option:", call)) << watcher.process().stderr_text();
  ASSERT_TRUE(watcher.WaitScreen("Remote Caller", call));
  EXPECT_EQ(Field(watcher.screen(), 24, 8, 16), "Remote Caller") << watcher.screen().RowText(24);
  EXPECT_EQ(Field(watcher.screen(), 25, 38, 6), "1") << watcher.screen().RowText(25);
  EXPECT_EQ(Field(watcher.screen(), 25, 56, 6), "999") << watcher.screen().RowText(25);
  EXPECT_TRUE(SameGameRows(watcher.screen(), CallerScreen(call.line().output())));

  // The caller's next screen turns up at the watcher as the caller has it.
  ASSERT_TRUE(call.Choose("H"));
  ASSERT_EQ(call.Where(), Place::kHospital);
  EXPECT_TRUE(
      WaitUntil([&] { return SameGameRows(watcher.screen(), CallerScreen(call.line().output())); },
                10s, [&] { watcher.Both(call); }));

  // Time keys act on the bar; the caller gets cursor and colour moves only, no text.
  struct TimeKey {
    const char* name;
    std::string keys;
    const char* minutes;
  } time_keys[] = {{"PgUp", kPgUp, "1004"}, {"PgUp again", kPgUp, "1009"}, {"PgDn", kPgDn, "1004"}};
  for (const TimeKey& k : time_keys) {
    SCOPED_TRACE(k.name);
    const std::size_t from = call.line().output().size();
    watcher.Send(k.keys);
    EXPECT_TRUE(WaitUntil([&] { return Field(watcher.screen(), 25, 56, 6) == k.minutes; }, 10s,
                          [&] { watcher.Both(call); }))
        << watcher.screen().RowText(25);
    EXPECT_EQ(StripAnsi(CallerBytesSince(call, from)), "");
  }
  // F1 puts the help on the bar.
  watcher.Send(kWatcherF1);
  EXPECT_TRUE(watcher.WaitScreen("F8", call)) << watcher.screen().RowText(24);

  // A key that is no sysop key reaches nothing: the caller's menu does not move.
  const std::size_t before_q = call.line().output().size();
  watcher.Send("Q");
  EXPECT_EQ(CallerBytesSince(call, before_q), "");

  // F8 returns the caller to the BBS with the usual bytes, and the watcher goes with the call.
  const std::size_t before_f8 = call.line().output().size();
  watcher.Send(kWatcherF8);
  EXPECT_EQ(call.Wait(10s), 0);
  EXPECT_EQ(call.line().output().substr(before_f8), "\x1b[13;1H\x1b[1;1H");
  EXPECT_EQ(watcher.Wait(10s), 0);
  EXPECT_NE(StripAnsi(watcher.pty().output()).find("the call has ended"), std::string::npos);
  EXPECT_TRUE(IsCooked(watcher.pty().slave()));
  EXPECT_FALSE(fs::exists(SocketOf(call)));
  call.ExpectLeftNothingBehind();
}

std::size_t Bells(Call& call) {
  return static_cast<std::size_t>(
      std::count(call.console().output().begin(), call.console().output().end(), '\a'));
}

// Every key the status bar names, sent from a real dankmire-watch, does on the door what the
// same key does on its local keyboard; F10 alone a watcher does not send. What each should do
// is written here, not taken from the keys' table, so a key the table stops letting watchers
// send fails here.
TEST(WatchE2E, EveryKeyTheBarNamesActsFromAWatcher) {
  enum class Effect { kHelpBar, kCallerBar, kTimeUp, kTimeDown, kShellNote, kNotSent, kEndsCall };
  const struct {
    int scan;
    const char* name;
    std::string keys;  // as the watcher's terminal sends the key
    Effect effect;
  } keys[] = {
      {scan::kF1, "F1", kWatcherF1, Effect::kHelpBar},
      {scan::kF2, "F2", "\x1bOQ", Effect::kCallerBar},
      {scan::kPgUp, "PgUp", kPgUp, Effect::kTimeUp},
      {scan::kPgDn, "PgDn", kPgDn, Effect::kTimeDown},
      {scan::kF5, "F5", kWatcherF5, Effect::kShellNote},
      {scan::kF10, "F10", "\x1b[21~", Effect::kNotSent},
      {scan::kF8, "F8", kWatcherF8, Effect::kEndsCall},
  };
  for (const SysopKey& key : kSysopKeys) {
    if (key.bar == KeyBar::kNone) continue;
    EXPECT_TRUE(std::any_of(std::begin(keys), std::end(keys),
                            [&](const auto& k) { return k.scan == key.scan; }))
        << key.name << " is on the bar: say here what it does from a watcher";
  }

  // A console beside the watcher, where each key's tone rings.
  Call call(Line::kStdio);
  Launch launch;
  launch.env["XDG_RUNTIME_DIR"] = "";
  StartAtMainMenu(call, launch);
  Watcher watcher(call.dir());
  ASSERT_TRUE(watcher.WaitScreen("Choose A Option:", call)) << watcher.process().stderr_text();
  ASSERT_TRUE(watcher.WaitScreen("Remote Caller", call));
  const auto shown = [&](const std::function<bool(const Screen&)>& done) {
    return WaitUntil([&] { return done(watcher.screen()); }, 10s, [&] { watcher.Both(call); });
  };
  const auto row_has = [](int row, const char* text) {
    return [=](const Screen& s) { return s.RowText(row).find(text) != std::string::npos; };
  };
  const auto time_left = [](const char* minutes) {
    return [=](const Screen& s) { return Field(s, 25, 56, 6) == minutes; };
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    const std::size_t from = call.line().output().size();
    const std::size_t bells = Bells(call);
    const Screen before = watcher.screen();
    watcher.Send(k.keys);
    switch (k.effect) {
      case Effect::kHelpBar:
        EXPECT_TRUE(shown(row_has(24, "F2=User Information"))) << watcher.screen().RowText(24);
        break;
      case Effect::kCallerBar:
        EXPECT_TRUE(shown(row_has(24, "User: Remote Caller"))) << watcher.screen().RowText(24);
        break;
      case Effect::kTimeUp:
        EXPECT_TRUE(shown(time_left("1004"))) << watcher.screen().RowText(25);
        break;
      case Effect::kTimeDown:
        EXPECT_TRUE(shown(time_left("999"))) << watcher.screen().RowText(25);
        break;
      case Effect::kShellNote:
        EXPECT_TRUE(shown(row_has(25, "F5: no shell through dankmire-watch")))
            << watcher.screen().RowText(25);
        break;
      case Effect::kNotSent:
        call.Settle(500ms, 3s);
        watcher.Both(call);
        EXPECT_EQ(watcher.screen(), before);
        EXPECT_EQ(Bells(call), bells) << "the door heard the key";
        continue;
      case Effect::kEndsCall:
        EXPECT_EQ(call.Wait(10s), 0);
        EXPECT_EQ(watcher.Wait(10s), 0);
        break;
    }
    // The key reached the door's sysop keys, which ring once for it; the caller sees no text.
    EXPECT_TRUE(WaitUntil([&] { return Bells(call) == bells + 1; }, 10s, [&] { call.Pump(); }))
        << Bells(call) - bells << " tones";
    EXPECT_EQ(StripAnsi(CallerBytesSince(call, from)), "");
  }
}

TEST(WatchE2E, F5FromAWatcherOpensNoShellAndTheCallerSeesNothing) {
  Call call(Line::kStdio);
  // A shell that leaves a mark, where the sysop has switched the shell on for stdio.
  const fs::path mark = call.dir().path() / "shell-ran";
  call.dir().Write("mark.sh", "#!/bin/sh\ntouch '" + mark.string() + "'\n");
  fs::permissions(call.dir().path() / "mark.sh", fs::perms::owner_all);
  Launch launch = BbsLaunch();
  launch.env["SHELL"] = (call.dir().path() / "mark.sh").string();
  launch.env["DANKMIRE_SYSOP_SHELL"] = "1";
  StartAtMainMenu(call, launch);
  Watcher watcher(call.dir());
  ASSERT_TRUE(watcher.WaitScreen("Choose A Option:", call));

  const std::size_t from = call.line().output().size();
  watcher.Send(kWatcherF5);
  EXPECT_TRUE(watcher.WaitScreen("no shell through dankmire-watch", call))
      << watcher.screen().RowText(25);
  EXPECT_EQ(CallerBytesSince(call, from), "");
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_TRUE(ProcessesOfSession(call.door().pid()).empty());

  // The call goes on as before.
  ASSERT_TRUE(call.Choose("H"));
  EXPECT_EQ(call.Where(), Place::kHospital);
  watcher.Send(kDetach);
  EXPECT_EQ(watcher.Wait(10s), 0);
  EXPECT_TRUE(call.Quit());
  EXPECT_FALSE(fs::exists(mark));
}

// Connects to the node's socket and never reads: the worst a watcher can do.
int ConnectWithoutReading(const fs::path& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  std::copy(path.begin(), path.end(), address.sun_path);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Times the echo of a key and of its erasure at the name prompt, `pairs` times, and checks
// afterwards that the caller got every byte: each pair brings the same bytes as the first.
std::vector<std::chrono::microseconds> Echoes(Call& call, int pairs) {
  std::vector<std::chrono::microseconds> times;
  const std::size_t from = call.line().output().size();
  for (int i = 0; i < pairs; ++i) {
    for (const auto& [key, echo] : {std::pair{"a", "a"}, std::pair{"\b", "\b \b"}}) {
      const std::size_t before = call.line().output().size();
      const auto sent = Steady::now();
      call.line().Send(key);
      if (!call.line().WaitFor(echo, 10s, before)) {
        ADD_FAILURE() << "no echo after " << times.size() << " keys";
        return times;
      }
      times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - sent));
    }
  }
  call.Settle(300ms, 3s);
  const std::string got = call.line().output().substr(from);
  const std::string pair = "a\b \b";
  std::string expected;
  for (int i = 0; i < pairs; ++i) expected += pair;
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the caller's echoes differ from key after key";
  return times;
}

std::chrono::microseconds Median(std::vector<std::chrono::microseconds> times) {
  std::sort(times.begin(), times.end());
  return times.empty() ? std::chrono::microseconds(0) : times[times.size() / 2];
}

// A watcher that stops reading for a while; a minute shows nothing ten seconds do not, since
// what the door holds for a watcher is bounded in screens, not in time.
TEST(WatchE2E, AWatcherThatStopsReadingChangesNothingForTheCaller) {
  Call call(Line::kStdio);
  call.Start(BbsLaunch());
  ASSERT_TRUE(call.ToNamePrompt());
  call.Settle(300ms, 3s);
  const auto alone = Echoes(call, 200);

  // One dankmire-watch whose terminal nobody reads, one connection that reads nothing at all.
  Watcher stuck(call.dir());
  ASSERT_TRUE(stuck.WaitScreen("What is your name?:", call));
  const int silent = ConnectWithoutReading(SocketOf(call));
  ASSERT_GE(silent, 0);
  std::vector<std::chrono::microseconds> watched;
  for (const auto start = Steady::now(); Steady::now() - start < 10s;) {
    const auto some = Echoes(call, 100);
    ASSERT_EQ(some.size(), 200u);
    watched.insert(watched.end(), some.begin(), some.end());
  }
  EXPECT_LT(Median(watched), Median(alone) * 3 + 20ms)
      << "alone " << Median(alone).count() << " us, watched " << Median(watched).count() << " us";

  // The connection that read nothing was let go: what it holds ends, and then the socket does.
  char buffer[65536];
  ssize_t n = 0;
  const auto deadline = Steady::now() + 10s;
  while ((n = recv(silent, buffer, sizeof buffer, MSG_DONTWAIT)) != 0 && Steady::now() < deadline) {
    if (n < 0) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(n, 0) << "the door still holds the connection that never read";
  close(silent);

  // The watcher whose terminal is read again catches up with the caller.
  call.line().Send("Bud");
  call.Settle(100ms, 2s);
  ASSERT_TRUE(call.Choose("\r"));
  ASSERT_EQ(call.Where(), Place::kMainMenu);
  EXPECT_TRUE(
      WaitUntil([&] { return SameGameRows(stuck.screen(), CallerScreen(call.line().output())); },
                20s, [&] { stuck.Both(call); }));
  EXPECT_TRUE(stuck.process().Running()) << stuck.process().stderr_text();
  stuck.Send(kDetach);
  EXPECT_EQ(stuck.Wait(10s), 0);
  EXPECT_TRUE(call.Quit());
}

// A watcher past the eight a door takes hears that, not that it was refused.
TEST(WatchE2E, ANinthWatcherIsToldTheDoorTakesEight) {
  Call call(Line::kStdio);
  StartAtMainMenu(call);
  std::vector<int> eight;
  for (int i = 0; i < 8; ++i) {
    eight.push_back(ConnectWithoutReading(SocketOf(call)));
    ASSERT_GE(eight.back(), 0);
  }
  call.Settle(300ms, 3s);  // the door takes them in at its wait
  Watcher ninth(call.dir());
  EXPECT_EQ(ninth.Wait(10s), 1);
  const std::string said = ninth.process().stderr_text();
  EXPECT_NE(said.find("node 1: the door already has 8 watchers, as many as it takes"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("refused"), std::string::npos) << said;
  for (const int fd : eight) close(fd);
  EXPECT_TRUE(call.Quit());
}

// dankmire-watch with its arguments, XDG_RUNTIME_DIR as given; its exit status and output.
std::pair<int, std::string> RunWatch(const std::vector<std::string>& args,
                                     const std::string& runtime) {
  Pty pty;
  StartOptions o;
  o.binary = DANKMIRE_WATCH_BINARY;
  o.args = args;
  o.env["XDG_RUNTIME_DIR"] = runtime;
  o.stdout_fd = pty.slave();
  DoorProcess tool(o);
  const std::optional<int> status = WaitReading(tool, 10s, {&pty});
  pty.Drain();
  return {status.value_or(-1), pty.output() + tool.stderr_text()};
}

// Two game directories of one user, both under one XDG_RUNTIME_DIR, each with a door on node
// 1: both are offered, and each --dir reaches its own door alone.
TEST(WatchE2E, TwoGameDirectoriesInOneRuntimeDirectoryKeepTheirDoorsApart) {
  testing::TempDir runtime;
  Launch launch;
  launch.env["DANKMIRE_CONSOLE"] = "";
  launch.env["XDG_RUNTIME_DIR"] = runtime.path();
  Call first(Line::kStdio);
  Call second(Line::kStdio);
  second.dir().Write("node1/DOOR.SYS", DoorSys("COM1:", "Second Caller", 500));
  first.Start(launch);
  ASSERT_TRUE(first.PlayIntro());
  second.Start(launch);
  ASSERT_TRUE(second.PlayIntro());
  EXPECT_EQ(first.door().stderr_text(), "");
  EXPECT_EQ(second.door().stderr_text(), "") << "the second door is offered too";
  EXPECT_FALSE(fs::exists(first.dir().path() / "run/node1.sock"));

  const auto [first_status, first_list] =
      RunWatch({"--list", "--dir", first.dir().path().string()}, runtime.path());
  EXPECT_EQ(first_status, 0);
  EXPECT_NE(first_list.find("Remote Caller"), std::string::npos) << first_list;
  EXPECT_EQ(first_list.find("Second Caller"), std::string::npos) << first_list;
  const auto [second_status, second_list] =
      RunWatch({"--list", "--dir", second.dir().path().string()}, runtime.path());
  EXPECT_EQ(second_status, 0);
  EXPECT_NE(second_list.find("Second Caller"), std::string::npos) << second_list;
  EXPECT_EQ(second_list.find("Remote Caller"), std::string::npos) << second_list;

  // F8 from a watcher of the second ends the second call, and only that one.
  Watcher watcher(first.dir(), {"1", "--dir", second.dir().path().string()}, runtime.path());
  ASSERT_TRUE(WaitUntil([&] { return Field(watcher.screen(), 24, 8, 16) == "Second Caller"; }, 10s,
                        [&] {
                          watcher.Both(second);
                          first.Pump();
                        }))
      << watcher.process().stderr_text();
  watcher.Send(kWatcherF8);
  EXPECT_EQ(second.Wait(10s), 0);
  EXPECT_EQ(watcher.Wait(10s), 0);
  ASSERT_TRUE(first.Choose("H"));
  EXPECT_EQ(first.Where(), Place::kHospital) << "the first call goes on";
  EXPECT_TRUE(first.Quit());
}

TEST(WatchE2E, TwoWatchersSeeTheSameScreenAndEitherSteers) {
  Call call(Line::kStdio);
  StartAtMainMenu(call);
  Watcher first(call.dir());
  Watcher second(call.dir(), {"1", "--view-only"});
  Watcher third(call.dir());
  auto pump = [&] {
    first.Pump();
    second.Pump();
    third.Pump();
    call.Pump();
  };
  for (Watcher* w : {&first, &second, &third}) {
    ASSERT_TRUE(w->WaitScreen("Choose A Option:", call));
  }
  first.Send(kPgUp);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Field(first.screen(), 25, 56, 6) == "1004" &&
               Field(second.screen(), 25, 56, 6) == "1004" &&
               Field(third.screen(), 25, 56, 6) == "1004";
      },
      10s, pump));

  // A view-only watcher's keys go nowhere.
  second.Send(kPgUp);
  std::this_thread::sleep_for(500ms);
  pump();
  EXPECT_EQ(Field(third.screen(), 25, 56, 6), "1004");

  // One leaves; the other still steers.
  first.Send(kDetach);
  EXPECT_EQ(first.Wait(10s), 0);
  EXPECT_NE(StripAnsi(first.pty().output()).find("detached from node 1"), std::string::npos);
  EXPECT_TRUE(IsCooked(first.pty().slave()));
  third.Send(kPgDn);
  EXPECT_TRUE(WaitUntil([&] { return Field(second.screen(), 25, 56, 6) == "999"; }, 10s, pump));
  for (Watcher* w : {&second, &third}) w->Send(kDetach);
  EXPECT_EQ(second.Wait(10s), 0);
  EXPECT_EQ(third.Wait(10s), 0);
  EXPECT_TRUE(call.Quit());
}

// A console named in DANKMIRE_CONSOLE and a watcher beside it show one screen, cell for cell.
TEST(WatchE2E, TheConsoleAndAWatcherShowTheSameScreen) {
  Call call(Line::kStdio);
  Launch launch;
  launch.env["XDG_RUNTIME_DIR"] = "";
  StartAtMainMenu(call, launch);
  Watcher watcher(call.dir());
  ASSERT_TRUE(watcher.WaitScreen("Choose A Option:", call));
  testing::VtModel console;
  std::size_t fed = 0;
  auto same = [&] {
    console.Feed(std::string_view(call.console().output()).substr(fed));
    fed = call.console().output().size();
    return console.screen() == watcher.screen();
  };
  EXPECT_TRUE(WaitUntil(same, 10s, [&] { watcher.Both(call); }));
  // A key on either keyboard shows on both.
  watcher.Send(kPgUp);
  EXPECT_TRUE(WaitUntil([&] { return same() && Field(console.screen(), 25, 56, 6) == "1004"; }, 10s,
                        [&] { watcher.Both(call); }))
      << console.screen().RowText(25) << "\n"
      << watcher.screen().RowText(25);
  call.console().Send(kPgDn);
  EXPECT_TRUE(WaitUntil([&] { return same() && Field(watcher.screen(), 25, 56, 6) == "999"; }, 10s,
                        [&] { watcher.Both(call); }))
      << console.screen().RowText(25) << "\n"
      << watcher.screen().RowText(25);
  ASSERT_TRUE(call.Choose("H"));
  EXPECT_TRUE(WaitUntil(same, 10s, [&] { watcher.Both(call); }));
  watcher.Send(kDetach);
  EXPECT_EQ(watcher.Wait(10s), 0);
  EXPECT_TRUE(call.Quit());
}

// dankmire-watch 1 run as nobody in dir; its exit status (or -1) and what its terminal showed.
// 126: the child could not become nobody; 125: nobody cannot reach the watcher's copy. The copy
// is in a temporary directory, since the build tree may be in a home nobody cannot enter.
std::pair<int, std::string> WatchAsNobody(const fs::path& dir) {
  const ProgramCopy watcher(DANKMIRE_WATCH_BINARY);
  Pty pty;
  const pid_t pid = fork();
  if (pid < 0) return {-1, "fork failed"};
  if (pid == 0) {
    setsid();
    for (int fd = 0; fd <= 2; ++fd) dup2(pty.slave(), fd);
    if (chdir(dir.c_str()) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    if (access(watcher.path().c_str(), X_OK) != 0) _exit(125);
    execl(watcher.path().c_str(), "dankmire-watch", "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  const auto deadline = Steady::now() + 10s;
  while (waitpid(pid, &status, WNOHANG) == 0 && Steady::now() < deadline) {
    pty.Drain();
    std::this_thread::sleep_for(10ms);
  }
  pty.Drain();
  if (Steady::now() >= deadline) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return {-1, pty.output()};
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, pty.output()};
}

TEST(WatchE2E, AWatcherOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the watcher as nobody";
  Call call(Line::kStdio);
  StartAtMainMenu(call);
  // The game directory is open to all, as an installed one is; the socket's directory is not.
  fs::permissions(call.dir().path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  EXPECT_EQ(fs::status(call.dir().path() / "run").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(SocketOf(call)).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  const auto [status, shown] = WatchAsNobody(call.dir().path());
  if (status == 126) GTEST_SKIP() << "cannot become nobody here";
  if (status == 125) {
    GTEST_SKIP() << "nobody cannot reach a copy of the watcher in " << fs::temp_directory_path()
                 << ": a directory on the way is closed to other users";
  }
  EXPECT_EQ(status, 1);
  EXPECT_NE(shown.find("Permission denied"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Choose A Option:"), std::string::npos);

  // With the directory and the socket opened up by hand, the door itself still turns the
  // other user away, having sent nothing.
  fs::permissions(call.dir().path() / "run", fs::perms::all);
  fs::permissions(SocketOf(call), fs::perms::all);
  const auto [opened_status, opened_shown] = WatchAsNobody(call.dir().path());
  EXPECT_EQ(opened_status, 1);
  EXPECT_NE(opened_shown.find("the door refused the connection"), std::string::npos)
      << opened_shown;
  EXPECT_EQ(opened_shown.find("Choose A Option:"), std::string::npos);
  ASSERT_TRUE(call.Choose("H"));
  EXPECT_TRUE(call.Quit());
}

TEST(WatchE2E, ListShowsTheRunningNodes) {
  Call call(Line::kStdio);
  StartAtMainMenu(call);
  Pty pty;
  StartOptions o;
  o.binary = DANKMIRE_WATCH_BINARY;
  o.args = {"--list"};
  o.cwd = call.dir().path();
  o.env["XDG_RUNTIME_DIR"] = "";
  o.stdout_fd = pty.slave();
  DoorProcess list(o);
  EXPECT_EQ(WaitReading(list, 10s, {&pty}), 0) << list.stderr_text();
  pty.Drain();
  const std::string& out = pty.output();
  EXPECT_NE(out.find("caller"), std::string::npos) << out;
  EXPECT_NE(out.find("Remote Caller"), std::string::npos) << out;
  EXPECT_NE(out.find(" 50 "), std::string::npos) << out;
  EXPECT_NE(out.find("999 min"), std::string::npos) << out;
  EXPECT_TRUE(call.Quit());
}

TEST(WatchE2E, TheSocketGoesAwayHoweverTheCallEnds) {
  struct Case {
    const char* name;
    std::function<void(Call&)> end;
  } cases[] = {
      {"hang-up", [](Call& call) { call.line().CloseMaster(); }},
      {"SIGTERM", [](Call& call) { call.door().Signal(SIGTERM); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(Line::kStdio);
    StartAtMainMenu(call);
    Watcher watcher(call.dir());
    ASSERT_TRUE(watcher.WaitScreen("Choose A Option:", call));
    c.end(call);
    EXPECT_EQ(call.Wait(10s), 0);
    EXPECT_FALSE(fs::exists(SocketOf(call)));
    EXPECT_EQ(watcher.Wait(10s), 0);
    EXPECT_TRUE(IsCooked(watcher.pty().slave()));
  }
}

// A door of node 1 in call's game directory, as the BBS starts one for the next caller.
void StartNextDoor(Call& next, const Call& call) {
  Launch launch;
  launch.cwd = call.dir().path();
  launch.console = false;
  launch.env["DANKMIRE_CONSOLE"] = "";
  launch.env["XDG_RUNTIME_DIR"] = "";
  next.Start(launch);
}

TEST(WatchE2E, ADoorKilledLeavesASocketTheNextDoorReplaces) {
  Call call(Line::kStdio);
  StartAtMainMenu(call);
  call.door().Signal(SIGKILL);
  EXPECT_EQ(call.door().Wait(10s), -SIGKILL);
  ASSERT_TRUE(fs::exists(SocketOf(call))) << "a killed door cannot tidy up";

  Call next_call(Line::kStdio, GameFiles::kAsShipped);
  StartNextDoor(next_call, call);
  Pty& line = next_call.line();
  DoorProcess& next = next_call.door();
  ASSERT_TRUE(line.WaitFor("Continue", 10s));
  EXPECT_EQ(next.stderr_text(), "");
  Watcher watcher(call.dir());
  ASSERT_TRUE(watcher.WaitScreen("Continue", call)) << watcher.process().stderr_text();
  watcher.Send(kWatcherF8);
  EXPECT_EQ(WaitReading(next, 10s, {&line}), 0);
  EXPECT_FALSE(fs::exists(SocketOf(call)));
  EXPECT_EQ(watcher.Wait(10s), 0);
}

TEST(WatchE2E, ASecondDoorOnTheSameNodeIsNotOfferedAndPlaysOn) {
  Call first(Line::kStdio);
  StartAtMainMenu(first);
  // A second door started in the same game directory as node 1 (a BBS misconfigured).
  Call second_call(Line::kStdio, GameFiles::kAsShipped);
  StartNextDoor(second_call, first);
  Pty& line = second_call.line();
  DoorProcess& second = second_call.door();
  ASSERT_TRUE(line.WaitFor("Continue", 10s));
  EXPECT_NE(second.stderr_text().find("node 1 is not offered to dankmire-watch"), std::string::npos)
      << second.stderr_text();
  EXPECT_NE(second.stderr_text().find("another door is running as this node"), std::string::npos);
  second.Signal(SIGTERM);
  EXPECT_EQ(WaitReading(second, 10s, {&line}), 0);

  // The first door's socket is still there and still its own.
  ASSERT_TRUE(fs::exists(SocketOf(first)));
  Watcher watcher(first.dir());
  ASSERT_TRUE(watcher.WaitScreen("Choose A Option:", first));
  watcher.Send(kDetach);
  EXPECT_EQ(watcher.Wait(10s), 0);
  EXPECT_TRUE(first.Quit());
}

}  // namespace
}  // namespace dankmire::e2e
