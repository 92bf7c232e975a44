// The local console on Linux: the ANSI interpreter keeps the 80x25 screen in memory, and the
// changed cells are drawn on the sysop's terminal, when there is one, at each flush. The
// terminal never holds the call up: what it does not take at once waits, and nothing newer is
// drawn behind it until it has gone. While nobody looks at the screen (no terminal, no
// watcher), the bytes written since the last clear of the whole screen, and the moves and texts
// among them, are only kept, and interpreted when something asks for the screen: a call without
// a sysop spends nothing on it.
#pragma once

#include <poll.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ansi_interpreter.h"
#include "platform/console.h"
#include "platform/local_terminal.h"
#include "platform/place_rules.h"
#include "platform/screen.h"
#include "platform/unique_fd.h"
#include "platform/watch_hooks.h"

namespace dankmire {

class TerminalConsole : public Console, public WaitSource {
 public:
  // Source bytes taken in before Write flushes by itself, so a huge screen file cannot pile
  // up work for the next flush.
  static constexpr std::size_t kFlushEvery = 4096;
  // While nobody looks, the bytes (texts too) and the cursor moves and texts among them kept at
  // most before they are interpreted anyway; a clear of the whole screen lets go of everything
  // before it.
  static constexpr std::size_t kMaxUnread = 16 * 1024;
  static constexpr std::size_t kMaxUnreadMoves = 256;
  // While the terminal shows the size note, how often its size is looked at again: only the
  // door's own controlling terminal tells it of a change (SIGWINCH).
  static constexpr int kSizeRecheckSeconds = 1;

  // What a terminal of rows x cols shows instead of the screen; empty when the screen fits.
  using SizeNote = std::function<std::string(int rows, int cols)>;

  // terminal nullptr: headless. stderr_rule answers StderrIsSeparate; without one, stderr
  // counts as separate unless it is the console's terminal. Without a size note every size
  // gets the screen. sink (the watchers) is also handed the screen at each flush, headless or
  // not. None is owned; each must outlive the console.
  explicit TerminalConsole(LocalTerminal* terminal, const StderrRule* stderr_rule = nullptr,
                           SizeNote size_note = {}, ScreenSink* sink = nullptr);
  // Leaves the sysop's terminal in its own colours with the cursor below the screen.
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void Write(std::string_view bytes) override;
  void WriteText(std::string_view text) override;
  void SetCursor(int row, int col) override;
  int CursorRow() const override { return screen().cursor_row; }
  int CursorCol() const override { return screen().cursor_col; }
  const Screen& screen() const override;

  // Draws what changed, or the whole screen after a change of the terminal's size.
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
  // The caller's line is taking stdin and stdout: let go of them if they are the console.
  void DetachStdio();

  // The door's wait: room on a terminal that has not taken a whole frame sends the rest and
  // whatever changed since; while the size note shows, the size is looked at again.
  void AddPollFds(std::vector<pollfd>& fds) override;
  void Serve(const pollfd* fds, std::size_t count) override;

 private:
  bool Drawing() const { return !Headless() && !suspended_; }
  // No terminal shows the screen and no watcher takes it.
  bool Unseen() const { return Headless() && (sink_ == nullptr || !sink_->Watched()); }
  // Keeps bytes for later; a clear of the whole screen among them is interpreted at once, and
  // only the colour and the interpreter's state are taken from what came before it.
  void Keep(std::string_view bytes);
  // Whether a move or a text can be kept beside the kept bytes.
  bool CanKeepMark(std::size_t text_size) const;
  // Interprets what was kept, the moves and texts in their places.
  void CatchUp() const;
  // Interprets the first `end` bytes kept (byte 255 made a blank) and the moves and texts before
  // the end (at it too when it is that of all), and lets go of them.
  void Replay(std::size_t end) const;
  // Lets go of the first `end` bytes kept and of every move and text: `end` is that of all, or
  // of a clear of the whole screen that ends in the bytes just kept, after every one of them.
  void LetGo(std::size_t end) const;
  // What the terminal has not taken of the last frame; true once all of it has gone.
  bool SendPending();
  // Writes frame now; the terminal keeps what it did not take for later.
  void Send(std::string_view frame);
  // The note's recheck timer on or off.
  void ArmRecheck(bool on);
  // Tells the door's wait when what AddPollFds gives has changed.
  void NoteWaits();

  LocalTerminal* terminal_;
  const StderrRule* stderr_rule_;
  SizeNote size_note_;
  ScreenSink* sink_;
  // A cursor move of SetCursor or a text of WriteText among the kept bytes, after the first
  // `offset` of them: a text's bytes are `length` in unread_texts_ from `text` on; a move has
  // none.
  struct KeptMark {
    std::size_t offset;
    int row;
    int col;
    std::size_t text = 0;
    std::size_t length = 0;
    bool is_text = false;
  };
  // Brought up to date by CatchUp, also where the caller asks only for the screen.
  mutable AnsiInterpreter interpreter_;
  mutable Screen screen_;
  mutable std::string unread_;
  mutable std::vector<KeptMark> unread_marks_;
  mutable std::string unread_texts_;

  Screen shown_;        // what the terminal shows once pending_ has gone, valid while drawn_
  bool drawn_ = false;  // false: the next flush draws everything
  std::string pending_;
  LocalTerminal::Size size_;  // the terminal's size at the last frame
  int note_rows_ = 0;         // above 0: the terminal shows the size note in that many rows
  UniqueFd recheck_fd_;
  bool recheck_armed_ = false;
  // What AddPollFds last gave the wait: the descriptor waited on for room, and the timer's.
  int waits_for_room_ = -1;
  int waits_for_recheck_ = -1;
  bool suspended_ = false;
  bool bell_pending_ = false;
  std::size_t unflushed_ = 0;
};

}  // namespace dankmire
