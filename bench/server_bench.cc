// dankmire-server from outside, as its callers and the sysop see it: the time from a connection
// to the intro's first byte over 200 calls of each protocol, beside the door's own time from
// its start to its first byte when started by hand; then 500 calls idle at once (99
// doors at their first pause, the other 401 connections in their handshake) for 10 seconds:
// the server's CPU, wake-ups and memory per call, its doors' figures, and the same run's
// figures for a door started by hand on a pty as a BBS starts one, for reference.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "pty_harness.h"
#include "server_harness.h"
#include "socket_caller.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dankmire::e2e::CpuNanos;
using dankmire::e2e::DoorProcess;
using dankmire::e2e::GameDir;
using dankmire::e2e::Pty;
using dankmire::e2e::ServerRun;
using dankmire::e2e::SocketCaller;
using dankmire::e2e::StartOptions;
using dankmire::e2e::StatusKb;
using Kind = SocketCaller::Kind;
using Steady = std::chrono::steady_clock;

constexpr int kLatencyCalls = 200;
constexpr int kIdleCalls = 500;
constexpr int kIdleDoors = 99;  // every node there is
constexpr auto kIdle = 10s;

long long StatusCounter(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size());
  }
  return -1;
}

// Times the process blocked and was woken again.
long long WakeUps(pid_t pid) { return StatusCounter(pid, "voluntary_ctxt_switches:"); }

// Unique set size: the pages no other process shares.
long UssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long kb = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
      kb += std::atol(line.c_str() + line.find(':') + 1);
    }
  }
  return kb;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Milliseconds from connect() to the door's first byte, one call after another.
std::vector<double> FirstByteMillis(ServerRun& server, Kind kind, int& ended) {
  std::vector<double> millis;
  for (int i = 0; i < kLatencyCalls; ++i) {
    const auto start = Steady::now();
    SocketCaller caller(kind == Kind::kTelnet ? server.telnet_port() : server.rlogin_port(), kind);
    if (kind == Kind::kRlogin) caller.Rlogin("Bench" + std::to_string(i));
    if (!caller.WaitForDoor(10s)) {
      std::fprintf(stderr, "server_bench: call %d had no door\n%s", i, server.log().c_str());
      return {};
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    caller.Close();
    // Each call on a free node, as a caller finds one.
    if (!server.WaitLog("door ended", 10s, ++ended)) return {};
  }
  return millis;
}

struct Idle {
  double cpu_percent = 0;
  double wake_ups_per_second = 0;
  long rss_kb = 0;
  long uss_kb = 0;
};

// The figures of each process over the same idle stretch.
std::vector<Idle> MeasureIdle(const std::vector<pid_t>& pids) {
  std::vector<long long> cpu;
  std::vector<long long> wakes;
  for (const pid_t pid : pids) {
    cpu.push_back(CpuNanos(pid));
    wakes.push_back(WakeUps(pid));
  }
  const auto start = Steady::now();
  std::this_thread::sleep_for(kIdle);
  const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  std::vector<Idle> figures;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    Idle f;
    f.cpu_percent = 100.0 * static_cast<double>(CpuNanos(pids[i]) - cpu[i]) / 1e9 / seconds;
    f.wake_ups_per_second = static_cast<double>(WakeUps(pids[i]) - wakes[i]) / seconds;
    f.rss_kb = StatusKb(pids[i], "VmRSS:");
    f.uss_kb = UssKb(pids[i]);
    figures.push_back(f);
  }
  return figures;
}

Idle Mean(const std::vector<Idle>& all) {
  Idle m;
  for (const Idle& f : all) {
    m.cpu_percent += f.cpu_percent;
    m.wake_ups_per_second += f.wake_ups_per_second;
    m.rss_kb += f.rss_kb;
    m.uss_kb += f.uss_kb;
  }
  const auto n = static_cast<double>(std::max<std::size_t>(all.size(), 1));
  m.cpu_percent /= n;
  m.wake_ups_per_second /= n;
  m.rss_kb = static_cast<long>(static_cast<double>(m.rss_kb) / n);
  m.uss_kb = static_cast<long>(static_cast<double>(m.uss_kb) / n);
  return m;
}

void PrintIdle(const char* who, const Idle& f) {
  std::printf("  %-34s CPU %6.3f %%  wake-ups %6.2f/s  RSS %6ld KB  USS %6ld KB\n", who,
              f.cpu_percent, f.wake_ups_per_second, f.rss_kb, f.uss_kb);
}

}  // namespace

