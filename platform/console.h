// The sysop's local screen. Everything written to it goes through the ANSI interpreter into
// the in-memory Screen; a real console then draws the changed cells on the local terminal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace dankmire {

class Console {
 public:
  virtual ~Console() = default;

  // DOS direct console output: every byte through the interpreter, byte 255 as a blank.
  virtual void Write(std::string_view bytes) = 0;
  // Text that must not act on the screen (a caller's name, say): PutText in the colour that
  // Write last set.
  virtual void WriteText(std::string_view text) = 0;
  // The BIOS cursor of video page 0, set and read directly.
  virtual void SetCursor(int row, int col) = 0;
  virtual int CursorRow() const = 0;
  virtual int CursorCol() const = 0;
  virtual const Screen& screen() const = 0;

  // Draws what changed since the last flush on the local terminal.
  virtual void Flush() = 0;
  // Gives the terminal to a child in its normal mode, and takes it back (raw, redrawn).
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // No local terminal: the screen still runs, nothing is drawn, no keys come.
  virtual bool Headless() const = 0;
  // A BEL on the local terminal outside the screen model; nothing when headless.
  virtual void Bell() = 0;
  // The local terminal's descriptor for a child's standard streams; -1 when headless.
  virtual int TerminalFd() const = 0;
  // Whether a message for the sysop goes to stderr too: not when stderr is this console's own
  // terminal (the message is on the screen already) or the caller's (who must not see it).
  virtual bool StderrIsSeparate() const { return true; }
};

// Each byte of text into the cells from the cursor on as its CP437 glyph, control bytes too,
// byte 255 as a blank. Nothing wraps or scrolls: text beyond column 80 is left out, and the
// cursor stops after the last character, at column 80 at most.
inline void PutText(std::string_view text, std::uint8_t attr, Screen& screen) {
  const int row = std::clamp(screen.cursor_row, 1, Screen::kRows);
  int col = std::clamp(screen.cursor_col, 1, Screen::kCols);
  for (const char byte : text) {
    if (col > Screen::kCols) break;
    const auto glyph = static_cast<std::uint8_t>(byte == '\xff' ? ' ' : byte);
    screen.at(row, col++) = Cell{glyph, attr};
  }
  screen.cursor_row = row;
  screen.cursor_col = std::min(col, Screen::kCols);
}

}  // namespace dankmire
