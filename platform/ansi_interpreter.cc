#include "platform/ansi_interpreter.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace dankmire {
namespace {

constexpr std::uint8_t kBel = 0x07, kBs = 0x08, kTab = 0x09, kLf = 0x0a, kCr = 0x0d, kEsc = 0x1b;
constexpr int kTabWidth = 8;
constexpr std::uint8_t kDefaultAttr = AnsiInterpreter::kDefaultAttr;

// ANSI colour numbers name red and blue the other way round from the PC's.
constexpr std::array<std::uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t kBright = 0x08;
constexpr std::uint8_t kBlink = 0x80;
constexpr std::uint8_t kForeground = 0x07;
constexpr std::uint8_t kBackground = 0x70;

// Bytes with a meaning of their own in the ground state; all others are glyphs.
constexpr std::array<bool, 256> kControlTable = [] {
  std::array<bool, 256> table{};
  for (const std::uint8_t b : {kBel, kBs, kTab, kLf, kCr, kEsc}) table[b] = true;
  return table;
}();

bool IsDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool IsIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2f; }
bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7e; }
bool IsMarker(std::uint8_t b) { return b >= '<' && b <= '?'; }

void ClampCursor(Screen& screen) {
  screen.cursor_row = std::clamp(screen.cursor_row, 1, Screen::kRows);
  screen.cursor_col = std::clamp(screen.cursor_col, 1, Screen::kCols);
}

void FillCells(Screen& screen, int from_row, int from_col, int to_row, int to_col,
               std::uint8_t attr) {
  for (int row = from_row; row <= to_row; ++row) {
    const int first = row == from_row ? from_col : 1;
    const int last = row == to_row ? to_col : Screen::kCols;
    for (int col = first; col <= last; ++col) screen.at(row, col) = Cell{' ', attr};
  }
}

// The colour after one parameter of a colour sequence.
std::uint8_t Rendition(int p, std::uint8_t attr) {
  if (p == 0) return kDefaultAttr;
  if (p == 1) return attr | kBright;
  if (p == 5) return attr | kBlink;
  if (p == 7) {
    // Reverse swaps the two colours; brightness and blink stay where they were.
    const std::uint8_t fg = attr & kForeground;
    const std::uint8_t bg = (attr & kBackground) >> 4;
    return static_cast<std::uint8_t>((attr & (kBright | kBlink)) | (fg << 4) | bg);
  }
  if (p >= 30 && p <= 37) {
    return static_cast<std::uint8_t>((attr & ~kForeground) | kAnsiToPc[p - 30]);
  }
  if (p >= 40 && p <= 47) {
    return static_cast<std::uint8_t>((attr & ~kBackground) | (kAnsiToPc[p - 40] << 4));
  }
  return attr;
}

// Whether bytes may save the cursor: an ESC [ with only digits and separators before an s
// does, whatever came before the ESC; one that may have begun before the bytes might.
bool MaySaveCursor(std::string_view bytes) {
  for (std::size_t s = bytes.find('s'); s != std::string_view::npos; s = bytes.find('s', s + 1)) {
    std::size_t at = s;
    while (at > 0 && (IsDigit(static_cast<std::uint8_t>(bytes[at - 1])) || bytes[at - 1] == ';')) {
      --at;
    }
    if (at < 2 || (bytes[at - 1] == '[' && bytes[at - 2] == '\x1b')) return true;
  }
  return false;
}

// How many sequences back from the end of some bytes are looked at for one that sets the whole
// colour: the door's own colours set it with their first.
constexpr int kColourLookBack = 16;

}  // namespace

std::size_t AnsiInterpreter::LastWholeColour(std::string_view bytes) {
  std::size_t end = bytes.size();
  for (int looked = 0; looked < kColourLookBack && end > 0; ++looked) {
    const void* esc = memrchr(bytes.data(), kEsc, end);
    if (esc == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(esc) - bytes.data());
    const std::string_view sequence = bytes.substr(at, end - at);
    // Every bit of the colour either is set by a sequence or comes from one bit before it, so
    // one that takes none and all bits to the same colour sets it whole.
    if (ColourAfter(sequence, 0x00) == ColourAfter(sequence, 0xff)) return at;
    end = at;
  }
  return std::string_view::npos;
}

std::uint8_t AnsiInterpreter::ColourAfter(std::string_view sequence, std::uint8_t attr) {
  AnsiInterpreter interpreter;
  interpreter.attr_ = attr;
  interpreter.SkimSequences(sequence);
  return interpreter.attr_;
}

void AnsiInterpreter::Feed(std::string_view bytes, Screen& screen) {
  // Someone else may have moved the cursor directly; never index outside the screen.
  ClampCursor(screen);
  const auto* at = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* const end = at + bytes.size();
  while (at < end) {
    if (state_ == State::kGround) {
      // Runs of glyphs are the bulk of any screen file.
      while (at < end && !kControlTable[*at]) PutGlyph(*at++, screen);
      if (at < end) Ground(*at++, screen);
      continue;
    }
    if (state_ == State::kCsi && (at = TakeParams(at, end)) == end) break;
    const std::uint8_t byte = *at++;
    switch (Sequence(byte)) {
      case Step::kDispatch:
        Dispatch(byte, screen);
        break;
      case Step::kAbandon:
        Ground(byte, screen);
        break;
      case Step::kNone:
        break;
    }
  }
}