int main() {
  if (const std::string why = dankmire::e2e::ServerUnavailable(); !why.empty()) {
    std::fprintf(stderr, "server_bench: %s\n", why.c_str());
    return 1;
  }
  GameDir dir;
  ServerRun server(dir, {"--nodes", std::to_string(kIdleDoors), "--per-address", "1000",
                         "--max-pending", "1000", "--handshake-seconds", "3600"});
  if (!server.WaitReady()) {
    std::fprintf(stderr, "server_bench: the server did not start\n%s", server.log().c_str());
    return 1;
  }
  const pid_t server_pid = server.process().pid();

  int ended = 0;
  const std::vector<double> telnet = FirstByteMillis(server, Kind::kTelnet, ended);
  const std::vector<double> rlogin = FirstByteMillis(server, Kind::kRlogin, ended);
  if (telnet.empty() || rlogin.empty()) return 1;
  std::printf("connection to the intro's first byte, %d calls one after another:\n", kLatencyCalls);
  std::printf("  telnet (options answered at once)  p50 %6.2f ms  p99 %6.2f ms\n",
              Percentile(telnet, 0.5), Percentile(telnet, 0.99));
  std::printf("  rlogin                             p50 %6.2f ms  p99 %6.2f ms\n",
              Percentile(rlogin, 0.5), Percentile(rlogin, 0.99));

  // The reference: the door started by hand, from its start to its first byte on a pty.
  std::vector<double> by_hand_millis;
  GameDir by_hand_dir;
  for (int i = 0; i < kLatencyCalls / 4; ++i) {
    Pty line;
    StartOptions o;
    o.args = {"1"};
    o.cwd = by_hand_dir.path();
    o.env["DANKMIRE_COM1"] = line.slave_path();
    const auto start = Steady::now();
    DoorProcess door(o);
    if (!line.WaitFor("\x1b", 10s)) {
      std::fprintf(stderr, "server_bench: the door started by hand did not start\n");
      return 1;
    }
    by_hand_millis.push_back(
        std::chrono::duration<double, std::milli>(Steady::now() - start).count());
  }
  std::printf("  the door started by hand, %3d runs  p50 %6.2f ms  p99 %6.2f ms\n",
              kLatencyCalls / 4, Percentile(by_hand_millis, 0.5), Percentile(by_hand_millis, 0.99));

  const long server_rss_before = StatusKb(server_pid, "VmRSS:");
  const long server_uss_before = UssKb(server_pid);

  // The reference: one door as a BBS starts it, the caller on a pty, at the same pause.
  Pty line;
  StartOptions o;
  o.args = {"1"};
  o.cwd = by_hand_dir.path();
  o.env["DANKMIRE_COM1"] = line.slave_path();
  DoorProcess by_hand(o);
  if (!line.WaitFor("Continue", 10s)) {
    std::fprintf(stderr, "server_bench: the door started by hand did not start\n");
    return 1;
  }

  std::vector<std::unique_ptr<SocketCaller>> calls;
  for (int i = 0; i < kIdleDoors; ++i) {
    const Kind kind = i % 2 == 0 ? Kind::kTelnet : Kind::kRlogin;
    calls.push_back(std::make_unique<SocketCaller>(
        kind == Kind::kTelnet ? server.telnet_port() : server.rlogin_port(), kind));
    if (kind == Kind::kRlogin) calls.back()->Rlogin("Idle" + std::to_string(i));
  }
  for (auto& call : calls) {
    if (!call->WaitFor("Continue", 60s)) {
      std::fprintf(stderr, "server_bench: an idle call had no door\n%s", server.log().c_str());
      return 1;
    }
  }
  for (int i = kIdleDoors; i < kIdleCalls; ++i) {
    calls.push_back(std::make_unique<SocketCaller>(
        i % 2 == 0 ? server.telnet_port() : server.rlogin_port(), Kind::kRaw));
  }
  if (!server.WaitLog(" connection", 30s, 2 * kLatencyCalls + kIdleCalls)) {
    std::fprintf(stderr, "server_bench: not every connection was taken\n");
    return 1;
  }
  // The last screens drawn, the log written, and the silent telnet connections past the moment
  // the server stops waiting for their options (2 s): from here on nothing happens.
  std::this_thread::sleep_for(3s);
  line.Drain();
  server.log();

  std::vector<pid_t> pids = {server_pid, by_hand.pid()};
  const std::vector<pid_t> doors = server.DoorPids();
  pids.insert(pids.end(), doors.end() - kIdleDoors, doors.end());
  const std::vector<Idle> figures = MeasureIdle(pids);
  const Idle& served = figures[0];
  std::printf(
      "%d calls idle at once for %.0f s (%d doors at their first pause, %d connections "
      "in their handshake):\n",
      kIdleCalls, std::chrono::duration<double>(kIdle).count(), kIdleDoors,
      kIdleCalls - kIdleDoors);
  PrintIdle("the server (goal: no wake-ups)", served);
  std::printf("  the server's memory per call       RSS %6.2f KB  USS %6.2f KB\n",
              static_cast<double>(served.rss_kb - server_rss_before) / kIdleCalls,
              static_cast<double>(served.uss_kb - server_uss_before) / kIdleCalls);
  PrintIdle("each of its doors (mean)",
            Mean(std::vector<Idle>(figures.begin() + 2, figures.end())));
  PrintIdle("the door started by hand", figures[1]);
  return 0;
}
