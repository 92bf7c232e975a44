// The line editor fed from both sides at once through the fakes: the caller's bytes in chunks
// of any size and content, the sysop's keys (extended ones included), and time passing, then
// the caller hangs up (or, on a local call, the system asks the door to stop); on some remote
// calls the carrier drops after a number of bytes sent instead. Every input must either finish
// a line or end the call; the door never waits forever, and what it leaves in InputLine and
// InputUpper is what an editor may accept. The same bytes, cut into chunks, also go straight
// into the pure editor of each ask, whose every answer must match the change in its text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "door/door.h"
#include "door/line_editor.h"
#include "fakes.h"
#include "fuzz/fuzz_support.h"
#include "platform/keyboard.h"

namespace {

using dankmire::AutoEnter;
using dankmire::Blink;
using dankmire::Colour;
using dankmire::MaskInput;
using dankmire::fuzz::ByteReader;
using dankmire::fuzz::Escaped;
using dankmire::fuzz::Require;
using dankmire::testing::FakeDoorEnv;
namespace scan = dankmire::scan;

// Seconds before an event, by the top three bits of its op: mostly typing speed, sometimes
// long enough for the time warnings and the inactivity exit.
constexpr std::array<double, 8> kDelays = {0.0, 0.01, 0.05, 0.3, 1.0, 2.5, 30.0, 200.0};
// The whole script's waiting stays well inside the fake waiter's one-day limit.
constexpr double kMaxScriptSeconds = 20000;

// Local extended keys: the sysop's keys, keys the door has no use for, and one byte that is
// no key at all.
constexpr int kScans[] = {scan::kF1, scan::kF2,   scan::kF5,  scan::kPgUp, scan::kPgDn, scan::kF10,
                          scan::kUp, scan::kHome, scan::kDel, scan::kF3,   scan::kF12,  scan::kPgUp,
                          scan::kF1, scan::kLeft, scan::kF8,  0xff};

// How each line is asked for; the calls go round four of these. Bits: 0-1 the operation
// (the line editor itself twice as often), 2 AutoEnter, 3 MaskInput, 4-7 the width.
struct Ask {
  std::uint8_t bits;
  int operation() const { return bits & 3; }
  AutoEnter auto_enter() const { return static_cast<AutoEnter>((bits >> 2) & 1); }
  MaskInput mask() const { return static_cast<MaskInput>((bits >> 3) & 1); }
  int width() const { return bits >> 4; }
};

// Bytes an editor may hold: the caller's BS and CR inside a chunk, and printable bytes.
bool MayBeInLine(unsigned char c) { return c == 8 || c == 13 || c >= 32; }

// Queues the script's events; returns how many there are.
int QueueScript(ByteReader& in, FakeDoorEnv& env) {
  int events = 0;
  double total = 0;
  while (!in.empty()) {
    const std::uint8_t op = in.Next();
    double delay = kDelays[op >> 5];
    if (total + delay > kMaxScriptSeconds) delay = 0.05;
    total += delay;
    ++events;
    switch (op & 7) {
      case 0:
      case 1:
      case 2:
        env.CallerTypes(in.Take(1 + in.Next() % 12), delay);
        break;
      case 3:
        env.CallerTypes("\r", delay);
        break;
      case 4:
        env.CallerTypes("\b", delay);
        break;
      case 5:
        env.SysopPresses(std::string(1, static_cast<char>(in.Next())), delay);
        break;
      case 6:
        env.SysopPressesExtended(kScans[in.Next() % std::size(kScans)], delay);
        break;
      default:
        env.waiter.Then(nullptr, delay);  // time passes, nothing arrives
        break;
    }
  }
  return events;
}

void CheckAnswer(const dankmire::Door& door) {
  const std::string& line = door.InputLine();
  Require(door.InputUpper() == dankmire::UpperCase(line), "InputUpper is InputLine upper-cased",
          Escaped(line));
  for (const char c : line) {
    Require(MayBeInLine(static_cast<unsigned char>(c)), "no dropped control byte in the line",
            Escaped(line));
  }
}

void AskLine(dankmire::Door& door, const Ask& ask) {
  switch (ask.operation()) {
    case 2:
      door.DoorInput({.field_width = ask.width(),
                      .auto_enter = ask.auto_enter(),
                      .field_fg = Colour::kBrightWhite,
                      .field_bg = Colour::kBlue,
                      .prompt_blink = Blink::kOff,
                      .prompt = "Choose A Option:",
                      .prompt_fg = Colour::kYellow,
                      .prompt_bg = Colour::kBlack,
                      .row = 22,
                      .column = 35,
                      .mask_input = ask.mask()});
      break;
    case 3:
      door.DoorPause(23);
      break;
    default:
      door.DoorReadLine(ask.auto_enter(), ask.width(), ask.mask());
      break;
  }
}

// Each answer of the editor against what became of its text: text echoes exactly the chunk
// added (or the mask glyph), an erase takes one byte off, and nothing else changes the text.
void CheckPureEditor(const std::uint8_t* data, std::size_t size, const std::array<Ask, 4>& asks) {
  ByteReader in(data, size);
  for (std::size_t round = 0; !in.empty(); ++round) {
    const Ask& ask = asks[round % asks.size()];
    dankmire::LineEditor editor(ask.auto_enter() == dankmire::AutoEnter::kOn, ask.width(),
                                ask.mask() != dankmire::MaskInput::kOff);
    while (!in.empty() && !editor.done()) {
      std::string chunk = in.Take(1 + in.Next() % 12);
      const std::string before = editor.text();
      const dankmire::LineEditor::Step step = editor.Accept(chunk);
      const std::string& after = editor.text();
      Require(step.done == editor.done(), "the step and the editor agree on the end");
      if (chunk.size() > 1 && chunk.back() == '\r') {
        chunk.pop_back();
        Require(step.done, "a chunk ending in CR ends the line", Escaped(chunk));
      }
      using Echo = dankmire::LineEditor::Echo;
      switch (step.echo) {
        case Echo::kText:
          Require(after == before + chunk, "text echo adds the chunk", Escaped(chunk));
          Require(step.shown == (ask.mask() != dankmire::MaskInput::kOff ? "\xFE" : chunk),
                  "text echo shows the chunk");
          break;
        case Echo::kErase:
          Require(after.size() + 1 == before.size() && before.compare(0, after.size(), after) == 0,
                  "an erase takes off the last byte", Escaped(before));
          Require(step.shown == "\b \b", "an erase shows BS blank BS");
          break;
        case Echo::kNone:
          Require(after == before && step.shown.empty(), "no echo, no change", Escaped(chunk));
          break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const std::uint8_t setup = in.Next();
  const bool remote = (setup & 1) == 0;
  const int minutes = 1 + in.Next() % 120;
  const std::array<Ask, 4> asks = {Ask{in.Next()}, Ask{in.Next()}, Ask{in.Next()}, Ask{in.Next()}};

  CheckPureEditor(data, size, asks);

  FakeDoorEnv env;
  if (remote) {
    env.StartRemote(minutes);
    // The carrier may also drop in the middle of an echo or a redraw.
    if ((setup & 2) != 0) env.line.drop_after_bytes = 16L * in.Next();
  } else {
    dankmire::CallRecord local = dankmire::LocalCall("");
    local.TimeAllowed = static_cast<std::int16_t>(minutes);
    env.StartCall(local);
  }
  const int events = QueueScript(in, env);
  if (remote) {
    env.HangsUp();
  } else {
    env.waiter.Then([&env] { env.signals.terminate = true; });
  }

  // Every line the editor finishes takes at least one chunk, and a chunk one event or key.
  const int max_lines = 2 * events + 8;
  int lines = 0;
  try {
    env.Run([&] {
      env.door.DoorCheckTime();
      for (;; ++lines) {
        Require(lines <= max_lines, "finished lines come only from keys");
        AskLine(env.door, asks[static_cast<std::size_t>(lines) % asks.size()]);
        CheckAnswer(env.door);
        const dankmire::Screen& screen = env.console.screen();
        Require(screen.cursor_row >= 1 && screen.cursor_row <= dankmire::Screen::kRows &&
                    screen.cursor_col >= 1 && screen.cursor_col <= dankmire::Screen::kCols,
                "cursor on the screen");
      }
    });
  } catch (const std::runtime_error& e) {
    dankmire::fuzz::Broken("the door never waits forever", e.what());
  }
  return 0;
}