bool AnsiInterpreter::Skim(std::string_view bytes) {
  if (MaySaveCursor(bytes)) return false;
  const std::size_t from = LastWholeColour(bytes);
  if (from != std::string_view::npos) {
    // Whatever came before, that sequence starts from an ESC and leaves the same colour.
    state_ = State::kGround;
    bytes.remove_prefix(from);
  }
  return SkimSequences(bytes);
}

bool AnsiInterpreter::SkimSequences(std::string_view bytes) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* const end = at + bytes.size();
  bool saved = false;
  while (at < end) {
    if (state_ == State::kGround) {
      // Nothing in the ground state changes the colour or the state but an ESC.
      at = static_cast<const std::uint8_t*>(
          std::memchr(at, kEsc, static_cast<std::size_t>(end - at)));
      if (at == nullptr) break;
      if (const std::uint8_t* after = SkimPlainCsi(at, end, saved); after != nullptr) {
        if (saved) return false;
        at = after;
        continue;
      }
      ++at;
      state_ = State::kEscape;
      continue;
    }
    if (state_ == State::kCsi && (at = TakeParams(at, end)) == end) break;
    const std::uint8_t byte = *at == 0xff ? std::uint8_t{' '} : *at;
    ++at;
    switch (Sequence(byte)) {
      case Step::kDispatch:
        if (byte == 's') return false;
        if (byte == 'm') SelectGraphicRendition();
        break;
      case Step::kAbandon:
        if (byte == kEsc) state_ = State::kEscape;
        break;
      case Step::kNone:
        break;
    }
  }
  return true;
}

const std::uint8_t* AnsiInterpreter::SkimPlainCsi(const std::uint8_t* at, const std::uint8_t* end,
                                                  bool& saved) {
  if (end - at < 3 || at[1] != '[') return nullptr;
  // The colour is worked out as each parameter ends, and kept only if the sequence is one.
  std::uint8_t attr = attr_;
  int value = 0;
  int index = 0;
  for (at += 2; at < end; ++at) {
    const std::uint8_t byte = *at;
    if (IsDigit(byte)) {
      value = std::min(kMaxParamValue, value * 10 + (byte - '0'));
      continue;
    }
    if (byte == ';') {
      if (index < kMaxParams) attr = Rendition(value, attr);
      index = std::min(kMaxParams, index + 1);
      value = 0;
      continue;
    }
    if (!IsFinal(byte)) return nullptr;
    if (byte == 'm') {
      attr_ = index < kMaxParams ? Rendition(value, attr) : attr;
    } else if (byte == 's') {
      saved = true;
    }
    return at + 1;
  }
  return nullptr;
}

const std::uint8_t* AnsiInterpreter::TakeParams(const std::uint8_t* at, const std::uint8_t* end) {
  for (; at < end && TakeParam(*at); ++at) param_seen_ = true;
  return at;
}

bool AnsiInterpreter::TakeParam(std::uint8_t byte) {
  if (IsDigit(byte)) {
    if (param_index_ < kMaxParams) {
      int& value = params_[param_index_];
      value = std::min(kMaxParamValue, value * 10 + (byte - '0'));
    }
    return true;
  }
  if (byte != ';') return false;
  param_index_ = std::min(kMaxParams, param_index_ + 1);
  return true;
}

int AnsiInterpreter::TakeBells() {
  const int bells = bells_;
  bells_ = 0;
  return bells;
}

void AnsiInterpreter::Ground(std::uint8_t byte, Screen& screen) {
  switch (byte) {
    case kCr:
      screen.cursor_col = 1;
      break;
    case kLf:
      LineFeed(screen);
      break;
    case kBs:
      screen.cursor_col = std::max(1, screen.cursor_col - 1);
      break;
    case kTab:
      screen.cursor_col =
          std::min(Screen::kCols, ((screen.cursor_col - 1) / kTabWidth + 1) * kTabWidth + 1);
      break;
    case kBel:
      if (bells_ < std::numeric_limits<int>::max()) ++bells_;
      break;
    case kEsc:
      state_ = State::kEscape;
      break;
    default:
      PutGlyph(byte, screen);
      break;
  }
}

AnsiInterpreter::Step AnsiInterpreter::Sequence(std::uint8_t byte) {
  switch (state_) {
    case State::kEscape:
      return Escape(byte);
    case State::kEscapeIntermediate:
      return EscapeIntermediate(byte);
    case State::kCsi:
      return Csi(byte);
    case State::kGround:
      break;
  }
  return Step::kAbandon;
}

AnsiInterpreter::Step AnsiInterpreter::Escape(std::uint8_t byte) {
  if (byte == '[') {
    StartCsi();
  } else if (byte == kEsc) {
    // A new sequence starts; the lone ESC before it is dropped.
  } else if (IsIntermediate(byte)) {
    state_ = State::kEscapeIntermediate;
  } else if (byte >= 0x30 && byte <= 0x7e) {
    state_ = State::kGround;  // a two-byte escape this driver does not know
  } else {
    return Abandon();
  }
  return Step::kNone;
}

