// The local console's costs: interpreting a screen file, and drawing a changed screen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/ansi_interpreter.h"
#include "platform/renderer.h"
#include "platform/screen.h"
#include "platform/terminal_console.h"

namespace dankmire {
namespace {

// A main-menu-like screen: a double box, coloured lines of text and shading, 21 lines.
std::string SyntheticScreen() {
  std::string s = "\x1b[0m\x1b[2J\x1b[1;1H";
  s += "\x1b[1;33;44m\xc9" + std::string(78, '\xcd') + "\xbb\r\n";
  for (int line = 0; line < 19; ++line) {
    const int colour = 31 + line % 7;
    s += "\x1b[1;33;44m\xba\x1b[0;" + std::to_string(colour) + ";40m";
    s += "  [" + std::string(1, static_cast<char>('A' + line)) + "] ";
    s += "\x1b[1;37mSome place to go in the game, with a word or two more ";
    s += "\x1b[0;32m\xb0\xb1\xb2\xdb\xdb\xdb\xb2\xb1\xb0      ";
    s += "\x1b[1;33;44m\xba\r\n";
  }
  s += "\x1b[1;33;44m\xc8" + std::string(78, '\xcd') + "\xbc\x1b[0m\r\n";
  return s;
}

std::string ScreenFile() {
  std::ifstream in(DANKMIRE_SOURCE_DIR "/data/dmmain.ans", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), {});
  return file.empty() ? SyntheticScreen() : file;
}

void BM_InterpretScreenFile(benchmark::State& state) {
  const std::string file = ScreenFile();
  AnsiInterpreter interpreter;
  Screen screen;
  for (auto _ : state) {
    interpreter.Feed(file, screen);
    benchmark::DoNotOptimize(screen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_InterpretScreenFile);

// The console's Write as the door calls it: byte 255 conversion and the interpreter.
void BM_HeadlessConsoleWrite(benchmark::State& state) {
  const std::string file = ScreenFile();
  TerminalConsole console(nullptr);
  for (auto _ : state) console.Write(file);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_HeadlessConsoleWrite);

Screen RandomScreen(std::uint32_t seed) {
  std::mt19937 rng(seed);
  Screen s;
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      s.at(r, c) = Cell{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
    }
  }
  return s;
}

// Every cell changed, and a new colour for every one: the worst a frame can be.
void BM_RenderDiffEveryCellNewColour(benchmark::State& state) {
  const Screen a = RandomScreen(1), b = RandomScreen(2);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = RenderDiff(a, b);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderDiffEveryCellNewColour)->Unit(benchmark::kMicrosecond);

// A blank screen replaced by a drawn screen file, as after a clear.
void BM_RenderDiffNewScreenFile(benchmark::State& state) {
  AnsiInterpreter interpreter;
  Screen drawn;
  interpreter.Feed(ScreenFile(), drawn);
  const Screen blank;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = RenderDiff(blank, drawn);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderDiffNewScreenFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dankmire

BENCHMARK_MAIN();
