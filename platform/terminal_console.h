// The local console on Linux: the ANSI interpreter keeps the 80x25 screen in memory, and the
// changed cells are drawn on the sysop's terminal, when there is one, at each flush.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/ansi_interpreter.h"
#include "platform/console.h"
#include "platform/local_terminal.h"
#include "platform/screen.h"
#include "platform/watch_hooks.h"

namespace dankmire {

class TerminalConsole : public Console {
 public:
  // Source bytes taken in before Write flushes by itself, so a huge screen file cannot pile
  // up work for the next flush.
  static constexpr std::size_t kFlushEvery = 4096;

  // terminal nullptr: headless. The terminal must outlive the console.
  explicit TerminalConsole(LocalTerminal* terminal);
  // Leaves the sysop's terminal in its own colours with the cursor below the screen.
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void Write(std::string_view bytes) override;
  void WriteText(std::string_view text) override;
  void SetCursor(int row, int col) override;
  int CursorRow() const override { return screen_.cursor_row; }
  int CursorCol() const override { return screen_.cursor_col; }
  const Screen& screen() const override { return screen_; }

  void Flush() override;
  void Suspend() override;
  void Resume() override;
  bool Headless() const override;
  void Bell() override;
  int TerminalFd() const override;
  bool StderrIsSeparate() const override;

  // The console's terminal, once it is known where it is (nullptr: headless); the next flush
  // draws the whole screen on it.
  void Attach(LocalTerminal* terminal);
  // What StderrIsSeparate answers; without it, stderr counts as separate unless it is the
  // console's terminal.
  void SetStderrRule(std::function<bool()> rule) { stderr_rule_ = std::move(rule); }
  // The caller's line is taking stdin and stdout: let go of them if they are the console.
  void DetachStdio();
  // Also hands the screen to sink (the watchers) at each flush, headless or not. Not owned.
  void SetScreenSink(ScreenSink* sink) { sink_ = sink; }

 private:
  bool Drawing() const { return !Headless() && !suspended_; }

  LocalTerminal* terminal_;
  std::function<bool()> stderr_rule_;
  AnsiInterpreter interpreter_;
  Screen screen_;
  Screen shown_;        // what the terminal shows, valid while drawn_
  bool drawn_ = false;  // false: the next flush draws everything
  bool suspended_ = false;
  bool bell_pending_ = false;
  std::size_t unflushed_ = 0;
  ScreenSink* sink_ = nullptr;
};

}  // namespace dankmire
