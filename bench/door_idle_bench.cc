// A door waiting at a prompt, measured from outside as a BBS would see it: CPU while idle, echo
// latency of single keys, peak memory, and the write calls one screen draw costs.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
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
using dankmire::e2e::IoCounter;
using dankmire::e2e::Pty;
using dankmire::e2e::StartOptions;
using dankmire::e2e::StatusKb;
using Steady = std::chrono::steady_clock;

// Microseconds from a key's write until its echo is back.
double EchoMicros(Pty& line, const std::string& key, const std::string& echo) {
  const std::size_t from = line.output().size();
  const auto sent = Steady::now();
  line.Send(key);
  if (!line.WaitFor(echo, 2s, from)) return -1;
  return std::chrono::duration<double, std::micro>(Steady::now() - sent).count();
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  GameDir dir;
  Pty line;
  StartOptions o;
  o.args = {"1"};
  o.cwd = dir.path();
  o.env["DANKMIRE_COM1"] = line.slave_path();
  DoorProcess door(o);

  for (int screen = 0; screen < 3; ++screen) {
    const std::size_t from = line.output().size();
    if (!Expect(line, "Continue", from)) return 1;
    line.WaitQuiet(100ms, 2s);
    line.Send(" ");
  }
  if (!Expect(line, "What is your name?:", 0)) return 1;
  line.WaitQuiet(100ms, 2s);

  // Echo latency at the name prompt: a key, then a backspace, so the field never fills.
  std::vector<double> echo;
  for (int i = 0; i < 500; ++i) {
    const double key = EchoMicros(line, "a", "a");
    const double erase = EchoMicros(line, "\b", "\b \b");
    if (key < 0 || erase < 0) return 1;
    echo.push_back(key);
    echo.push_back(erase);
  }
  line.Send("Bench");
  line.WaitQuiet(100ms, 2s);
  line.Send("\r");
  if (!Expect(line, "Choose A Option:", 0)) return 1;
  line.WaitQuiet(300ms, 3s);

  const pid_t pid = door.pid();
  const long long cpu_before = CpuNanos(pid);
  const auto idle_start = Steady::now();
  std::this_thread::sleep_for(10s);
  const double idle_seconds = std::chrono::duration<double>(Steady::now() - idle_start).count();
  const double cpu_percent =
      100.0 * static_cast<double>(CpuNanos(pid) - cpu_before) / 1e9 / idle_seconds;

  // One main-menu redraw (Enter alone), counted in write system calls.
  const long writes_before = IoCounter(pid, "syscw:");
  const std::size_t from = line.output().size();
  line.Send("\r");
  if (!Expect(line, "Choose A Option:", from)) return 1;
  line.WaitQuiet(300ms, 3s);
  const long redraw_writes = IoCounter(pid, "syscw:") - writes_before;
  const std::size_t redraw_bytes = line.output().size() - from;

  const long peak_kb = StatusKb(pid, "VmHWM:");
  const long rss_kb = StatusKb(pid, "VmRSS:");
  line.CloseMaster();
  const auto status = door.Wait(5s);

  std::printf("idle CPU over %.1f s: %.3f%% of one core (goal < 0.5%%)\n", idle_seconds,
              cpu_percent);
  std::printf(
      "echo latency over %zu keys: p50 %.0f us, p99 %.0f us, max %.0f us (goal p99 < 2 ms)\n",
      echo.size(), Percentile(echo, 0.5), Percentile(echo, 0.99), Percentile(echo, 1.0));
  std::printf("peak resident memory: %ld KB (now %ld KB; goal < 4096 KB)\n", peak_kb, rss_kb);
  std::printf("main-menu redraw: %ld write calls for %zu bytes (goal <= 2)\n", redraw_writes,
              redraw_bytes);
  std::printf("exit status after hang-up: %d\n", status ? *status : -999);
  return status == 0 ? 0 : 1;
}
