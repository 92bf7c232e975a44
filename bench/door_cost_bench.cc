// What the door costs the machine while a caller sits at it, beside the same figures for a bare
// poll() echo loop (c_echo_loop) in the same run: wake-ups while idle, system calls per echoed
// key and per screen draw, CPU per received byte, and private memory. Both run on ptys of their
// own, the door as a remote call with a headless console. System calls are counted by
// strace -c attached for each stretch, less what the same process makes idle in the same time;
// without strace those figures are n/a. Wake-ups are voluntary context switches, counted
// without strace, which would add its own.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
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
constexpr int kDraws = 30;
constexpr auto kBaseline = 3s;
constexpr auto kIdle = 10s;

// One key and what comes back for it.
struct Key {
  const char* send;
  const char* echo;
};

// A program under measurement: its pty, its process, the keys it echoes at its prompt (taken in
// turn, so the door's field never fills) and the key that makes it draw its screen.
struct Subject {
  const char* name;
  Pty* line;
  DoorProcess* process;
  std::vector<Key> keys;
  Key draw;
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

// Nanoseconds on a CPU (the first field of schedstat).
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
  explicit Strace(pid_t pid)
      : file_(fs::temp_directory_path() / ("door_cost_bench-" + std::to_string(getpid()) + "-" +
                                           std::to_string(++runs_) + ".txt")) {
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
  static inline int runs_ = 0;  // one summary file per stretch
  fs::path file_;
  std::optional<DoorProcess> process_;
  bool attached_ = false;
  Steady::time_point start_;
};

// What both subjects make idle over the same stretch, counted side by side.
std::vector<std::optional<Calls>> IdleCalls(const std::vector<Subject*>& subjects) {
  std::vector<std::unique_ptr<Strace>> traces;
  for (Subject* s : subjects) traces.push_back(std::make_unique<Strace>(s->process->pid()));
  std::this_thread::sleep_for(kBaseline);
  std::vector<std::optional<Calls>> out;
  for (auto& t : traces) out.push_back(t->Stop());
  return out;
}

bool Expect(Pty& line, const std::string& text, std::size_t from) {
  if (line.WaitFor(text, 5s, from)) return true;
  std::fprintf(stderr, "door_cost_bench: no \"%s\" came back\n", text.c_str());
  return false;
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

bool Press(Subject& s, const Key& key) {
  const std::size_t from = s.line->output().size();
  s.line->Send(key.send);
  if (!Expect(*s.line, key.echo, from)) return false;
  WaitAsleep(s.process->pid());
  return true;
}

// Presses `count` keys in each subject, taking turns key by key so that both meet the same load
// on the machine; the seconds it took, or -1.
double PressKeys(const std::vector<Subject*>& subjects, int count) {
  const auto start = Steady::now();
  for (int i = 0; i < count; ++i) {
    for (Subject* s : subjects) {
      if (!Press(*s, s->keys[static_cast<std::size_t>(i) % s->keys.size()])) return -1;
    }
  }
  return std::chrono::duration<double>(Steady::now() - start).count();
}

// The system calls `count` presses of `key` (or of the echo keys) make, under strace.
std::optional<Calls> TracedPresses(Subject& s, int count, const Key* key) {
  Strace trace(s.process->pid());
  bool ok = true;
  for (int i = 0; ok && i < count; ++i) {
    ok = Press(s, key != nullptr ? *key : s.keys[static_cast<std::size_t>(i) % s.keys.size()]);
  }
  s.line->WaitQuiet(100ms, 2s);
  std::optional<Calls> calls = trace.Stop();
  if (!ok) return std::nullopt;
  return calls;
}

std::string Breakdown(const std::optional<Calls>& calls) {
  if (!calls) return "n/a";
  std::string out;
  char buf[64];
  for (const auto& [name, n] : calls->by_name) {
    if (n < 0.05 && n > -0.05) continue;
    std::snprintf(buf, sizeof buf, "%s%s %.1f", out.empty() ? "" : ", ", name.c_str(), n);
    out += buf;
  }
  return out.empty() ? "none" : out;
}

std::string Figure(std::optional<double> v) {
  if (!v) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, *v >= 100 || *v <= -100 ? "%.0f" : "%.2f", *v);
  return buf;
}

void Row(const char* what, std::optional<double> door, std::optional<double> loop) {
  std::string ratio = "-";
  if (door && loop && *loop > 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", *door / *loop);
    ratio = buf;
  }
  std::printf("%-50s %10s %10s %7s\n", what, Figure(door).c_str(), Figure(loop).c_str(),
              ratio.c_str());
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
  std::optional<Calls> key_idle, keys, draw_idle, draws;
  double timed_seconds = 0;
  long long timed_cpu_ns = 0;
  double idle_seconds = 0;
  long long idle_switches = 0;
  long long idle_cpu_ns = 0;
  long uss_kb = -1;
  long rss_kb = -1;
};

}  // namespace

