// In-memory stand-ins for the platform, so tests drive the door layer and the game with exact
// bytes and a clock that moves only when the door waits.
#pragma once

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "platform/ansi_interpreter.h"
#include "platform/dos_files.h"
#include "platform/random.h"
#include "platform/system_error.h"

namespace dankmire::testing {

// Both sides of the call in the order the door wrote them.
struct Transcript {
  enum Side { kLocal, kRemote };
  std::vector<std::pair<Side, std::string>> writes;

  void Add(Side side, std::string_view bytes) {
    if (bytes.empty()) return;
    writes.emplace_back(side, std::string(bytes));
  }
  std::string Of(Side side) const {
    std::string out;
    for (const auto& [s, b] : writes)
      if (s == side) out += b;
    return out;
  }
  std::string Local() const { return Of(kLocal); }
  std::string Remote() const { return Of(kRemote); }
  void Clear() { writes.clear(); }
};

class FakeLine : public SerialPort {
 public:
  explicit FakeLine(Transcript& t) : transcript_(t) {}

  void SerialOpen(int port, int& status, int data_bits, int parity, int stop_bits, long speed,
                  int flow, int use_fossil) override {
    open_calls.push_back({port, status, data_bits, parity, stop_bits, speed, flow, use_fossil});
    port_ = port;
    open_ = port != 0;
  }
  void SetDefaultDescriptor(int port, std::string_view handle) override {
    default_descriptors.emplace_back(port, handle);
  }
  void SerialClose() override {
    ++close_calls;
    open_ = false;
  }
  void SerialSend(std::string_view bytes) override {
    if (!open_ || lost) return;
    if (drop_after_bytes >= 0 &&
        static_cast<long>(sent_.size() + bytes.size()) >= drop_after_bytes) {
      const auto keep = static_cast<std::size_t>(drop_after_bytes) - sent_.size();
      sent_ += bytes.substr(0, keep);
      transcript_.Add(Transcript::kRemote, bytes.substr(0, keep));
      lost = true;
      return;
    }
    sent_ += bytes;
    transcript_.Add(Transcript::kRemote, bytes);
  }
  bool SerialDataWaiting() override { return open_ && !rx_.empty(); }
  unsigned char SerialReadChar() override {
    if (rx_.empty()) return 0;
    const unsigned char c = rx_.front();
    rx_.pop_front();
    return c;
  }
  void SerialPurgeInput() override {
    purged += rx_.size();
    rx_.clear();
  }
  bool SerialCarrierLost() override {
    ++carrier_looks;
    return open_ && lost;
  }
  bool SerialCarrierKnownLost() override { return open_ && lost; }
  void Flush() override { ++flushes; }
  std::size_t OutputPending() override { return pending; }
  int WaitFd() const override { return -1; }
  double SecondsUntilReady() override { return until_ready ? until_ready() : 0; }
  void ReleaseDriver() override {
    ++releases;
    closes_before_release = close_calls;
  }

  // Bytes arriving from the caller.
  void Receive(std::string_view bytes) {
    for (char c : bytes) rx_.push_back(static_cast<unsigned char>(c));
  }
  const std::string& sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  bool is_open() const { return open_; }

  struct OpenCall {
    int port, status, data_bits, parity, stop_bits;
    long speed;
    int flow, use_fossil;
    bool operator==(const OpenCall&) const = default;
  };
  std::vector<OpenCall> open_calls;
  // Every SetDefaultDescriptor as (port, handle), in order.
  std::vector<std::pair<int, std::string>> default_descriptors;
  int close_calls = 0;
  int flushes = 0;
  int carrier_looks = 0;  // SerialCarrierLost calls: looks at the line itself
  int releases = 0;
  int closes_before_release = -1;  // close_calls at the last ReleaseDriver
  std::size_t purged = 0;
  std::size_t pending = 0;
  bool lost = false;
  long drop_after_bytes = -1;  // the carrier drops once this many bytes have gone out
  // What SecondsUntilReady says; without it the line is ready at once.
  std::function<double()> until_ready;

 private:
  Transcript& transcript_;
  int port_ = 0;
  bool open_ = false;
  std::string sent_;
  std::deque<unsigned char> rx_;
};

// The real interpreter and screen, with every byte also kept in the transcript.
class FakeConsole : public Console {
 public:
  explicit FakeConsole(Transcript& t) : transcript_(t) {}

