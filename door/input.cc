// Reading a line from the local keyboard and the caller's bytes merged, and the prompts built on
// it; every pass of the loop is also where the watchdogs run. The editing rules are LineEditor's.
#include <string>

#include "door/door.h"

namespace dankmire {
namespace {

// BS, CR and 32-254 come through from the caller; every other byte is dropped on arrival.
bool AllowedRemote(unsigned char c) { return c == 8 || c == 13 || (c >= 32 && c <= 254); }

// A caller who never stops sending must not keep one pass from ending.
constexpr std::size_t kMaxChunk = 4096;

constexpr std::string_view kPausePromptAnsi =
    "\x1b[1;32;40mPress \x1b[37m[\x1b[31mAny Key\x1b[32m\x1b[37m]\x1b[32m To Continue\x1b[0m ";
constexpr std::string_view kPausePromptPlain = "Press [Any Key] To Continue";

}  // namespace

void Door::DoorReadLine(AutoEnter auto_enter, int max_len, MaskInput mask_input) {
  time_.PromptBegins();
  LineEditor editor(auto_enter == AutoEnter::kOn, max_len, mask_input != MaskInput::kOff);
  services_.line.SerialPurgeInput();
  while (!editor.done()) {
    DoorCheckTime();
    DoorSysopKey();
    const std::string key = services_.keyboard.Poll();
    // A sysop key that came in after DoorSysopKey looked must not be lost to the field.
    if (sysop_peek_ == 0 && key.size() == 2 && key[0] == '\0') {
      ActOnSysopKey(-static_cast<unsigned char>(key[1]));
    }
    DoorCheckCarrier();
    if (key.empty() && !services_.line.SerialDataWaiting()) {
      FlushOutput();
      // The flush may have found the caller gone; the wait would not hear of it again.
      DoorCheckCarrier(Look::kKnown);
      // The time read again: a flush to a slow line can take seconds, and the wait must not
      // run past the time watch's next moment by as much.
      services_.waiter.WaitForInput(time_.SecondsUntilDue(services_.clock.Now()));
      continue;
    }
    // A local key wins; received bytes wait for a later pass.
    ShowEcho(editor.Accept(key.empty() ? ReceivedChunk() : key));
  }
  input_line_ = editor.text();
  input_upper_ = UpperCase(input_line_);
}

std::string Door::ReceivedChunk() {
  char received[kMaxChunk];
  std::size_t taken = 0;
  // A read's bytes are taken at once, and the carrier checked once for each read before its
  // bytes count.
  while (taken < kMaxChunk) {
    const std::size_t n = services_.line.SerialReadWaiting(received + taken, kMaxChunk - taken);
    if (n == 0) break;
    DoorCheckCarrier(Look::kKnown);
    taken += n;
  }
  std::string chunk;
  chunk.reserve(taken);
  for (std::size_t i = 0; i < taken; ++i) {
    if (AllowedRemote(static_cast<unsigned char>(received[i]))) chunk += received[i];
  }
  return chunk;
}

void Door::ShowEcho(const LineEditor::Step& step) {
  switch (step.echo) {
    case LineEditor::Echo::kText:
      services_.line.SerialSend(step.shown);  // the echo reaches the caller first
      ConsoleWrite(step.shown);
      break;
    case LineEditor::Echo::kErase:
      ConsoleWrite(step.shown);
      services_.line.SerialSend(step.shown);
      break;
    case LineEditor::Echo::kNone:
      break;
  }
}

void Door::DoorInput(const PromptLayout& p) {
  DoorColor(p.prompt_fg, p.prompt_bg, p.prompt_blink);
  DoorLocate(p.row, p.column);
  ConsoleWrite(p.prompt);
  services_.line.SerialSend(p.prompt);
  DoorColor(p.field_fg, p.field_bg, Blink::kOff);
  const int field_col = p.column + static_cast<int>(p.prompt.size()) + 1;
  DoorPrintAt(p.row, field_col, std::string(p.field_width > 0 ? p.field_width : 0, ' '));
  DoorLocate(p.row, field_col);
  DoorReadLine(p.auto_enter, p.field_width, p.mask_input);
}

void Door::DoorPause(int row) {
  DoorCheckTime();
  DoorLocate(row, 26);
  DoorPrint(call_.AnsiEnabled == 1 ? kPausePromptAnsi : kPausePromptPlain, LineEnd::kNone);
  DoorReadLine(AutoEnter::kOn, 1, MaskInput::kOff);
  DoorPrintAt(row, 26, std::string(29, ' '));
  RestoreColour();
  DoorCheckCarrier();
}

}  // namespace dankmire
