// Many callers at once, as a busy BBS has them: 200 doors, each a remote call on a pty of its
// own (the caller on stdin and stdout, as Linux BBS software starts a door), all sharing one
// game directory as node 1. Each is driven through the intro screens and the name prompt to
// its main menu; then the doors' CPU over 10 idle seconds and each one's memory are measured,
// and every caller hangs up at once: each door must end within 2 seconds with status 0.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_harness.h"

namespace {

using namespace std::chrono_literals;
using dankmire::e2e::CallerOnStdio;
using dankmire::e2e::CpuNanos;
using dankmire::e2e::DoorProcess;
using dankmire::e2e::GameDir;
using dankmire::e2e::Pty;
using dankmire::e2e::StartOptions;
using dankmire::e2e::StatusKb;
using Steady = std::chrono::steady_clock;

constexpr int kDoors = 200;
constexpr auto kIdle = 10s;
constexpr auto kHangupLimit = 2s;
constexpr double kCpuGoalPercent = 5.0;
constexpr long kMemoryGoalKb = 4096;

// A prompt counts as shown once the door has been quiet this long after it: by then it is
// waiting for the key, and the key is not purged as typed-ahead.
constexpr auto kQuiet = 100ms;
// A key that changed nothing in this time was taken as typed-ahead: it is sent again.
constexpr auto kResend = 5s;
constexpr auto kReachMenuLimit = 120s;

// The steps from the start to the main menu: the text to wait for, then the key to send.
struct Step {
  const char* text;
  const char* key;
};
constexpr Step kSteps[] = {
    {"Continue", " "},
    {"Continue", " "},
    {"Continue", " "},
    {"What is your name?:", "Loader"},
    {"Loader", "\r"},  // Enter alone, once the echo of the name is back
    {"Choose A Option:", nullptr},
};
constexpr int kMenuStep = static_cast<int>(std::size(kSteps)) - 1;

// One caller: the pty, the door, and how far the caller has got.
struct Caller {
  std::unique_ptr<Pty> pty;
  std::unique_ptr<DoorProcess> door;
  int step = 0;
  std::size_t from = 0;  // output offset where the current step's text is looked for
  Steady::time_point last_output;
  Steady::time_point sent;
  std::optional<Steady::time_point> ended;
  int status = -999;

  bool AtMenu() const { return step == kMenuStep && Seen(); }
  bool Seen() const { return pty->output().find(kSteps[step].text, from) != std::string::npos; }

