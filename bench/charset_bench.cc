// What a UTF-8 caller costs beside a CP437 one, in the same run: two doors side by side on ptys
// of their own, one with DANKMIRE_CHARSET=utf-8, each redrawing its main menu and echoing keys
// at its name prompt in turn, so both meet the same load; and the line's codecs on their own,
// per byte of a screen file and of received text. Goal: utf-8 within 1.3x of cp437.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/telnet.h"
#include "platform/utf8_codec.h"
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
using Steady = std::chrono::steady_clock;

constexpr int kDraws = 200;
constexpr int kKeys = 1000;
constexpr int kCodecRounds = 2000;

// One door and what was measured of it.
struct Door {
  const char* charset;
  std::string accented;  // é as this caller types it
  GameDir dir;
  Pty line;
  std::unique_ptr<DoorProcess> process;
  long long draw_cpu_ns = 0;
  long draw_writes = 0;
  std::size_t draw_bytes = 0;
  long long key_cpu_ns = 0;
  std::size_t key_bytes = 0;

  Door(const char* set, std::string typed) : charset(set), accented(std::move(typed)) {
    StartOptions o;
    o.args = {"1"};
    o.cwd = dir.path();
    o.env["DANKMIRE_COM1"] = line.slave_path();
    o.env["DANKMIRE_CHARSET"] = charset;
    process = std::make_unique<DoorProcess>(o);
  }
  pid_t pid() const { return process->pid(); }

  bool ToNamePrompt() {
    for (int screen = 0; screen < 3; ++screen) {
      if (!Expect(line, "Continue", line.output().size())) return false;
      line.WaitQuiet(100ms, 2s);
      line.Send(" ");
    }
    if (!Expect(line, "What is your name?:", 0)) return false;
    line.WaitQuiet(200ms, 3s);
    return true;
  }
  // One key and its echo, timed by the door's CPU.
  bool Press(const std::string& key, const std::string& echo) {
    const std::size_t from = line.output().size();
    const long long before = CpuNanos(pid());
    line.Send(key);
    if (!line.WaitFor(echo, 2s, from)) return false;
    key_cpu_ns += CpuNanos(pid()) - before;
    key_bytes += key.size();
    return true;
  }
  bool ToMainMenu() {
    line.Send("Bench");
    line.WaitQuiet(100ms, 2s);
    line.Send("\r");
    if (!Expect(line, "Choose A Option:", 0)) return false;
    line.WaitQuiet(300ms, 3s);
    return true;
  }
  // One main-menu redraw (Enter alone), its CPU, write calls and bytes.
  bool Draw() {
    const std::size_t from = line.output().size();
    const long writes = IoCounter(pid(), "syscw:");
    const long long before = CpuNanos(pid());
    line.Send("\r");
    if (!Expect(line, "Choose A Option:", from)) return false;
    line.WaitQuiet(20ms, 2s);
    draw_cpu_ns += CpuNanos(pid()) - before;
    draw_writes += IoCounter(pid(), "syscw:") - writes;
    draw_bytes += line.output().size() - from;
    line.ClearOutput();
    return true;
  }
};

std::string ScreenFile(const GameDir& dir, const char* name) { return dir.Read(name).value_or(""); }

// Nanoseconds per byte of `bytes` for `work`, over kCodecRounds rounds.
template <typename F>
double NsPerByte(const std::string& bytes, F work) {
  const auto start = Steady::now();
  for (int i = 0; i < kCodecRounds; ++i) work(bytes);
  const double ns = std::chrono::duration<double, std::nano>(Steady::now() - start).count();
  return ns / kCodecRounds / static_cast<double>(bytes.size());
}

void Row(const char* what, double cp437, double utf8) {
  std::printf("%-52s %10.2f %10.2f %7.2f\n", what, cp437, utf8, cp437 > 0 ? utf8 / cp437 : 0.0);
}

}  // namespace

int main() {
  Door cp437("cp437", "\x82");
  Door utf8("utf-8", "\xc3\xa9");
  std::vector<Door*> both = {&cp437, &utf8};
  for (Door* d : both) {
    if (!d->ToNamePrompt()) return 1;
  }
  // Keys at the name prompt, a letter with an accent and a backspace in turn, door by door.
  for (int i = 0; i < kKeys; ++i) {
    for (Door* d : both) {
      const bool ok = i % 2 == 0 ? d->Press(d->accented, d->accented) : d->Press("\b", "\b \b");
      if (!ok) return 1;
    }
  }
  for (Door* d : both) {
    if (!d->ToMainMenu()) return 1;
  }
  for (int i = 0; i < kDraws; ++i) {
    for (Door* d : both) {
      if (!d->Draw()) return 1;
    }
  }

  // The line's own work: a screen file sent, and received text, as a telnet socket line does it.
  const std::string screen = ScreenFile(cp437.dir, "dmmain.ans");
  std::string received;
  for (int i = 0; i < 200; ++i)
    received +=
        "Jos\xc3\xa9 ma\xc3\xb1"
        "ana \xe2\x96\x88\r";
  std::string received_cp437;
  dankmire::Utf8Decoder{}.Decode(received, received_cp437);
  std::string out;
  const double send_cp437 = NsPerByte(screen, [&](const std::string& b) {
    out.clear();
    dankmire::TelnetCodec::Encode(b, out);
  });
  const double send_utf8 = NsPerByte(screen, [&](const std::string& b) {
    out.clear();
    dankmire::AppendCp437AsUtf8(b, out);
  });
  dankmire::TelnetCodec telnet;
  std::string reply;
  const double receive_cp437 = NsPerByte(received_cp437, [&](const std::string& b) {
    out.clear();
    telnet.Decode(b, out, reply);
  });
  dankmire::Utf8Decoder decoder;
  std::string data;
  const double receive_utf8 = NsPerByte(received, [&](const std::string& b) {
    data.clear();
    out.clear();
    telnet.Decode(b, data, reply);
    decoder.Decode(data, out);
  });

  for (Door* d : both) d->line.CloseMaster();
  for (Door* d : both) d->process->Wait(5s);

  std::printf("%-52s %10s %10s %7s\n", "figure", "cp437", "utf-8", "ratio");
  Row("door CPU us per main-menu draw", cp437.draw_cpu_ns / 1e3 / kDraws,
      utf8.draw_cpu_ns / 1e3 / kDraws);
  Row("write calls per main-menu draw", static_cast<double>(cp437.draw_writes) / kDraws,
      static_cast<double>(utf8.draw_writes) / kDraws);
  Row("bytes sent per main-menu draw", static_cast<double>(cp437.draw_bytes) / kDraws,
      static_cast<double>(utf8.draw_bytes) / kDraws);
  Row("door CPU us per key (one at a time)", cp437.key_cpu_ns / 1e3 / kKeys,
      utf8.key_cpu_ns / 1e3 / kKeys);
  Row("door CPU ns per received byte (one key at a time)",
      static_cast<double>(cp437.key_cpu_ns) / static_cast<double>(cp437.key_bytes),
      static_cast<double>(utf8.key_cpu_ns) / static_cast<double>(utf8.key_bytes));
  Row("line ns per byte sent (dmmain.ans, telnet / UTF-8)", send_cp437, send_utf8);
  Row("line ns per character received (telnet / + UTF-8)", receive_cp437,
      receive_utf8 * static_cast<double>(received.size()) /
          static_cast<double>(received_cp437.size()));
  return 0;
}
