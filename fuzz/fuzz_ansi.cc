// The local console's interpreter over any bytes. After every write the cursor stays on the
// 80x25 screen, and where the writes happen to be split never changes what they draw; a headless
// console, which keeps the bytes nobody looks at (and the cursor moves and texts among them),
// holds whenever asked the screen interpreting every byte at once gives. The same
// bytes are also read as a script of text, sequences the driver acts on and sequences it does
// not know: drawn with and without the unknown ones, the script must give the same screen, so
// an unknown sequence is swallowed whole and never shows as text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/ansi_interpreter.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/terminal_console.h"

namespace {

using dankmire::AnsiInterpreter;
using dankmire::Screen;
using dankmire::TerminalConsole;
using dankmire::fuzz::ByteReader;
using dankmire::fuzz::Escaped;
using dankmire::fuzz::Require;

// Byte-at-a-time feeding cuts every sequence at every position; past this size the two other
// splits are enough and the run stays fast.
constexpr std::size_t kMaxBytewiseInput = 2048;

void RequireCursorOnScreen(const Screen& screen) {
  Require(screen.cursor_row >= 1 && screen.cursor_row <= Screen::kRows && screen.cursor_col >= 1 &&
              screen.cursor_col <= Screen::kCols,
          "cursor inside 1..25 x 1..80");
}

struct Drawn {
  AnsiInterpreter interpreter;
  Screen screen;
  int bells = 0;

  void Feed(std::string_view bytes) {
    interpreter.Feed(bytes, screen);
    RequireCursorOnScreen(screen);
    bells += interpreter.TakeBells();
  }
};

void RequireSame(const Drawn& a, const Drawn& b, const char* what, std::string_view detail = {}) {
  Require(a.screen == b.screen, what, detail);
  Require(a.interpreter.attr() == b.interpreter.attr(), what, detail);
  Require(a.bells == b.bells, what, detail);
}

// The finals the driver acts on; every other one is swallowed.
constexpr std::string_view kKnownFinals = "HfABCDsuJKm";

// Parameter text: digits and separators, sometimes more parameters than the driver keeps.
std::string Params(std::size_t count, ByteReader& in) {
  static constexpr std::string_view kParamBytes = "0123456789;";
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += kParamBytes[in.Next() % kParamBytes.size()];
  return out;
}

std::string Intermediates(ByteReader& in) {
  std::string out(1 + in.Next() % 3, ' ');
  for (char& c : out) c = static_cast<char>(0x20 + in.Next() % 0x10);
  return out;
}

char AnyFinal(ByteReader& in) { return static_cast<char>(0x40 + in.Next() % 0x3f); }

// A sequence of a form the driver does not act on. Built one step at a time, so every compiler
// reads the input bytes in the same order.
std::string UnknownSequence(std::uint8_t form, ByteReader& in) {
  const std::size_t params = in.Next() % 24;
  std::string s = "\x1b[";
  switch (form % 6) {
    case 0:  // a private mode, such as ESC [ = 3 h or ESC [ ? 25 l
      s += "<=>?"[in.Next() % 4];
      s += Params(params, in);
      s += AnyFinal(in);
      return s;
    case 1:
      s += Params(params, in);
      s += Intermediates(in);
      s += AnyFinal(in);
      return s;
    case 2: {
      s += Params(params, in);
      const char final_byte = AnyFinal(in);
      s += kKnownFinals.find(final_byte) == std::string_view::npos ? final_byte : 'z';
      return s;
    }
    case 3: {  // a two-byte escape, such as ESC c or ESC 7
      const char final_byte = static_cast<char>(0x30 + in.Next() % 0x4f);
      return std::string{'\x1b', final_byte == '[' ? 'c' : final_byte};
    }
    case 4:  // a character set choice, such as ESC ( B
      s = std::string("\x1b").append(Intermediates(in));
      s += static_cast<char>(0x30 + in.Next() % 0x4f);
      return s;
    default:  // sub-parameters, such as ESC [ 38 : 5 : 1 m
      s += Params(params, in);
      s += ':';
      s += Params(params, in);
      s += AnyFinal(in);
      return s;
  }
}

// The console shows byte 255 as a blank; otherwise what it holds is what the interpreter draws,
// with the cursor moves and texts written between the bytes in their places.
void KeptBytesDrawTheSameScreen(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TerminalConsole console(nullptr);
  Drawn eager;
  for (std::size_t at = 0; at < size;) {
    const std::uint8_t lead = data[at];
    const std::size_t length = std::min<std::size_t>(size - at, 1 + lead % 16);
    const bool ask = (lead & 0x40) != 0 && (lead & 0x20) != 0;
    std::string piece(bytes.substr(at, length));
    console.Write(piece);
    std::replace(piece.begin(), piece.end(), '\xff', ' ');
    eager.Feed(piece);
    at += length;
    if ((lead & 0x90) == 0x90) {
      const int row = 1 + lead % 25;
      const int col = 1 + (lead * 7) % 80;
      console.SetCursor(row, col);
      eager.screen.cursor_row = row;
      eager.screen.cursor_col = col;
    } else if ((lead & 0x88) == 0x88) {
      // A text made of the same bytes, which must not act on the screen.
      const std::string_view text = bytes.substr(at - length, length);
      console.WriteText(text);
      dankmire::PutText(text, eager.interpreter.attr(), eager.screen);
    }
    if (ask) Require(console.screen() == eager.screen, "the kept bytes draw the same screen");
  }
  Require(console.screen() == eager.screen, "the kept bytes draw the same screen");
}

void UnknownSequencesAreSwallowed(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  std::string with, without;
  while (!in.empty()) {
    const std::uint8_t op = in.Next();
    const std::uint8_t arg = in.Next();
    switch (op % 4) {
      case 0: {
        std::string text = in.Take(1 + arg % 16);
        std::replace(text.begin(), text.end(), '\x1b', '?');
        with += text;
        without += text;
        break;
      }
      case 1: {
        std::string known = "\x1b[" + Params((op >> 2) % 24, in);
        known += kKnownFinals[arg % kKnownFinals.size()];
        with += known;
        without += known;
        break;
      }
      default:
        with += UnknownSequence(arg, in);
        break;
    }
  }
  Drawn a, b;
  a.Feed(with);
  b.Feed(without);
  RequireSame(a, b, "an unknown sequence changes nothing", Escaped(with));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  Drawn whole;
  whole.Feed(bytes);

  // Cut where the bytes themselves say, so across a corpus every kind of sequence is cut
  // somewhere.
  Drawn split;
  for (std::size_t at = 0; at < size;) {
    const std::size_t length = std::min<std::size_t>(size - at, 1 + data[at] % 16);
    split.Feed(bytes.substr(at, length));
    at += length;
  }
  RequireSame(whole, split, "the same bytes fed in pieces draw the same screen");

  if (size <= kMaxBytewiseInput) {
    Drawn bytewise;
    for (std::size_t at = 0; at < size; ++at) bytewise.Feed(bytes.substr(at, 1));
    RequireSame(whole, bytewise, "the same bytes fed one at a time draw the same screen");
  }

  // ESC always starts a sequence: it is never drawn as a glyph.
  for (int row = 1; row <= Screen::kRows; ++row) {
    Require(whole.screen.RowText(row).find('\x1b') == std::string::npos,
            "no ESC drawn on the screen");
  }
  Require(whole.bells <= static_cast<int>(std::count(bytes.begin(), bytes.end(), '\x07')),
          "a bell for a BEL byte only");

  KeptBytesDrawTheSameScreen(data, size);
  UnknownSequencesAreSwallowed(data, size);
  return 0;
}
