// Turns the bytes written to the local console into changes of the in-memory Screen, the way
// the DOS ANSI driver does: cursor moves, clears, colours, and CP437 glyphs for everything else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace dankmire {

class AnsiInterpreter {
 public:
  // Bounds of the parameter buffer, so hostile input cannot grow it.
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxParamValue = 9999;
  static constexpr std::uint8_t kDefaultAttr = 0x07;

  // Applies bytes to screen. A sequence may be split across calls.
  void Feed(std::string_view bytes, Screen& screen);

  // Takes bytes whose cells and cursor will not matter (those before a clear of the whole
  // screen) as Feed would, keeping only what outlives them, the colour and where a sequence
  // stands, at a fraction of Feed's cost: ESC starts a sequence from any state, so only the
  // sequences from the last one that sets the whole colour on are read, and the text between
  // them is passed over unread. Byte 255 counts as the blank the console makes of it. False,
  // having changed nothing, when they may save the cursor, whose place then matters: the caller
  // feeds them instead. Bells are not counted.
  bool Skim(std::string_view bytes);

  // BELs seen since the last call; they ring on the terminal, not on the screen.
  int TakeBells();

  // The attribute the next glyph gets.
  std::uint8_t attr() const { return attr_; }

 private:
  enum class State : std::uint8_t { kGround, kEscape, kEscapeIntermediate, kCsi };
  // What a byte inside a sequence leaves to be done: nothing more, the finished sequence's
  // action, or the byte itself as ordinary output (it stopped a sequence it cannot continue).
  enum class Step : std::uint8_t { kNone, kDispatch, kAbandon };

  void Ground(std::uint8_t byte, Screen& screen);
  // A byte in any state but the ground one.
  Step Sequence(std::uint8_t byte);
  Step Escape(std::uint8_t byte);
  Step EscapeIntermediate(std::uint8_t byte);
  Step Csi(std::uint8_t byte);
  // The digits and separators of a sequence's parameters from `at` on, as Csi takes them, in
  // one loop; where the first other byte is.
  const std::uint8_t* TakeParams(const std::uint8_t* at, const std::uint8_t* end);
  // Skim's reading of the sequences in bytes, one after another; false at a save of the cursor.
  bool SkimSequences(std::string_view bytes);
  // Where the last sequence in bytes that leaves the same colour whatever the colour before it
  // begins; npos when none of the last few does.
  static std::size_t LastWholeColour(std::string_view bytes);
  // The colour after bytes that begin with an ESC and hold no other, from attr on.
  static std::uint8_t ColourAfter(std::string_view sequence, std::uint8_t attr);
  // A control sequence of digits and separators only, whole from the ESC at `at` on before
  // `end`, read as SkimSequences reads it byte by byte, where it ends, `saved` set if it saves
  // the cursor; nullptr, having changed nothing, for any other.
  const std::uint8_t* SkimPlainCsi(const std::uint8_t* at, const std::uint8_t* end, bool& saved);
  // A digit or separator of the parameters added to them; false for any other byte.
  bool TakeParam(std::uint8_t byte);
  Step Abandon();
  void StartCsi();
  void Dispatch(std::uint8_t final_byte, Screen& screen);

  void PutGlyph(std::uint8_t byte, Screen& screen);
  void LineFeed(Screen& screen);
  void CursorPosition(Screen& screen);
  void EraseDisplay(Screen& screen);
  void EraseLine(Screen& screen);
  void SelectGraphicRendition();
  // Parameter i, or fallback when it was missing or 0.
  int ParamOr(int i, int fallback) const;

  State state_ = State::kGround;
  std::uint8_t attr_ = kDefaultAttr;
  int saved_row_ = 1;
  int saved_col_ = 1;
  int bells_ = 0;

  // The sequence being read.
  std::array<int, kMaxParams> params_{};
  int param_index_ = 0;  // the parameter being read; kMaxParams once the buffer is full
  bool param_seen_ = false;
  bool private_ = false;  // a mode sequence such as ESC[=7h or ESC[?25l: accepted, ignored
  bool unknown_ = false;  // intermediates or stray markers: swallowed whole
};

}  // namespace dankmire