AnsiInterpreter::Step AnsiInterpreter::EscapeIntermediate(std::uint8_t byte) {
  if (IsIntermediate(byte)) return Step::kNone;
  if (byte >= 0x30 && byte <= 0x7e) {
    state_ = State::kGround;  // such as a character set choice: swallowed
    return Step::kNone;
  }
  return Abandon();
}

void AnsiInterpreter::StartCsi() {
  state_ = State::kCsi;
  params_.fill(0);
  param_index_ = 0;
  param_seen_ = false;
  private_ = false;
  unknown_ = false;
}

AnsiInterpreter::Step AnsiInterpreter::Csi(std::uint8_t byte) {
  if (IsMarker(byte)) {
    (param_seen_ ? unknown_ : private_) = true;
  } else if (byte == ':' || IsIntermediate(byte)) {
    unknown_ = true;
  } else if (IsFinal(byte)) {
    state_ = State::kGround;
    return !private_ && !unknown_ ? Step::kDispatch : Step::kNone;
  } else if (byte == kEsc) {
    state_ = State::kEscape;
    return Step::kNone;
  } else if (!TakeParam(byte)) {
    return Abandon();
  }
  param_seen_ = true;
  return Step::kNone;
}

// Stops a sequence that a byte cannot continue; the byte then counts as ordinary output.
AnsiInterpreter::Step AnsiInterpreter::Abandon() {
  state_ = State::kGround;
  return Step::kAbandon;
}

void AnsiInterpreter::Dispatch(std::uint8_t final_byte, Screen& screen) {
  switch (final_byte) {
    case 'H':
    case 'f':
      CursorPosition(screen);
      break;
    case 'A':
      screen.cursor_row = std::max(1, screen.cursor_row - ParamOr(0, 1));
      break;
    case 'B':
      screen.cursor_row = std::min(Screen::kRows, screen.cursor_row + ParamOr(0, 1));
      break;
    case 'C':
      screen.cursor_col = std::min(Screen::kCols, screen.cursor_col + ParamOr(0, 1));
      break;
    case 'D':
      screen.cursor_col = std::max(1, screen.cursor_col - ParamOr(0, 1));
      break;
    case 's':
      saved_row_ = screen.cursor_row;
      saved_col_ = screen.cursor_col;
      break;
    case 'u':
      screen.cursor_row = saved_row_;
      screen.cursor_col = saved_col_;
      break;
    case 'J':
      EraseDisplay(screen);
      break;
    case 'K':
      EraseLine(screen);
      break;
    case 'm':
      SelectGraphicRendition();
      break;
    default:
      break;  // swallowed
  }
}

int AnsiInterpreter::ParamOr(int i, int fallback) const {
  return params_[i] == 0 ? fallback : params_[i];
}

void AnsiInterpreter::PutGlyph(std::uint8_t byte, Screen& screen) {
  screen.at(screen.cursor_row, screen.cursor_col) = Cell{byte, attr_};
  // The driver moves on at once: a full 80-column line leaves the cursor on the next one.
  if (++screen.cursor_col > Screen::kCols) {
    screen.cursor_col = 1;
    LineFeed(screen);
  }
}

void AnsiInterpreter::LineFeed(Screen& screen) {
  if (screen.cursor_row < Screen::kRows) {
    ++screen.cursor_row;
  } else {
    screen.ScrollUp(attr_);
  }
}

void AnsiInterpreter::CursorPosition(Screen& screen) {
  screen.cursor_row = std::min(Screen::kRows, ParamOr(0, 1));
  screen.cursor_col = std::min(Screen::kCols, ParamOr(1, 1));
}

void AnsiInterpreter::EraseDisplay(Screen& screen) {
  const int row = screen.cursor_row, col = screen.cursor_col;
  switch (params_[0]) {
    case 0:
      FillCells(screen, row, col, Screen::kRows, Screen::kCols, attr_);
      break;
    case 1:
      FillCells(screen, 1, 1, row, col, attr_);
      break;
    case 2:
      screen.Clear(attr_);
      screen.cursor_row = 1;
      screen.cursor_col = 1;
      break;
    default:
      break;
  }
}

void AnsiInterpreter::EraseLine(Screen& screen) {
  const int row = screen.cursor_row, col = screen.cursor_col;
  switch (params_[0]) {
    case 0:
      FillCells(screen, row, col, row, Screen::kCols, attr_);
      break;
    case 1:
      FillCells(screen, row, 1, row, col, attr_);
      break;
    case 2:
      FillCells(screen, row, 1, row, Screen::kCols, attr_);
      break;
    default:
      break;
  }
}

void AnsiInterpreter::SelectGraphicRendition() {
  const int count = std::min(kMaxParams, param_index_ + 1);
  for (int i = 0; i < count; ++i) attr_ = Rendition(params_[i], attr_);
}

}  // namespace dankmire
