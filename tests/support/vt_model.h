// A small model of a UTF-8 ANSI terminal (xterm's behaviour for what the renderer sends), so
// tests can apply the renderer's bytes and compare screens instead of byte strings.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace dankmire::testing {

// Turns a byte stream into a Screen, one byte at a time. Feed passes each byte to a state machine
// that separates printable text, lone escapes and CSI sequences; text goes through UTF-8 decoding
// and back to a CP437 byte before it lands in a cell with the current attribute. The parser's
// state lives in the object, so a sequence or character may be split between two Feed calls. Input
// the model does not know is counted rather than thrown, so a test should check the count as well
// as the screen.
class VtModel {
 public:
  // start: what the terminal shows before; its colour state is junk, so output that relies
  // on a colour it never set shows up as a mismatch.
  explicit VtModel(const Screen& start = Screen()) : screen_(start) {}

  void Feed(std::string_view bytes) {
    for (const char c : bytes) Byte(static_cast<std::uint8_t>(c));
  }

  const Screen& screen() const { return screen_; }
  int bells() const { return bells_; }
  // Bytes that no rule of the model covers; a correct renderer leaves none.
  int oddities() const { return oddities_; }

 private:
  enum class State { kGround, kEscape, kCsi };

  void Byte(std::uint8_t b) {
    switch (state_) {
      case State::kGround:
        Ground(b);
        break;
      case State::kEscape:
        if (b == '[') {
          state_ = State::kCsi;
          // Starting with a single zero lets params_[0] and back() be used even when no digits
          // come: ESC[H goes to row 1, column 1, and ESC[m resets the colours.
          params_.assign(1, 0);
        } else {
          ++oddities_;
          state_ = State::kGround;
        }
        break;
      case State::kCsi:
        Csi(b);
        break;
    }
  }

  // An unfinished UTF-8 character claims the next byte before controls are looked at. C3 A9 gives
  // 0x03, then (0x03 << 6) | 0x29 = 0xE9. Leads of four-byte characters and stray continuation
  // bytes count as oddities.
  void Ground(std::uint8_t b) {
    if (utf8_left_ > 0) {
      if ((b & 0xc0) != 0x80) ++oddities_;
      code_point_ = (code_point_ << 6) | (b & 0x3f);
      if (--utf8_left_ == 0) Print(code_point_);
      return;
    }
    if (b == 0x1b) {
      state_ = State::kEscape;
    } else if (b == '\r') {
      screen_.cursor_col = 1;
      pending_wrap_ = false;
    } else if (b == '\n') {
      LineFeed();
    } else if (b == '\a') {
      ++bells_;
    } else if (b < 0x20) {
      ++oddities_;
    } else if (b < 0x80) {
      Print(b);
    } else if ((b & 0xe0) == 0xc0) {
      code_point_ = b & 0x1f;
      utf8_left_ = 1;
    } else if ((b & 0xf0) == 0xe0) {
      code_point_ = b & 0x0f;
      utf8_left_ = 2;
    } else {
      ++oddities_;
    }
  }

  void Csi(std::uint8_t b) {
    if (b >= '0' && b <= '9') {
      params_.back() = params_.back() * 10 + (b - '0');
      return;
    }
    if (b == ';') {
      params_.push_back(0);
      return;
    }
    state_ = State::kGround;
    if (b == 'H') {
      screen_.cursor_row = std::clamp(params_[0] == 0 ? 1 : params_[0], 1, Screen::kRows);
      const int col = params_.size() > 1 ? params_[1] : 0;
      screen_.cursor_col = std::clamp(col == 0 ? 1 : col, 1, Screen::kCols);
      pending_wrap_ = false;
    } else if (b == 'J' && params_[0] == 2) {
      screen_.Clear(attr_);
    } else if (b == 'm') {
      // Order matters: from any attribute, 0;1;31 gives 0x07, then 0x0F, then 0x0C.
      for (const int p : params_) Sgr(p);
    } else {
      ++oddities_;
    }
  }

  void Sgr(int p) {
    // ANSI numbers red 1 and blue 4, PC attributes the other way round, so those two bits swap.
    static constexpr std::array<std::uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};
    if (p == 0) {
      attr_ = 0x07;
    } else if (p == 1) {
      attr_ |= 0x08;
    } else if (p == 5) {
      attr_ |= 0x80;
    } else if (p >= 30 && p <= 37) {
      // The mask keeps the bright bit, so a bold set earlier survives a new colour; 90 to 97 set
      // that bit themselves.
      attr_ = static_cast<std::uint8_t>((attr_ & 0xf8) | kAnsiToPc[p - 30]);
    } else if (p >= 90 && p <= 97) {
      attr_ = static_cast<std::uint8_t>((attr_ & 0xf0) | 0x08 | kAnsiToPc[p - 90]);
    } else if (p >= 40 && p <= 47) {
      // Keeps blink (0x80) and the foreground: 44 on 0x0C gives 0x1C.
      attr_ = static_cast<std::uint8_t>((attr_ & 0x8f) | (kAnsiToPc[p - 40] << 4));
    } else {
      ++oddities_;
    }
  }

  void Print(std::uint32_t code_point) {
    // The wrap waits for the next printed character, so filling the last cell of the bottom row
    // does not scroll. A carriage return, line feed or cursor move cancels it.
    if (pending_wrap_) {
      screen_.cursor_col = 1;
      LineFeed();
    }
    screen_.at(screen_.cursor_row, screen_.cursor_col) = Cell{ToCp437(code_point), attr_};
    if (screen_.cursor_col < Screen::kCols) {
      ++screen_.cursor_col;
    } else {
      pending_wrap_ = true;
    }
  }

  void LineFeed() {
    pending_wrap_ = false;
    if (screen_.cursor_row < Screen::kRows) {
      ++screen_.cursor_row;
    } else {
      screen_.ScrollUp(attr_);
    }
  }

  std::uint8_t ToCp437(std::uint32_t code_point) {
    static const std::map<std::uint32_t, std::uint8_t> kBack = [] {
      std::map<std::uint32_t, std::uint8_t> back;
      // Counting down lets the lowest byte win when several share a code point; byte 0 is left
      // out.
      for (int b = 255; b >= 1; --b) back[Decode(Cp437ToUtf8(static_cast<std::uint8_t>(b)))] = b;
      return back;
    }();
    const auto it = kBack.find(code_point);
    if (it == kBack.end()) {
      ++oddities_;
      return '?';
    }
    return it->second;
  }

  static std::uint32_t Decode(std::string_view utf8) {
    const auto b0 = static_cast<std::uint8_t>(utf8[0]);
    if (utf8.size() == 1) return b0;
    std::uint32_t cp = b0 & (utf8.size() == 2 ? 0x1f : 0x0f);
    for (std::size_t i = 1; i < utf8.size(); ++i) cp = (cp << 6) | (utf8[i] & 0x3f);
    return cp;
  }

  Screen screen_;
  State state_ = State::kGround;
  std::vector<int> params_;
  std::uint8_t attr_ = 0x5a;  // junk until the renderer sets it
  bool pending_wrap_ = false;
  std::uint32_t code_point_ = 0;
  int utf8_left_ = 0;
  int bells_ = 0;
  int oddities_ = 0;
};

}  // namespace dankmire::testing