  void Write(std::string_view bytes) override {
    transcript_.Add(Transcript::kLocal, bytes);
    written_ += bytes;
    std::string shown(bytes);
    std::replace(shown.begin(), shown.end(), '\xFF', ' ');
    interpreter_.Feed(shown, screen_);
  }
  void WriteText(std::string_view text) override {
    transcript_.Add(Transcript::kLocal, text);
    written_ += text;
    PutText(text, interpreter_.attr(), screen_);
  }
  void SetCursor(int row, int col) override {
    screen_.cursor_row = std::clamp(row, 1, Screen::kRows);
    screen_.cursor_col = std::clamp(col, 1, Screen::kCols);
  }
  int CursorRow() const override { return screen_.cursor_row; }
  int CursorCol() const override { return screen_.cursor_col; }
  const Screen& screen() const override { return screen_; }
  void Flush() override { ++flushes; }
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  bool Headless() const override { return true; }
  void Bell() override { ++bells; }
  int TerminalFd() const override { return -1; }
  bool StderrIsSeparate() const override { return stderr_separate; }

  const std::string& written() const { return written_; }
  void ClearWritten() { written_.clear(); }

  int flushes = 0;
  int suspends = 0;
  int resumes = 0;
  int bells = 0;
  bool stderr_separate = true;

 private:
  Transcript& transcript_;
  AnsiInterpreter interpreter_;
  Screen screen_;
  std::string written_;
};

class FakeKeyboard : public Keyboard {
 public:
  std::string Poll() override {
    if (keys_.empty()) return "";
    std::string k = keys_.front();
    keys_.pop_front();
    return k;
  }
  int Peek() override {
    if (keys_.empty()) {
      // A key that arrives just after this look, before the next poll.
      if (!late_.empty()) keys_.push_back(std::exchange(late_, {}));
      return 0;
    }
    const std::string& k = keys_.front();
    if (k.size() >= 2 && k[0] == '\0') return -static_cast<unsigned char>(k[1]);
    return static_cast<unsigned char>(k[0]);
  }
  int WaitFd() const override { return -1; }
  double PendingTimeout() override { return -1; }
  bool LastKeyFromWatcher() const override { return from_watcher; }

  void Press(std::string key) { keys_.push_back(std::move(key)); }
  // Every key counts as sent by dankmire-watch while this is set.
  bool from_watcher = false;
  void PressRightAfterNextPeek(std::string key) { late_ = std::move(key); }
  void PressExtended(int scan_code) { Press(std::string(1, '\0') + static_cast<char>(scan_code)); }
  bool empty() const { return keys_.empty(); }

 private:
  std::deque<std::string> keys_;
  std::string late_;
};

// Advance moves both readings; setting `now` moves the time of day alone, as midnight or a
// sysop setting the system's time does.
class FakeClock : public Clock {
 public:
  double Now() override { return now; }
  std::chrono::nanoseconds Monotonic() override { return monotonic; }
  void Advance(double seconds) {
    now += seconds;
    if (now >= 86400.0) now -= 86400.0;  // the time of day starts again at midnight
    monotonic += std::chrono::nanoseconds(std::llround(seconds * 1e9));
  }
  double now = 12 * 3600.0;
  // Not 0, so nothing can take it for the start of the call.
  std::chrono::nanoseconds monotonic = std::chrono::hours(100);
};

// The break guard is recorded, never set on the test process itself.
class FakeSignals : public Signals {
 public:
  bool HangupSeen() const override { return hangup; }
  bool TerminateSeen() const override { return terminate; }
  void IgnoreBreakKeys() override { break_keys.push_back("ignore"); }
  void RestoreBreakKeys() override { break_keys.push_back("restore"); }
  bool hangup = false;
  bool terminate = false;
  std::vector<std::string> break_keys;  // "ignore" and "restore", in the order called
};

// The sysop's report, kept as the door's real one writes it on stderr.
class FakeReport : public SysopReport {
 public:
  void Note(std::string_view message) override {
    text += "dankmire: " + std::string(message) + "\n";
  }
  std::string text;  // every note, each "dankmire: " and the note on a line of its own
};

// What happens at a wait: bytes from the caller, a local key, or anything else a test needs.
struct Event {
  std::function<void()> act;
  double delay = 0.05;  // seconds the wait lasts before the event
};

// Waits deliver the scripted events one per wait; with none left, a wait simply lets its time
// pass, so an idle door reaches its inactivity exit instead of hanging a test.
class FakeWaiter : public Waiter {
 public:
  explicit FakeWaiter(FakeClock& clock) : clock_(clock) {}

