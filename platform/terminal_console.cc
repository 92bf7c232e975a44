#include "platform/terminal_console.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/renderer.h"

namespace dankmire {
namespace {

constexpr char kBlankFor255 = ' ';
constexpr std::string_view kBel = "\a";
constexpr std::string_view kPlainColours = "\x1b[0m";

// A blank shows as long as its background is coloured (the status bar's blue).
bool Shows(const Cell& cell) {
  const bool blank = cell.ch == ' ' || cell.ch == 0 || cell.ch == 0xff;
  return !blank || (cell.attr & 0x70) != 0;
}

int LastRowShown(const Screen& screen) {
  for (int row = Screen::kRows; row >= 1; --row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      if (Shows(screen.at(row, col))) return row;
    }
  }
  return 0;
}

// In the terminal's own colours, on the first row below the last screen for whatever the
// sysop runs next, so the last messages ("Loss of Carrier has been detected." on row 1) stay
// readable; only a terminal with no row left below them scrolls, by one.
std::string LeaveScreen(const Screen& screen, int terminal_rows) {
  const int rows = terminal_rows > 0 ? terminal_rows : Screen::kRows;
  const int below = LastRowShown(screen) + 1;
  std::string out(kPlainColours);
  out += "\x1b[" + std::to_string(std::min(below, rows)) + ";1H";
  if (below > rows) out += "\r\n";
  return out;
}

}  // namespace

TerminalConsole::TerminalConsole(LocalTerminal* terminal) : terminal_(terminal) {}

TerminalConsole::~TerminalConsole() {
  if (!Drawing()) return;
  Flush();
  terminal_->Write(LeaveScreen(screen_, terminal_->WindowSize().rows));
}

void TerminalConsole::Write(std::string_view bytes) {
  // The DOS console shows byte 255 as a blank; the caller's side gets it unchanged, so the
  // conversion is the console's own, done on a copy in pieces.
  std::array<char, kFlushEvery> piece;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), piece.size());
    std::replace_copy(bytes.begin(), bytes.begin() + n, piece.begin(), '\xff', kBlankFor255);
    interpreter_.Feed(std::string_view(piece.data(), n), screen_);
    bytes.remove_prefix(n);
    unflushed_ += n;
    if (unflushed_ >= kFlushEvery) Flush();
  }
  if (interpreter_.TakeBells() > 0) bell_pending_ = true;
}

void TerminalConsole::WriteText(std::string_view text) {
  PutText(text, interpreter_.attr(), screen_);
  unflushed_ += text.size();
  if (unflushed_ >= kFlushEvery) Flush();
}

void TerminalConsole::SetCursor(int row, int col) {
  screen_.cursor_row = std::clamp(row, 1, Screen::kRows);
  screen_.cursor_col = std::clamp(col, 1, Screen::kCols);
}

void TerminalConsole::Flush() {
  unflushed_ = 0;
  if (sink_ != nullptr) sink_->Publish(screen_);
  if (interpreter_.TakeBells() > 0) bell_pending_ = true;
  if (!Drawing()) {
    // A headless console rings nothing; a suspended one rings once it is back.
    if (Headless()) bell_pending_ = false;
    return;
  }
  std::string frame = drawn_ ? RenderDiff(shown_, screen_) : RenderFull(screen_);
  if (bell_pending_) frame += kBel;
  bell_pending_ = false;
  if (frame.empty()) return;
  drawn_ = terminal_->Write(frame) == LocalTerminal::WriteResult::kWritten;
  if (drawn_) shown_ = screen_;
}

void TerminalConsole::Suspend() {
  if (suspended_) return;
  Flush();
  if (!Headless()) terminal_->Write(kPlainColours);
  if (terminal_ != nullptr) terminal_->Suspend();
  suspended_ = true;
}

void TerminalConsole::Resume() {
  if (!suspended_) return;
  suspended_ = false;
  if (terminal_ != nullptr) terminal_->Resume();
  // Whatever the child left on the terminal is painted over.
  drawn_ = false;
  Flush();
}

bool TerminalConsole::Headless() const { return terminal_ == nullptr || terminal_->closed(); }

void TerminalConsole::Bell() {
  if (Drawing()) terminal_->Write(kBel);
}

int TerminalConsole::TerminalFd() const { return Headless() ? -1 : terminal_->fd(); }

bool TerminalConsole::StderrIsSeparate() const {
  if (stderr_rule_) return stderr_rule_();
  return Headless() || !terminal_->IsSameTerminal(STDERR_FILENO);
}

void TerminalConsole::Attach(LocalTerminal* terminal) {
  terminal_ = terminal;
  drawn_ = false;
}

void TerminalConsole::DetachStdio() {
  if (terminal_ != nullptr && terminal_->on_stdio()) terminal_->DetachStdio();
}

}  // namespace dankmire