  void Pump(Steady::time_point now) {
    const std::size_t before = pty->output().size();
    pty->Drain();
    if (pty->output().size() != before) last_output = now;
    if (step == kMenuStep || now - last_output < kQuiet) return;
    if (Seen()) {
      from = pty->output().size();
      pty->Send(kSteps[step].key);
      sent = now;
      ++step;
    } else if (step > 0 && now - sent > kResend && kSteps[step - 1].key[0] == ' ') {
      pty->Send(" ");  // the pause key arrived before the pause: press it again
      sent = now;
    }
  }
};

void RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// utime + stime in clock ticks (fields 14 and 15 of /proc/PID/stat).
long long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t name_end = text.rfind(')');  // the command name may hold blanks
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(text.substr(name_end + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// Nanoseconds on a CPU (/proc/PID/schedstat): the same time, finer than the ticks.
struct Spread {
  long min, median, max;
};
Spread SpreadOf(std::vector<long> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

void PollOutput(const std::vector<Caller>& callers, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  for (const Caller& c : callers) {
    if (c.pty->master() >= 0) fds.push_back({c.pty->master(), POLLIN, 0});
  }
  poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
}

bool DriveToMenus(std::vector<Caller>& callers) {
  const auto deadline = Steady::now() + kReachMenuLimit;
  for (;;) {
    const auto now = Steady::now();
    int at_menu = 0;
    for (Caller& c : callers) {
      c.Pump(now);
      at_menu += c.AtMenu() ? 1 : 0;
    }
    if (at_menu == kDoors) return true;
    if (now > deadline) {
      std::fprintf(stderr, "load_bench: only %d of %d doors reached the main menu\n", at_menu,
                   kDoors);
      return false;
    }
    PollOutput(callers, 10ms);
  }
}

// Hangs every caller up, then collects the exits; true when each came within the limit.
bool HangUpAll(std::vector<Caller>& callers, double& slowest_seconds) {
  std::vector<Steady::time_point> closed(callers.size());
  for (std::size_t i = 0; i < callers.size(); ++i) {
    callers[i].pty->CloseMaster();
    closed[i] = Steady::now();
  }
  const auto deadline = Steady::now() + kHangupLimit + 1s;
  for (;;) {
    std::size_t done = 0;
    for (Caller& c : callers) {
      if (!c.ended && !c.door->Running()) {
        c.ended = Steady::now();
        c.status = c.door->Wait(0ms).value_or(-999);
      }
      done += c.ended ? 1 : 0;
    }
    if (done == callers.size() || Steady::now() > deadline) break;
    std::this_thread::sleep_for(2ms);
  }
  bool ok = true;
  slowest_seconds = 0;
  for (std::size_t i = 0; i < callers.size(); ++i) {
    const Caller& c = callers[i];
    if (!c.ended) {
      ok = false;
      continue;
    }
    const double took = std::chrono::duration<double>(*c.ended - closed[i]).count();
    slowest_seconds = std::max(slowest_seconds, took);
    if (took > std::chrono::duration<double>(kHangupLimit).count() || c.status != 0) ok = false;
  }
  return ok;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main() {
  RaiseFileLimit();
  std::printf("nproc: %ld\n", sysconf(_SC_NPROCESSORS_ONLN));

  GameDir dir;  // every door only reads it
  std::vector<Caller> callers(kDoors);
  const auto start = Steady::now();
  for (Caller& c : callers) {
    c.pty = std::make_unique<Pty>();
    StartOptions o;
    o.args = {"1"};
    o.cwd = dir.path();
    CallerOnStdio(o, *c.pty);
    c.door = std::make_unique<DoorProcess>(o);
    c.pty->CloseSlave();  // the door holds it now; the master's close is then its hang-up
    c.last_output = Steady::now();
  }
  if (!DriveToMenus(callers)) return 1;
  const double to_menus = std::chrono::duration<double>(Steady::now() - start).count();
  // Let the last menus settle before the idle time starts.
  std::this_thread::sleep_for(500ms);
  for (Caller& c : callers) c.pty->Drain();

  std::vector<long long> before, nanos_before;
  std::vector<std::size_t> output_before;
  for (const Caller& c : callers) {
    before.push_back(CpuTicks(c.door->pid()));
    nanos_before.push_back(CpuNanos(c.door->pid()));
    output_before.push_back(c.pty->output().size());
  }
  const auto idle_start = Steady::now();
  // Reading what the doors send keeps their output from backing up; idle, it is nothing.
  while (Steady::now() - idle_start < kIdle) {
    for (Caller& c : callers) c.pty->Drain();
    PollOutput(callers, 100ms);
  }
  const double idle_seconds = std::chrono::duration<double>(Steady::now() - idle_start).count();
  long long ticks = 0, nanos = 0;
  std::size_t sent_while_idle = 0;
  for (std::size_t i = 0; i < callers.size(); ++i) {
    ticks += CpuTicks(callers[i].door->pid()) - before[i];
    nanos += CpuNanos(callers[i].door->pid()) - nanos_before[i];
    sent_while_idle += callers[i].pty->output().size() - output_before[i];
  }
  const double cpu_percent =
      100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / idle_seconds;

  std::vector<long> rss, hwm;
  for (const Caller& c : callers) {
    rss.push_back(StatusKb(c.door->pid(), "VmRSS:"));
    hwm.push_back(StatusKb(c.door->pid(), "VmHWM:"));
  }
  const Spread rss_kb = SpreadOf(rss), hwm_kb = SpreadOf(hwm);

  double slowest_exit = 0;
  const bool ended_well = HangUpAll(callers, slowest_exit);
  int exited_zero = 0;
  for (const Caller& c : callers) exited_zero += c.ended && c.status == 0 ? 1 : 0;

  std::printf("doors: %d, all at the main menu after %.1f s\n", kDoors, to_menus);
  std::printf(
      "idle CPU of all doors over %.1f s: %.2f%% of one core (%lld ticks; goal < %.0f%%: "
      "%s)\n",
      idle_seconds, cpu_percent, ticks, kCpuGoalPercent, Verdict(cpu_percent < kCpuGoalPercent));
  std::printf("  the same by schedstat: %.3f%% of one core (%.1f us per door per second)\n",
              100.0 * static_cast<double>(nanos) / 1e9 / idle_seconds,
              static_cast<double>(nanos) / 1e3 / idle_seconds / kDoors);
  std::printf("bytes sent by the doors while idle: %zu\n", sent_while_idle);
  std::printf("VmRSS per door: min %ld KB, median %ld KB, max %ld KB (goal < %ld KB: %s)\n",
              rss_kb.min, rss_kb.median, rss_kb.max, kMemoryGoalKb,
              Verdict(rss_kb.max < kMemoryGoalKb));
  std::printf("VmHWM per door: min %ld KB, median %ld KB, max %ld KB (goal < %ld KB: %s)\n",
              hwm_kb.min, hwm_kb.median, hwm_kb.max, kMemoryGoalKb,
              Verdict(hwm_kb.max < kMemoryGoalKb));
  std::printf(
      "after hang-up: %d of %d ended with status 0, the slowest after %.3f s "
      "(limit %.0f s: %s)\n",
      exited_zero, kDoors, slowest_exit, std::chrono::duration<double>(kHangupLimit).count(),
      Verdict(ended_well));
  return ended_well ? 0 : 1;
}