  void WaitForInput(double max_seconds) override {
    // A door that never ends its wait is a failing test, not a hung one.
    if (++waits > kMaxWaits) throw std::runtime_error("the door waited for over a day");
    if (!events_.empty()) {
      Event& next = events_.front();
      if (next.delay > max_seconds) {  // not yet: this wait times out
        next.delay -= max_seconds;
        clock_.Advance(max_seconds);
        return;
      }
      Event e = std::move(next);
      events_.pop_front();
      clock_.Advance(e.delay);
      if (e.act) e.act();
      return;
    }
    clock_.Advance(max_seconds);
    idle_seconds += max_seconds;
  }
  // on_sleep is what happens while the door sleeps. A signal that comes then ends the sleep
  // soon, as the real wait's wake-up does; one that came before does not wake it again.
  void Sleep(double seconds) override {
    const bool signal_before = signalled && signalled();
    if (on_sleep) on_sleep();
    if (!signal_before && signalled && signalled()) seconds = std::min(seconds, kSignalWake);
    clock_.Advance(seconds);
    slept += seconds;
  }

  void Then(std::function<void()> act, double delay = 0.05) {
    events_.push_back({std::move(act), delay});
  }
  bool done() const { return events_.empty(); }

  static constexpr int kMaxWaits = 100000;
  // How long a sleep lasts once a signal has come during it.
  static constexpr double kSignalWake = 0.01;
  int waits = 0;
  double slept = 0;
  double idle_seconds = 0;
  std::function<void()> on_sleep;
  // Whether a signal has been recorded; without it signals never end a sleep.
  std::function<bool()> signalled;

 private:
  FakeClock& clock_;
  std::deque<Event> events_;
};

class FakeSpeaker : public Speaker {
 public:
  void Tone(int hertz, double seconds) override { tones.emplace_back(hertz, seconds); }
  std::vector<std::pair<int, double>> tones;
};

class FakeCommands : public CommandRunner {
 public:
  void RunCommand(std::string_view command_line) override {
    commands.emplace_back(command_line);
    if (on_run) on_run(command_line);
  }
  std::string ShellRefusal() const override { return shell_refusal; }
  std::vector<std::string> commands;
  std::string shell_refusal;  // what ShellRefusal answers; empty: the shell may run
  std::function<void(std::string_view)> on_run;
};

// Files by name, matched case-insensitively as the DOS names are.
class FakeFiles : public Files {
 public:
  void Put(std::string name, std::string bytes) { files_[Fold(name)] = std::move(bytes); }
  std::optional<std::string> Get(std::string_view name) const {
    auto it = files_.find(Fold(name));
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

  // The file is there but opening it fails as the system does with errno `error`.
  void PutUnreadable(std::string name, int error) {
    files_[Fold(name)] = "";
    unreadable_.insert_or_assign(Fold(name), ErrnoStatus(error));
  }

  Result<std::unique_ptr<TextReader>> OpenText(std::string_view dos_name) override {
    if (Status openable = Openable(dos_name); !openable.ok()) return openable;
    return TextReaderFromString(files_.find(Fold(dos_name))->second);
  }
  bool Exists(std::string_view dos_pattern) override {
    return files_.count(Fold(dos_pattern)) != 0;
  }
  Result<std::string> ReadRecord(std::string_view dos_name, long record,
                                 std::size_t length) override {
    if (Status openable = Openable(dos_name); !openable.ok()) return openable;
    auto it = files_.find(Fold(dos_name));
    std::string out(length, ' ');
    if (record < 1) return out;
    const std::size_t start = static_cast<std::size_t>(record - 1) * length;
    for (std::size_t i = 0; i < length && start + i < it->second.size(); ++i)
      out[i] = it->second[start + i];
    return out;
  }
  Status WriteFile(std::string_view plain_name, std::string_view bytes) override {
    written.emplace_back(std::string(plain_name), std::string(bytes));
    files_[Fold(plain_name)] = std::string(bytes);
    return Status::Done();
  }
  Status AppendLine(std::string_view plain_name, std::string_view line) override {
    files_[Fold(plain_name)] += std::string(line) + "\n";
    return Status::Done();
  }
  // The game directory is /game; a directory is there when a file is in it. Names are shown
  // as written.
  Whereabouts Locate(std::string_view dos_name) override {
    std::string key = Fold(dos_name);
    while (!key.empty() && key.back() == '/') key.pop_back();
    std::string shown = Fold(dos_name, false);
    while (!shown.empty() && shown.back() == '/') shown.pop_back();
    Whereabouts where{shown.empty() ? "/game" : "/game/" + shown};
    if (const auto it = files_.find(key); it != files_.end()) {
      where.exists = where.regular = true;
      where.size = it->second.size();
    }
    for (const auto& [name, bytes] : files_) {
      if (name.starts_with(key + "/")) where.exists = where.directory = true;
    }
    if (key.empty()) where.exists = where.directory = true;
    return where;
  }

  std::vector<std::pair<std::string, std::string>> written;

  Result<FoundFile> FindFile(std::string_view plain_name) override {
    auto it = files_.find(Fold(plain_name));
    if (it == files_.end()) return ErrnoStatus(ENOENT);
    FoundFile found{std::string(plain_name), linked_.count(Fold(plain_name)) == 0, ""};
    if (found.plain) TextReaderFromString(it->second)->ReadLine(found.first_line);
    return found;
  }
  // A file under a name that is a link (hard or symbolic) to it.
  void PutLinked(std::string name, std::string bytes) {
    linked_.insert(Fold(name));
    Put(std::move(name), std::move(bytes));
  }

 private:
  std::set<std::string> linked_;
  Status Openable(std::string_view name) const {
    const std::string key = Fold(name);
    if (auto bad = unreadable_.find(key); bad != unreadable_.end()) return bad->second;
    if (files_.count(key) != 0) return Status::Done();
    return ErrnoStatus(ENOENT);
  }

  static std::string Fold(std::string_view name, bool lower = true) {
    std::string s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.size() >= 2 && s[1] == ':') s.erase(0, 2);
    while (!s.empty() && s[0] == '/') s.erase(0, 1);
    if (!lower) return s;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::map<std::string, std::string> files_;
  std::map<std::string, Status> unreadable_;
};

// A generator whose draws a test sets; without a script it counts up through [0, 1).
class FakeRandom : public Random {
 public:
  void Seed(std::uint32_t seed) override { seeds.push_back(seed); }
  double Next() override {
    if (!draws.empty()) {
      const double d = draws.front();
      draws.pop_front();
      return d;
    }
    return 0.0;
  }
  // Makes the next DrawRoll(n) give roll (1..n).
  void NextRoll(int roll, int n) { draws.push_back((roll - 0.5) / n); }
  std::deque<double> draws;
  std::vector<std::uint32_t> seeds;
};

// Everything a door needs, wired together, and a way to run a call to its end.
struct FakeDoorEnv {
  explicit FakeDoorEnv(std::string command_tail = "")
      : line(transcript),
        console(transcript),
        waiter(clock),
        door(DoorServices{line, console, keyboard, clock, waiter, speaker, commands, files, signals,
                          report},
             std::move(command_tail)) {
    waiter.signalled = [this] { return signals.hangup || signals.terminate; };
  }

