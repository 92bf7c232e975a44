// The line editor that merges the local keyboard and the caller's bytes, and the prompts built
// on it. Every pass of the editor is also where the watchdogs run.
#include <string>

#include "door/door.h"

namespace dankmire {
namespace {

// BS, CR and 32-254 come through from the caller; every other byte is dropped on arrival.
bool AllowedRemote(unsigned char c) { return c == 8 || c == 13 || (c >= 32 && c <= 254); }

// A chunk is typed text when it sorts after the one-byte string "\x1f": its first byte is
// above 31, or it is 31 followed by more. That keeps lone control keys and every local
// extended key (first byte 0) out of the field.
bool IsText(const std::string& chunk) {
  if (chunk.empty()) return false;
  const auto first = static_cast<unsigned char>(chunk[0]);
  return first > 31 || (first == 31 && chunk.size() > 1);
}

// A caller who never stops sending must not keep one pass from ending.
constexpr std::size_t kMaxChunk = 4096;

constexpr std::string_view kMaskGlyph = "\xFE";
constexpr std::string_view kPausePromptAnsi =
    "\x1b[1;32;40mPress \x1b[37m[\x1b[31mAny Key\x1b[32m\x1b[37m]\x1b[32m To Continue\x1b[0m ";
constexpr std::string_view kPausePromptPlain = "Press [Any Key] To Continue";

}  // namespace

void Door::DoorReadLine(AutoEnter auto_enter, int max_len, MaskInput mask_input) {
  state_.WaitStartLeft = state_.MinutesLeft;
  std::string buffer;
  services_.line.SerialPurgeInput();
  const std::size_t limit = max_len > 0 ? static_cast<std::size_t>(max_len) : 0;
  // One chunk into the buffer; true when it finishes the line.
  const auto take_chunk = [&](const std::string& chunk) {
    if (chunk == "\b") {
      if (!buffer.empty()) {
        ConsoleWrite("\b \b");
        services_.line.SerialSend("\b \b");
        buffer.pop_back();
      }
    } else if (chunk == "\r") {
      return true;
    } else if (IsText(chunk) && buffer.size() < limit) {
      const std::string_view echo =
          mask_input != MaskInput::kOff ? kMaskGlyph : std::string_view(chunk);
      services_.line.SerialSend(echo);  // the echo reaches the caller first
      ConsoleWrite(echo);
      buffer += chunk;
    }
    return auto_enter == AutoEnter::kOn && buffer.size() == limit;
  };

  for (;;) {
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
      services_.waiter.WaitForInput(1.0);
      continue;
    }

    std::string chunk;
    if (!key.empty()) {
      chunk = key;  // a local key wins; received bytes wait for a later pass
    } else {
      std::size_t taken = 0;
      while (taken < kMaxChunk && services_.line.SerialDataWaiting()) {
        DoorCheckCarrier();
        const unsigned char c = services_.line.SerialReadChar();
        ++taken;
        if (AllowedRemote(c)) chunk += static_cast<char>(c);
      }
    }

    // Enter that arrives glued to the last keys (a paste, a line-mode client, packets merged
    // on a slow link) still ends the line: the keys first, as a chunk of their own, then the
    // Enter. A CR with more after it is text, as before.
    const bool glued_enter = chunk.size() > 1 && chunk.back() == '\r';
    if (glued_enter) chunk.pop_back();
    if (take_chunk(chunk) || glued_enter) break;
  }

  state_.InputLine = buffer;
  state_.InputUpper = UpperCase(buffer);
}

void Door::DoorInput(int field_width, AutoEnter auto_enter, Colour field_fg, Colour field_bg,
                     Blink prompt_blink, std::string_view prompt, Colour prompt_fg,
                     Colour prompt_bg, int row, int column, MaskInput mask_input) {
  DoorColor(prompt_fg, prompt_bg, prompt_blink);
  DoorLocate(row, column);
  ConsoleWrite(prompt);
  services_.line.SerialSend(prompt);
  DoorColor(field_fg, field_bg, Blink::kOff);
  const int field_col = column + static_cast<int>(prompt.size()) + 1;
  DoorPrintAt(row, field_col, std::string(field_width > 0 ? field_width : 0, ' '));
  DoorLocate(row, field_col);
  DoorReadLine(auto_enter, field_width, mask_input);
  state_.InputUpper = UpperCase(state_.InputLine);
}

void Door::DoorPause(int row) {
  DoorCheckTime();
  DoorLocate(row, 26);
  DoorPrint(state_.AnsiEnabled == 1 ? kPausePromptAnsi : kPausePromptPlain, LineEnd::kNone);
  DoorReadLine(AutoEnter::kOn, 1, MaskInput::kOff);
  DoorPrintAt(row, 26, std::string(29, ' '));
  ConsoleWrite(state_.CurrentColour);
  services_.line.SerialSend(state_.CurrentColour);
  DoorCheckCarrier();
}

}  // namespace dankmire
