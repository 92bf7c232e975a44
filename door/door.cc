// Dual output, the sysop status bar and the carrier watch. Every write goes to the local
// console first and to the caller second.
#include "door/door.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace dankmire {
namespace {

// ANSI colour codes by PC colour 0-7; the bright forms 8-15 add "1;".
constexpr std::string_view kForeground[8] = {"30m", "34m", "32m", "36m",
                                             "31m", "35m", "33m", "37m"};
constexpr std::string_view kBackground[8] = {"40m", "44m", "42m", "46m",
                                             "41m", "45m", "43m", "47m"};

// The RIPscrip reset line that every screen clear sends to the caller.
constexpr std::string_view kRipReset = "!|1K|*|w0000270M02|#|#|#";

// The tone of DoorBeep and of every sysop key: 2000 Hz for half a tick of the PC's clock.
constexpr int kToneHertz = 2000;
constexpr double kToneSeconds = 0.5 / 18.2;

}  // namespace

Door::Door(DoorServices services, std::string command_tail)
    : services_(services), command_tail_(std::move(command_tail)) {}

void Door::ConsoleWrite(std::string_view bytes) { services_.console.Write(bytes); }

void Door::ConsoleLocate(int row, int col) { ConsoleWrite(CursorMove(row, col)); }

void Door::FlushOutput() {
  services_.console.Flush();
  services_.line.Flush();
}

void Door::DoorPrint(std::string_view text, LineEnd line_end) {
  // Made in a buffer kept from line to line: a screen file is printed a line at a time.
  std::string_view s = text;
  if (line_end != LineEnd::kNone) {
    print_.assign(text);
    print_ += line_end_;
    s = print_;
  }
  ConsoleWrite(s);
  services_.line.SerialSend(s);
  DoorCheckCarrier(Look::kKnown);
}

void Door::DoorLocate(int row, int col) {
  const CursorMove move(row, col);
  ConsoleWrite(move);
  services_.console.SetCursor(row, col);
  services_.line.SerialSend(move);
}

void Door::DoorPrintAt(int row, int col, std::string_view text) {
  DoorLocate(row, col);
  ConsoleWrite(text);
  services_.line.SerialSend(text);
  DoorCheckCarrier(Look::kKnown);
}

void Door::DoorColor(Colour fg, Colour bg, Blink blink) {
  if (call_.AnsiEnabled == 0) return;
  // The game passes 0-15 and 0-7; anything else is folded in rather than read out of bounds.
  const int fore = static_cast<int>(fg) & 15;
  const int back = static_cast<int>(bg) & 7;
  // The three sequences made in place, where RestoreColour finds them; each written as it ends.
  current_colour_.assign(blink == Blink::kOn ? "\x1b[5m" : "\x1b[0m");
  const std::size_t foreground = current_colour_.size();
  current_colour_.append("\x1b[").append(fore >= 8 ? "1;" : "").append(kForeground[fore & 7]);
  const std::size_t background = current_colour_.size();
  current_colour_.append("\x1b[").append(kBackground[back]);
  const std::string_view colour = current_colour_;
  for (const std::string_view seq :
       {colour.substr(0, foreground), colour.substr(foreground, background - foreground),
        colour.substr(background)}) {
    ConsoleWrite(seq);
    services_.line.SerialSend(seq);
  }
}

void Door::RestoreColour() {
  ConsoleWrite(current_colour_);
  services_.line.SerialSend(current_colour_);
}

void Door::DoorCls() {
  DoorLocate(1, 1);
  DoorNewLines(1);
  services_.line.SerialSend(kRipReset);
  DoorNewLines(1);
  DoorPrint("\x1b[2J", LineEnd::kNone);
  DoorStatusBar(StatusBarMode::kCallerData);
  DoorLocate(1, 1);
}

void Door::SoundTone() { services_.speaker.Tone(kToneHertz, kToneSeconds); }

void Door::DoorBeep() {
  SoundTone();
  services_.line.SerialSend("\x07");
}

void Door::DoorNewLines(int n) {
  for (int i = 0; i < n; ++i) DoorPrint("", LineEnd::kNewLine);
}

void Door::DoorGetCursor(int& row, int& col) const {
  row = services_.console.CursorRow();
  col = services_.console.CursorCol();
}

BarFigures Door::Figures() const {
  return {call_.UserName,
          call_.SecurityLevel,
          call_.CallerBaud,
          call_.NodeNumber,
          static_cast<long>(time_.TimeAllowed()) - time_.MinutesUsed(),
          time_.MinutesUsed()};
}

// The bar is the local screen's; the caller sees only the cursor go there and come back, and
// the colour set again.
void Door::DoorStatusBar(StatusBarMode mode) {
  int row = 0;
  int col = 0;
  DoorGetCursor(row, col);
  row = std::clamp(row, 1, 24);
  bar_.Clear();
  DoorLocate(1, 1);
  bar_.DrawTexts(mode, Figures());
  DoorLocate(24, 40);
  bar_.EndTexts();
  DoorCheckCarrier(Look::kKnown);
  bar_.DrawTitle(settings_.ProgramTitle);
  DoorLocate(row, col);
  RestoreColour();
}

bool Door::CarrierGone(Look look) {
  if (services_.signals.HangupSeen()) return true;
  if (call_.ComPort == 0) return false;
  return look == Look::kKnown ? services_.line.SerialCarrierKnownLost()
                              : services_.line.SerialCarrierLost();
}

void Door::DoorCheckCarrier(Look look) {
  if (CarrierGone(look)) DoorCarrierLost();
}

void Door::DoorCarrierLost() {
  // Local only: the caller is gone. Blinking light cyan on black.
  ConsoleWrite("\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;5;1;36;40m");
  ConsoleWrite("Loss of Carrier has been detected.\r\n");
  DoorExit(Farewell::kNone);
}

void Door::DoorWait(int seconds) {
  FlushOutput();
  // The monotonic clock, not the time of day: that one starts again at midnight, and the
  // sysop may set it while the door waits.
  const auto until = services_.clock.Monotonic() + std::chrono::seconds(seconds);
  for (;;) {
    const std::chrono::duration<double> remaining = until - services_.clock.Monotonic();
    if (remaining.count() <= 0 || services_.signals.HangupSeen()) break;
    services_.waiter.Sleep(remaining.count());
  }
  DoorCheckCarrier();
}

void Door::RunCommand(std::string_view command_line) {
  FlushOutput();
  services_.commands.RunCommand(command_line);
}

}  // namespace dankmire