  // Runs fn; true when the call ended (DoorExit) inside it.
  bool Run(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const CallEnded&) {
      return true;
    }
    return false;
  }

  // Caller's bytes delivered at the next wait.
  void CallerTypes(std::string bytes, double delay = 0.05) {
    waiter.Then([this, b = std::move(bytes)] { line.Receive(b); }, delay);
  }
  // A local key pressed at the next wait ("\0" + scan code for an extended key).
  void SysopPresses(std::string key, double delay = 0.05) {
    waiter.Then([this, k = std::move(key)] { keyboard.Press(k); }, delay);
  }
  void SysopPressesExtended(int scan_code, double delay = 0.05) {
    SysopPresses(std::string(1, '\0') + static_cast<char>(scan_code), delay);
  }
  void HangsUp(double delay = 0.05) {
    waiter.Then([this] { line.lost = true; }, delay);
  }

  // The caller the unit tests call as: node 1 on COM1, "Test Caller" at 38400 baud, level 100,
  // ANSI, with `minutes` minutes.
  static CallRecord RemoteCall(int minutes = 60) {
    CallRecord call;
    call.NodeNumber = 1;
    call.ComPort = 1;
    call.AnsiEnabled = 1;
    call.UserName = "Test Caller";
    call.SecurityLevel = 100;
    call.TimeAllowed = static_cast<std::int16_t>(minutes);
    call.CallerBaud = 38400;
    return call;
  }

  // A call that has been started as DoorInit would, without going through it: the port open
  // (none for ComPort 0), the record, the line end, the clock counting from now.
  void StartCall(const CallRecord& call, const DoorSettings& settings = {}) {
    door.ResumeCall(call, static_cast<std::int32_t>(clock.now), settings);
    int status = 0;
    line.SerialOpen(call.ComPort, status, 8, 0, 1, 0, 1, 0);
    line.open_calls.clear();
  }
  void StartRemote(int minutes = 60) { StartCall(RemoteCall(minutes)); }

  // The record changed in the middle of the call; the rest of the door (its colour, what it
  // was told) stays, and the time watch counts again from the call's start.
  void ChangeCall(const std::function<void(CallRecord&)>& change) {
    CallRecord call = door.call();
    change(call);
    door.ResumeCall(call, door.time_watch().StartTime(), door.settings());
  }

  Transcript transcript;
  FakeLine line;
  FakeConsole console;
  FakeKeyboard keyboard;
  FakeClock clock;
  FakeWaiter waiter;
  FakeSpeaker speaker;
  FakeCommands commands;
  FakeFiles files;
  FakeSignals signals;
  FakeReport report;
  Door door;
};

}  // namespace dankmire::testing
