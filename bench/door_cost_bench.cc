// What the door costs the machine, beside two C references in the same run: a door that reads
// its drop file and draws each screen file with one write() (c_one_write_door, the figure a
// door's work sets) and a bare poll() echo loop (c_echo_loop, the figure the kernel sets). All
// run on ptys of their own, the door as a remote call with a headless console. The figures: the
// time from a start to the first screen's first byte and the system calls made until that
// screen, a main-menu draw's time (also with a watcher attached to the door), keys typed at a
// person's pace (CPU per key, echo latency), wake-ups and CPU while idle, system calls per key
// and per draw, write calls per screen, and memory at a prompt. System calls are counted by
// strace, attached for each stretch, less what the same process makes idle in the same time;
// without strace those figures are n/a. Wake-ups are voluntary context switches, counted
// without strace, which would add its own.
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "pty_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dankmire::bench::Expect;
using dankmire::e2e::CallerOnStdio;
using dankmire::e2e::DoorProcess;
using dankmire::e2e::GameDir;
using dankmire::e2e::IsCooked;
using dankmire::e2e::Pty;
using dankmire::e2e::StartOptions;
using dankmire::e2e::StatusKb;
using Steady = std::chrono::steady_clock;

constexpr int kStracedKeys = 100;
constexpr int kTimedKeys = 1000;
constexpr int kStracedDraws = 30;
constexpr int kTimedDraws = 200;
constexpr int kStarts = 30;
constexpr int kPacedKeys = 100;
constexpr auto kKeyInterval = 100ms;  // a person typing: ten keys a second
constexpr auto kDrawInterval = 20ms;
constexpr auto kBaseline = 3s;
constexpr auto kIdle = 10s;
// The first write at least this long is the first screen going out.
constexpr long kScreenWrite = 256;

// One key and what comes back for it.
struct Key {
  const char* send;
  const char* echo;
};

// A program under measurement: its pty, its process, the keys it echoes at its prompt (taken in
// turn, so the door's field never fills), the key that makes it draw its screen and the text
// that ends the screen (none for the loop, which draws nothing).
struct Subject {
  const char* name;
  Pty* line;
  DoorProcess* process;
  std::vector<Key> keys;
  Key draw;
  bool draws = true;
};

// The sum of a per-thread counter over every thread of the process.
long long SumOverThreads(pid_t pid, const char* file, const std::string& key) {
  long long sum = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / file);
    std::string line;
    if (key.empty()) {
      long long value = 0;
      in >> value;
      sum += value;
      continue;
    }
    while (std::getline(in, line)) {
      if (line.rfind(key, 0) == 0) sum += std::atoll(line.c_str() + key.size());
    }
  }
  return sum;
}

// Nanoseconds on a CPU, user and system time together (the first field of schedstat).
long long CpuNanos(pid_t pid) { return SumOverThreads(pid, "schedstat", ""); }

long long VoluntarySwitches(pid_t pid) {
  return SumOverThreads(pid, "status", "voluntary_ctxt_switches:");
}

// Unique set size: the pages no other process shares.
long UssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  long kb = 0;
  bool found = false;
  while (std::getline(in, line)) {
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
      kb += std::atol(line.c_str() + line.find(':') + 1);
      found = true;
    }
  }
  return found ? kb : -1;
}

std::optional<std::string> StracePath() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/strace";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

fs::path ScratchFile(const char* what) {
  static int serial = 0;
  return fs::temp_directory_path() / ("door_cost_bench-" + std::to_string(getpid()) + "-" + what +
                                      "-" + std::to_string(++serial) + ".txt");
}

// System calls by name over one stretch, and how long it was.
struct Calls {
  std::map<std::string, double> by_name;
  double seconds = 0;

  double Total() const {
    double sum = 0;
    for (const auto& [name, n] : by_name) sum += n;
    return sum;
  }
  double Writes() const { return Of("write") + Of("writev"); }
  double Of(const std::string& name) const {
    const auto it = by_name.find(name);
    return it == by_name.end() ? 0 : it->second;
  }
};

