// A door watched by dankmire-watch, measured from outside: the door's and the watcher's CPU
// while the call waits at the main menu, and the time from a caller's key to the watcher's
// terminal showing it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "pty_harness.h"

namespace {

using namespace std::chrono_literals;
using dankmire::bench::Expect;
using dankmire::e2e::CpuNanos;
using dankmire::e2e::DoorProcess;
using dankmire::e2e::GameDir;
using dankmire::e2e::Pty;
using dankmire::e2e::StartOptions;
using Steady = std::chrono::steady_clock;

// Microseconds from the caller's key until the watcher has drawn `shown`; the caller's echo is
// read too, so the line never backs up.
double KeyToWatcherMicros(Pty& line, Pty& watcher, const std::string& key,
                          const std::string& shown) {
  const std::size_t from = watcher.output().size();
  const auto sent = Steady::now();
  line.Send(key);
  if (!watcher.WaitFor(shown, 2s, from)) return -1;
  const double micros = std::chrono::duration<double, std::micro>(Steady::now() - sent).count();
  line.Drain();
  return micros;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// CPU of each process over `seconds` of the door waiting, as a percentage of one core; the
// watcher's terminal is read meanwhile, as a sysop's would be.
std::vector<double> IdleCpu(const std::vector<pid_t>& pids, Pty& watcher,
                            std::chrono::seconds seconds) {
  std::vector<long long> before;
  for (const pid_t pid : pids) before.push_back(CpuNanos(pid));
  const auto start = Steady::now();
  while (Steady::now() - start < seconds) watcher.WaitQuiet(1s, 1s);
  const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
  std::vector<double> percent;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    percent.push_back(100.0 * static_cast<double>(CpuNanos(pids[i]) - before[i]) / 1e9 / elapsed);
  }
  return percent;
}

}  // namespace

int main() {
  GameDir dir;
  Pty line;
  StartOptions o;
  o.args = {"1"};
  o.cwd = dir.path();
  o.env["DANKMIRE_COM1"] = line.slave_path();
  o.env["DANKMIRE_CONSOLE"] = "";
  o.env["XDG_RUNTIME_DIR"] = "";
  DoorProcess door(o);
  for (int screen = 0; screen < 3; ++screen) {
    if (!Expect(line, "Continue", line.output().size())) return 1;
    line.WaitQuiet(100ms, 2s);
    line.Send(" ");
  }
  if (!Expect(line, "What is your name?:", 0)) return 1;
  line.WaitQuiet(100ms, 2s);

  Pty watcher_pty;
  DoorProcess watcher(dankmire::bench::WatcherStart(dir, watcher_pty));
  if (!Expect(watcher_pty, "What is your name?:", 0, "watcher")) return 1;
  watcher_pty.WaitQuiet(200ms, 3s);

  // A key at the name prompt and its erasure, so the field never fills.
  std::vector<double> latency;
  for (int i = 0; i < 500; ++i) {
    const double key = KeyToWatcherMicros(line, watcher_pty, "a", "a");
    const double erase = KeyToWatcherMicros(line, watcher_pty, "\b", " ");
    if (key < 0 || erase < 0) {
      std::fprintf(stderr, "watch_bench: the watcher did not show key %d\n", i);
      return 1;
    }
    latency.push_back(key);
    latency.push_back(erase);
  }
  line.Send("Bench");
  line.WaitQuiet(100ms, 2s);
  line.Send("\r");
  if (!Expect(line, "Choose A Option:", 0)) return 1;
  if (!Expect(watcher_pty, "Choose A Option:", 0, "watcher")) return 1;
  line.WaitQuiet(300ms, 3s);

  const std::vector<double> idle = IdleCpu({door.pid(), watcher.pid()}, watcher_pty, 10s);

  line.CloseMaster();
  const auto door_status = door.Wait(5s);
  watcher_pty.WaitQuiet(200ms, 3s);
  const auto watcher_status = watcher.Wait(5s);

  std::printf(
      "idle CPU over 10 s with a watcher attached: door %.3f%% of one core (goal < 0.1%%), "
      "watcher %.3f%%\n",
      idle[0], idle[1]);
  std::printf(
      "caller's key to the watcher's screen over %zu keys: p50 %.0f us, p99 %.0f us, "
      "max %.0f us (goal p99 < 5 ms)\n",
      latency.size(), Percentile(latency, 0.5), Percentile(latency, 0.99),
      Percentile(latency, 1.0));
  std::printf("exit status after hang-up: door %d, watcher %d\n", door_status ? *door_status : -999,
              watcher_status ? *watcher_status : -999);
  return door_status == 0 && watcher_status == 0 ? 0 : 1;
}