int main() {
  std::printf("door_cost_bench: nproc %d, load average %s\n", CpuCount(), LoadAverage().c_str());

  Pty loop_line;
  StartOptions lo;
  lo.binary = DANKMIRE_ECHO_LOOP;
  CallerOnStdio(lo, loop_line);
  DoorProcess loop_process(lo);

  GameDir dir;
  Pty door_line;
  StartOptions o;
  o.args = {"1"};
  o.cwd = dir.path();
  o.env["DANKMIRE_COM1"] = door_line.slave_path();
  DoorProcess door_process(o);

  Subject door{
      "door", &door_line, &door_process, {{"a", "a"}, {"\b", "\b \b"}}, {"\r", "Choose A Option:"}};
  Subject loop{"C loop", &loop_line, &loop_process, {{"a", "a"}, {"\b", "\b"}}, {"\r", "\r"}};
  const std::vector<Subject*> both = {&door, &loop};

  const auto raw_deadline = Steady::now() + 5s;
  while (IsCooked(loop_line.slave()) && Steady::now() < raw_deadline) {
    std::this_thread::sleep_for(5ms);
  }
  for (int screen = 0; screen < 3; ++screen) {
    if (!Expect(door_line, "Continue", door_line.output().size())) return 1;
    door_line.WaitQuiet(100ms, 2s);
    door_line.Send(" ");
  }
  if (!Expect(door_line, "What is your name?:", 0)) return 1;
  door_line.WaitQuiet(300ms, 3s);

  // Keys at the name prompt: traced, then timed without strace.
  std::map<Subject*, Figures> fig;
  auto idle = IdleCalls(both);
  for (std::size_t i = 0; i < both.size(); ++i) fig[both[i]].key_idle = idle[i];
  for (Subject* s : both) fig[s].keys = TracedPresses(*s, kStracedKeys, nullptr);
  std::map<Subject*, long long> cpu_before;
  for (Subject* s : both) cpu_before[s] = CpuNanos(s->process->pid());
  const double timed_seconds = PressKeys(both, kTimedKeys);
  if (timed_seconds < 0) return 1;
  for (Subject* s : both) {
    fig[s].timed_seconds = timed_seconds;
    fig[s].timed_cpu_ns = CpuNanos(s->process->pid()) - cpu_before[s];
  }

  door_line.Send("Bench");
  door_line.WaitQuiet(100ms, 2s);
  door_line.Send("\r");
  if (!Expect(door_line, "Choose A Option:", 0)) return 1;
  door_line.WaitQuiet(300ms, 3s);

  // Screen draws at the main menu (Enter redraws it; the loop only echoes it).
  idle = IdleCalls(both);
  for (std::size_t i = 0; i < both.size(); ++i) fig[both[i]].draw_idle = idle[i];
  for (Subject* s : both) fig[s].draws = TracedPresses(*s, kDraws, &s->draw);

  // Idle at the main menu, both at once, with nothing attached.
  std::map<Subject*, std::pair<long long, long long>> before;
  for (Subject* s : both) {
    before[s] = {VoluntarySwitches(s->process->pid()), CpuNanos(s->process->pid())};
  }
  const auto idle_start = Steady::now();
  std::this_thread::sleep_for(kIdle);
  const double idle_seconds = std::chrono::duration<double>(Steady::now() - idle_start).count();
  for (Subject* s : both) {
    const pid_t pid = s->process->pid();
    fig[s].idle_seconds = idle_seconds;
    fig[s].idle_switches = VoluntarySwitches(pid) - before[s].first;
    fig[s].idle_cpu_ns = CpuNanos(pid) - before[s].second;
    fig[s].uss_kb = UssKb(pid);
    fig[s].rss_kb = StatusKb(pid, "VmRSS:");
  }

  door_line.CloseMaster();
  loop_line.CloseMaster();
  const auto door_status = door_process.Wait(5s);
  loop_process.Wait(5s);

  auto each = [&](auto f) {
    return std::pair<std::optional<double>, std::optional<double>>{f(fig[&door]), f(fig[&loop])};
  };
  auto row = [&](const char* what, auto f) {
    const auto [d, l] = each(f);
    Row(what, d, l);
  };
  std::printf("%-50s %10s %10s %7s\n", "figure", "door", "C loop", "ratio");
  row("wake-ups/s idle (voluntary ctxt switches, 10 s)", [](const Figures& f) {
    return std::optional<double>(static_cast<double>(f.idle_switches) / f.idle_seconds);
  });
  row("system calls/s idle (strace -c, 3 s)", [](const Figures& f) {
    return Map(f.draw_idle, [](const Calls& c) { return c.Total() / c.seconds; });
  });
  row("idle CPU, % of one core", [](const Figures& f) {
    return std::optional<double>(100.0 * static_cast<double>(f.idle_cpu_ns) / 1e9 / f.idle_seconds);
  });
  row("system calls per echoed key (strace -c)", [](const Figures& f) {
    return Map(PerUnit(f.keys, f.key_idle, kStracedKeys), [](const Calls& c) { return c.Total(); });
  });
  row("screen draw: write calls", [](const Figures& f) {
    return Map(PerUnit(f.draws, f.draw_idle, kDraws), [](const Calls& c) { return c.Writes(); });
  });
  row("screen draw: other system calls", [](const Figures& f) {
    return Map(PerUnit(f.draws, f.draw_idle, kDraws),
               [](const Calls& c) { return c.Total() - c.Writes(); });
  });
  row("CPU ns per received byte (1000 keys, one at a time)", [](const Figures& f) {
    const double idle_ns = static_cast<double>(f.idle_cpu_ns) / f.idle_seconds * f.timed_seconds;
    return std::optional<double>((static_cast<double>(f.timed_cpu_ns) - idle_ns) / kTimedKeys);
  });
  row("private memory (USS) kB",
      [](const Figures& f) { return std::optional<double>(static_cast<double>(f.uss_kb)); });
  row("resident memory (RSS) kB",
      [](const Figures& f) { return std::optional<double>(static_cast<double>(f.rss_kb)); });
  for (Subject* s : both) {
    std::printf("%s, per echoed key: %s\n", s->name,
                Breakdown(PerUnit(fig[s].keys, fig[s].key_idle, kStracedKeys)).c_str());
  }
  for (Subject* s : both) {
    std::printf("%s, per screen draw: %s\n", s->name,
                Breakdown(PerUnit(fig[s].draws, fig[s].draw_idle, kDraws)).c_str());
  }
  std::printf("door exit status after hang-up: %d\n", door_status ? *door_status : -999);
  return 0;
}