// The calls per unit of work, less what the process makes idle in as long a time.
std::optional<Calls> PerUnit(const std::optional<Calls>& work, const std::optional<Calls>& idle,
                             int units) {
  if (!work || !idle || idle->seconds <= 0) return std::nullopt;
  Calls out = *work;
  const double scale = work->seconds / idle->seconds;
  for (const auto& [name, n] : idle->by_name) out.by_name[name] -= n * scale;
  for (auto& [name, n] : out.by_name) n /= units;
  return out;
}

// The table of strace -c: "% time  seconds  usecs/call  calls  [errors]  syscall".
std::map<std::string, double> ParseStraceSummary(const fs::path& file) {
  std::map<std::string, double> calls;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::vector<std::string> f;
    for (std::string s; fields >> s;) f.push_back(s);
    if (f.size() < 5 || f.back() == "total" || f[0].find_first_not_of("0123456789.") == 0) {
      continue;
    }
    calls[f.back()] += std::atof(f[3].c_str());
  }
  return calls;
}

// strace -c attached to a running process (and its threads) for a stretch of its life.
class Strace {
 public:
  explicit Strace(pid_t pid) : file_(ScratchFile("calls")) {
    const std::optional<std::string> strace = StracePath();
    if (!strace) return;
    StartOptions o;
    o.binary = *strace;
    o.args = {"-c", "-f", "-o", file_.string(), "-p", std::to_string(pid)};
    process_.emplace(o);
    const auto deadline = Steady::now() + 5s;
    while (process_->Running() && Steady::now() < deadline) {
      if (process_->stderr_text().find("attached") != std::string::npos) {
        attached_ = true;
        start_ = Steady::now();
        return;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  ~Strace() {
    std::error_code ec;
    fs::remove(file_, ec);
  }
  Strace(const Strace&) = delete;
  Strace& operator=(const Strace&) = delete;

  // Detaches; nullopt when strace is missing or could not attach.
  std::optional<Calls> Stop() {
    if (!attached_) return std::nullopt;
    const auto end = Steady::now();
    process_->Signal(SIGINT);
    if (!process_->Wait(5s)) return std::nullopt;
    Calls calls;
    calls.by_name = ParseStraceSummary(file_);
    calls.seconds = std::chrono::duration<double>(end - start_).count();
    return calls;
  }

 private:
  fs::path file_;
  std::optional<DoorProcess> process_;
  bool attached_ = false;
  Steady::time_point start_;
};

// What every subject makes idle over the same stretch, counted side by side.
std::vector<std::optional<Calls>> IdleCalls(const std::vector<Subject*>& subjects) {
  std::vector<std::unique_ptr<Strace>> traces;
  for (Subject* s : subjects) traces.push_back(std::make_unique<Strace>(s->process->pid()));
  std::this_thread::sleep_for(kBaseline);
  std::vector<std::optional<Calls>> out;
  for (auto& t : traces) out.push_back(t->Stop());
  return out;
}

// The process state letter of /proc/PID/stat ('S' while it sleeps in a wait).
char State(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const std::size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

// Waits until the process sleeps again after its echo: a key sent sooner would be found by the
// reads that end the last key's pass, and cost less than one typed by a person.
void WaitAsleep(pid_t pid) {
  const auto deadline = Steady::now() + 2s;
  while (State(pid) != 'S' && Steady::now() < deadline) std::this_thread::sleep_for(20us);
}

// Microseconds from the key's send until what answers it is back; -1 when it did not come.
double Press(Subject& s, const Key& key) {
  const std::size_t from = s.line->output().size();
  const auto sent = Steady::now();
  s.line->Send(key.send);
  if (!Expect(*s.line, key.echo, from)) return -1;
  const double micros = std::chrono::duration<double, std::micro>(Steady::now() - sent).count();
  WaitAsleep(s.process->pid());
  return micros;
}

const Key& KeyAt(const Subject& s, int i) {
  return s.keys[static_cast<std::size_t>(i) % s.keys.size()];
}

// The subject that takes the j-th press of turn i: each goes first in as many turns as the
// others, for the first press after a pause pays for waking the machine up (on a virtual
// machine, by far the most of a key's cost at a person's pace).
Subject* InTurn(const std::vector<Subject*>& subjects, int i, std::size_t j) {
  return subjects[(static_cast<std::size_t>(i) + j) % subjects.size()];
}

// Presses `count` keys in each subject, taking turns key by key so that all meet the same load
// on the machine; the seconds it took, or -1.
double PressKeys(const std::vector<Subject*>& subjects, int count) {
  const auto start = Steady::now();
  for (int i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < subjects.size(); ++j) {
      Subject* s = InTurn(subjects, i, j);
      if (Press(*s, KeyAt(*s, i)) < 0) return -1;
    }
  }
  return std::chrono::duration<double>(Steady::now() - start).count();
}

// Each subject's presses of its own key (the draw key, or its echo keys), `count` of them in
// turns, `interval` apart: each one's microseconds and the CPU nanoseconds over them all.
struct Paced {
  std::vector<double> micros;
  long long cpu_ns = 0;
};
std::optional<std::map<Subject*, Paced>> PacedPresses(const std::vector<Subject*>& subjects,
                                                      int count, bool draw,
                                                      Steady::duration interval,
                                                      const std::function<void()>& between) {
  std::map<Subject*, Paced> out;
  std::map<Subject*, long long> before;
  for (Subject* s : subjects) before[s] = CpuNanos(s->process->pid());
  auto next = Steady::now();
  for (int i = 0; i < count; ++i) {
    next += interval;
    for (std::size_t j = 0; j < subjects.size(); ++j) {
      Subject* s = InTurn(subjects, i, j);
      const double micros = Press(*s, draw ? s->draw : KeyAt(*s, i));
      if (micros < 0) return std::nullopt;
      out[s].micros.push_back(micros);
      s->line->Drain();
    }
    if (between) between();
    std::this_thread::sleep_until(next);
  }
  for (Subject* s : subjects) out[s].cpu_ns = CpuNanos(s->process->pid()) - before[s];
  return out;
}

// The system calls `count` presses of `key` (or of the echo keys) make, under strace.
std::optional<Calls> TracedPresses(Subject& s, int count, const Key* key) {
  Strace trace(s.process->pid());
  bool ok = true;
  for (int i = 0; ok && i < count; ++i) ok = Press(s, key != nullptr ? *key : KeyAt(s, i)) >= 0;
  s.line->WaitQuiet(100ms, 2s);
  std::optional<Calls> calls = trace.Stop();
  if (!ok) return std::nullopt;
  return calls;
}

// How a subject is started: the options for a fresh line.
using Starter = std::function<StartOptions(Pty& line)>;

// Microseconds from the start of the process to the first byte of its first screen; -1 when
// none came.
double StartToFirstByte(const Starter& starter) {
  Pty line;
  const StartOptions o = starter(line);
  const auto start = Steady::now();
  DoorProcess process(o);
  pollfd first{line.master(), POLLIN, 0};
  const bool came = poll(&first, 1, 5000) == 1;
  const double micros = std::chrono::duration<double, std::micro>(Steady::now() - start).count();
  line.WaitQuiet(50ms, 2s);
  line.CloseMaster();
  process.Wait(5s);
  return came ? micros : -1;
}

// The system calls of one start, from its execve to the first write of its first screen (that
// one included), by name; nullopt without strace.
std::optional<std::map<std::string, double>> CallsToFirstScreen(const Starter& starter) {
  const std::optional<std::string> strace = StracePath();
  if (!strace) return std::nullopt;
  const fs::path file = ScratchFile("start");
  Pty line;
  StartOptions o = starter(line);
  const std::string binary = o.binary.empty() ? dankmire::e2e::DoorBinary() : o.binary;
  o.args.insert(o.args.begin(), {"-f", "-qq", "-o", file.string(), binary});
  o.binary = *strace;
  {
    DoorProcess process(o);
    line.WaitFor("\x1b", 10s);
    line.WaitQuiet(200ms, 3s);
    line.CloseMaster();
    process.Wait(5s);
  }
  std::map<std::string, double> calls;
  std::ifstream in(file);
  bool screen = false;
  for (std::string l; !screen && std::getline(in, l);) {
    // "PID name(args) = result", or its two halves around another process's lines; strace pads
    // a PID of fewer than five digits with blanks.
    const std::size_t at = l.find(' ');
    if (at == std::string::npos) continue;
    const std::size_t name_at = l.find_first_not_of(' ', at);
    if (name_at == std::string::npos) continue;
    const std::string rest = l.substr(name_at);
    const bool resumed = rest.rfind("<... ", 0) == 0;
    if (!resumed && (rest.empty() || !std::isalpha(static_cast<unsigned char>(rest[0])))) continue;
    const std::size_t name_start = resumed ? 5 : 0;
    const std::size_t name_end = rest.find_first_of(" (", name_start);
    const std::string name = rest.substr(name_start, name_end - name_start);
    if (!resumed && rest.find("<unfinished ...>") == std::string::npos) ++calls[name];
    if (resumed) ++calls[name];
    const std::size_t result = rest.rfind(") = ");
    const bool a_write = name == "write" || name == "writev" || name == "sendto";
    if (a_write && result != std::string::npos &&
        std::atol(rest.c_str() + result + 4) >= kScreenWrite) {
      screen = true;
    }
  }
  std::error_code ec;
  fs::remove(file, ec);
  if (!screen) return std::nullopt;
  return calls;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

std::string Breakdown(const std::map<std::string, double>& by_name) {
  std::vector<std::pair<double, std::string>> sorted;
  for (const auto& [name, n] : by_name) {
    if (n >= 0.05 || n <= -0.05) sorted.emplace_back(-n, name);
  }
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  char buf[64];
  for (const auto& [n, name] : sorted) {
    std::snprintf(buf, sizeof buf, "%s%s %.1f", out.empty() ? "" : ", ", name.c_str(), -n);
    out += buf;
  }
  return out.empty() ? "none" : out;
}

std::string Breakdown(const std::optional<Calls>& calls) {
  return calls ? Breakdown(calls->by_name) : "n/a";
}

std::string Figure(std::optional<double> v) {
  if (!v) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, *v >= 100 || *v <= -100 ? "%.0f" : "%.2f", *v);
  return buf;
}

std::string Ratio(std::optional<double> a, std::optional<double> b) {
  if (!a || !b || *b <= 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", *a / *b);
  return buf;
}

// One figure for the door, the one-write door and the loop, with the door's ratios to each.
void Row(const char* what, std::optional<double> door, std::optional<double> c_door,
         std::optional<double> loop) {
  std::printf("%-52s %9s %9s %9s %7s %7s\n", what, Figure(door).c_str(), Figure(c_door).c_str(),
              Figure(loop).c_str(), Ratio(door, c_door).c_str(), Ratio(door, loop).c_str());
}

template <typename F>
std::optional<double> Map(const std::optional<Calls>& calls, F f) {
  if (!calls) return std::nullopt;
  return f(*calls);
}

int CpuCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0)
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  return CPU_COUNT(&set);
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The figures of one subject, filled in as the run goes.
struct Figures {
  std::optional<double> start_micros;
  std::optional<std::map<std::string, double>> start_calls;
  std::optional<Calls> key_idle, keys, draw_idle, draws;
  double timed_seconds = 0;
  long long timed_cpu_ns = 0;
  Paced paced_keys;
  std::optional<double> draw_micros, watched_draw_micros;
  double idle_seconds = 0;
  long long idle_switches = 0;
  long long idle_cpu_ns = 0;
  long uss_kb = -1;
  long rss_kb = -1;
};

std::optional<double> Some(double v) { return v < 0 ? std::nullopt : std::optional<double>(v); }

// The door and the one-write door as a BBS starts them, in dir, on `line`; the loop on stdio.
StartOptions DoorStart(const GameDir& dir, Pty& line) {
  StartOptions o;
  o.args = {"1"};
  o.cwd = dir.path();
  o.env["DANKMIRE_COM1"] = line.slave_path();
  o.env["XDG_RUNTIME_DIR"] = "";  // the watch socket in the game directory, where the tool looks
  return o;
}

StartOptions OneWriteStart(const GameDir& dir, Pty& line) {
  StartOptions o;
  o.binary = DANKMIRE_ONE_WRITE_DOOR;
  o.cwd = dir.path();
  CallerOnStdio(o, line);
  return o;
}

}  // namespace

int main() {
  std::printf("door_cost_bench: nproc %d, load average %s\n", CpuCount(), LoadAverage().c_str());
  GameDir dir;

  // Starts first, one after the other in turns, each on a fresh line.
  std::vector<double> door_starts, c_door_starts;
  const Starter door_starter = [&dir](Pty& line) { return DoorStart(dir, line); };
  const Starter c_door_starter = [&dir](Pty& line) { return OneWriteStart(dir, line); };
  for (int i = 0; i < kStarts; ++i) {
    door_starts.push_back(StartToFirstByte(door_starter));
    c_door_starts.push_back(StartToFirstByte(c_door_starter));
    if (door_starts.back() < 0 || c_door_starts.back() < 0) {
      std::fprintf(stderr, "door_cost_bench: a start drew no screen\n");
      return 1;
    }
  }
  const auto door_start_calls = CallsToFirstScreen(door_starter);
  const auto c_door_start_calls = CallsToFirstScreen(c_door_starter);

  Pty loop_line;
  StartOptions lo;
  lo.binary = DANKMIRE_ECHO_LOOP;
  CallerOnStdio(lo, loop_line);
  DoorProcess loop_process(lo);

  Pty c_door_line;
  DoorProcess c_door_process(OneWriteStart(dir, c_door_line));

  Pty door_line;
  DoorProcess door_process(DoorStart(dir, door_line));

  Subject door{
      "door", &door_line, &door_process, {{"a", "a"}, {"\b", "\b \b"}}, {"\r", "Choose A Option:"}};
  Subject c_door{"C door",
                 &c_door_line,
                 &c_door_process,
                 {{"a", "a"}, {"\b", "\b \b"}},
                 {"\r", "Choose A Option:"}};
  Subject loop{"C loop",     &loop_line, &loop_process, {{"a", "a"}, {"\b", "\b"}},
               {"\r", "\r"}, false};
  const std::vector<Subject*> all = {&door, &c_door, &loop};
  const std::vector<Subject*> drawing = {&door, &c_door};

  const auto raw_deadline = Steady::now() + 5s;
  while (IsCooked(loop_line.slave()) && Steady::now() < raw_deadline) {
    std::this_thread::sleep_for(5ms);
  }
  if (!Expect(c_door_line, "Continue", 0)) return 1;
  c_door_line.WaitQuiet(100ms, 2s);
  c_door_line.Send(" ");
  if (!Expect(c_door_line, "Choose A Option:", 0)) return 1;
  for (int screen = 0; screen < 3; ++screen) {
    if (!Expect(door_line, "Continue", door_line.output().size())) return 1;
    door_line.WaitQuiet(100ms, 2s);
    door_line.Send(" ");
  }
  if (!Expect(door_line, "What is your name?:", 0)) return 1;
  door_line.WaitQuiet(300ms, 3s);

  std::map<Subject*, Figures> fig;
  fig[&door].start_micros = Median(door_starts);
  fig[&c_door].start_micros = Median(c_door_starts);
  fig[&door].start_calls = door_start_calls;
  fig[&c_door].start_calls = c_door_start_calls;

  // Keys at the prompt: traced, then timed back to back, then at a person's pace.
  auto idle = IdleCalls(all);
  for (std::size_t i = 0; i < all.size(); ++i) fig[all[i]].key_idle = idle[i];
  for (Subject* s : all) fig[s].keys = TracedPresses(*s, kStracedKeys, nullptr);
  std::map<Subject*, long long> cpu_before;
  for (Subject* s : all) cpu_before[s] = CpuNanos(s->process->pid());
  const double timed_seconds = PressKeys(all, kTimedKeys);
  if (timed_seconds < 0) return 1;
  for (Subject* s : all) {
    fig[s].timed_seconds = timed_seconds;
    fig[s].timed_cpu_ns = CpuNanos(s->process->pid()) - cpu_before[s];
  }
  const auto paced = PacedPresses(all, kPacedKeys, false, kKeyInterval, {});
  if (!paced) return 1;
  for (Subject* s : all) fig[s].paced_keys = paced->at(s);

  door_line.Send("Bench");
  door_line.WaitQuiet(100ms, 2s);
  door_line.Send("\r");
  if (!Expect(door_line, "Choose A Option:", 0)) return 1;
  door_line.WaitQuiet(300ms, 3s);

  // Screen draws at the main menu (Enter draws it again; the loop only echoes it): traced, then
  // timed.
  idle = IdleCalls(all);
  for (std::size_t i = 0; i < all.size(); ++i) fig[all[i]].draw_idle = idle[i];
  for (Subject* s : all) fig[s].draws = TracedPresses(*s, kStracedDraws, &s->draw);
  const auto draws = PacedPresses(drawing, kTimedDraws, true, kDrawInterval, {});
  if (!draws) return 1;
  for (Subject* s : drawing) fig[s].draw_micros = Median(draws->at(s).micros);

  // Idle at the main menu, all at once, with nothing attached.
  std::map<Subject*, std::pair<long long, long long>> before;
  for (Subject* s : all) {
    before[s] = {VoluntarySwitches(s->process->pid()), CpuNanos(s->process->pid())};
  }
  const auto idle_start = Steady::now();
  std::this_thread::sleep_for(kIdle);
  const double idle_seconds = std::chrono::duration<double>(Steady::now() - idle_start).count();
  for (Subject* s : all) {
    const pid_t pid = s->process->pid();
    fig[s].idle_seconds = idle_seconds;
    fig[s].idle_switches = VoluntarySwitches(pid) - before[s].first;
    fig[s].idle_cpu_ns = CpuNanos(pid) - before[s].second;
    fig[s].uss_kb = UssKb(pid);
    fig[s].rss_kb = StatusKb(pid, "VmRSS:");
  }

  // The same draws with a sysop watching the door through the real tool.
  {
    Pty watcher_pty;
    DoorProcess watcher(dankmire::bench::WatcherStart(dir, watcher_pty));
    if (!Expect(watcher_pty, "Choose A Option:", 0)) return 1;
    watcher_pty.WaitQuiet(200ms, 3s);
    const auto watched = PacedPresses(drawing, kTimedDraws, true, kDrawInterval,
                                      [&watcher_pty] { watcher_pty.Drain(); });
    if (!watched) return 1;
    fig[&door].watched_draw_micros = Median(watched->at(&door).micros);
    watcher.Signal(SIGTERM);
    watcher_pty.WaitQuiet(100ms, 2s);
    watcher.Wait(5s);
  }

  door_line.CloseMaster();
  c_door_line.CloseMaster();
  loop_line.CloseMaster();
  const auto door_status = door_process.Wait(5s);
  c_door_process.Wait(5s);
  loop_process.Wait(5s);

  auto row = [&](const char* what, auto f) {
    Row(what, f(fig[&door]), f(fig[&c_door]), f(fig[&loop]));
  };
  std::printf("%-52s %9s %9s %9s %7s %7s\n", "figure", "door", "C door", "C loop", "/C door",
              "/C loop");
  row("start to the first screen's first byte, us (median)",
      [](const Figures& f) { return f.start_micros; });
  row("system calls to the first screen (strace -f)", [](const Figures& f) {
    if (!f.start_calls) return std::optional<double>();
    double sum = 0;
    for (const auto& [name, n] : *f.start_calls) sum += n;
    return std::optional<double>(sum);
  });
  row("main-menu draw, us (median, Enter to its prompt)",
      [](const Figures& f) { return f.draw_micros; });
  row("main-menu draw with one watcher, us (median)",
      [](const Figures& f) { return f.watched_draw_micros; });
  row("screen draw: write calls", [](const Figures& f) {
    return Map(PerUnit(f.draws, f.draw_idle, kStracedDraws),
               [](const Calls& c) { return c.Writes(); });
  });
  row("screen draw: other system calls", [](const Figures& f) {
    return Map(PerUnit(f.draws, f.draw_idle, kStracedDraws),
               [](const Calls& c) { return c.Total() - c.Writes(); });
  });
  row("CPU us per key at 10 keys/s (user+sys)", [](const Figures& f) {
    return Some(static_cast<double>(f.paced_keys.cpu_ns) / 1e3 / kPacedKeys);
  });
  row("echo latency at 10 keys/s, us p50",
      [](const Figures& f) { return Some(Percentile(f.paced_keys.micros, 0.5)); });
  row("echo latency at 10 keys/s, us p99",
      [](const Figures& f) { return Some(Percentile(f.paced_keys.micros, 0.99)); });
  row("CPU ns per received byte (1000 keys, back to back)", [](const Figures& f) {
    const double idle_ns = static_cast<double>(f.idle_cpu_ns) / f.idle_seconds * f.timed_seconds;
    return Some((static_cast<double>(f.timed_cpu_ns) - idle_ns) / kTimedKeys);
  });
  row("system calls per echoed key (strace -c)", [](const Figures& f) {
    return Map(PerUnit(f.keys, f.key_idle, kStracedKeys), [](const Calls& c) { return c.Total(); });
  });
  row("wake-ups/s idle (voluntary ctxt switches, 10 s)", [](const Figures& f) {
    return std::optional<double>(static_cast<double>(f.idle_switches) / f.idle_seconds);
  });
  row("system calls/s idle (strace -c, 3 s)", [](const Figures& f) {
    return Map(f.draw_idle, [](const Calls& c) { return c.Total() / c.seconds; });
  });
  row("idle CPU, % of one core", [](const Figures& f) {
    return std::optional<double>(100.0 * static_cast<double>(f.idle_cpu_ns) / 1e9 / f.idle_seconds);
  });
  row("private memory (USS) kB at a prompt",
      [](const Figures& f) { return Some(static_cast<double>(f.uss_kb)); });
  row("resident memory (RSS) kB at a prompt",
      [](const Figures& f) { return Some(static_cast<double>(f.rss_kb)); });
  for (Subject* s : drawing) {
    const auto& calls = fig[s].start_calls;
    std::printf("%s, to the first screen: %s\n", s->name,
                calls ? Breakdown(*calls).c_str() : "n/a");
  }
  for (Subject* s : all) {
    std::printf("%s, per echoed key: %s\n", s->name,
                Breakdown(PerUnit(fig[s].keys, fig[s].key_idle, kStracedKeys)).c_str());
  }
  for (Subject* s : all) {
    std::printf("%s, per screen draw: %s\n", s->name,
                Breakdown(PerUnit(fig[s].draws, fig[s].draw_idle, kStracedDraws)).c_str());
  }
  std::printf("door exit status after hang-up: %d\n", door_status ? *door_status : -999);
  return 0;
}
