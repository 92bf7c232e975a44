#include "platform/terminal_console.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/renderer.h"

namespace dankmire {
namespace {

constexpr char kBlankFor255 = ' ';
constexpr std::string_view kBel = "\a";
constexpr std::string_view kPlainColours = "\x1b[0m";
constexpr std::string_view kClearHome = "\x1b[2J\x1b[1;1H";
// Clears every cell and homes the cursor whatever came before it: an ESC starts a sequence in
// any state of the interpreter.
constexpr std::string_view kClearScreen = "\x1b[2J";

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

// In the terminal's own colours, on row `below` (the first one below the last screen) for
// whatever the sysop runs next, so the last messages ("Loss of Carrier has been detected." on
// row 1) stay readable; only a terminal with no row left below them scrolls, by one.
std::string LeaveScreen(int below, int terminal_rows) {
  const int rows = terminal_rows > 0 ? terminal_rows : Screen::kRows;
  std::string out(kPlainColours);
  out += "\x1b[" + std::to_string(std::min(below, rows)) + ";1H";
  if (below > rows) out += "\r\n";
  return out;
}

// The note in words on lines of at most cols characters (a longer word is cut), as many lines
// as the terminal has rows.
std::vector<std::string> NoteLines(std::string_view note, int rows, int cols) {
  const std::size_t width = static_cast<std::size_t>(std::max(cols, 1));
  std::vector<std::string> lines;
  std::string line;
  while (!note.empty()) {
    const std::size_t end = std::min(note.find(' '), note.size());
    std::string_view word = note.substr(0, end);
    note.remove_prefix(std::min(end + 1, note.size()));
    for (; word.size() > width; word.remove_prefix(width)) {
      if (!line.empty()) lines.push_back(std::exchange(line, {}));
      lines.emplace_back(word.substr(0, width));
    }
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= width) {
      line += ' ';
      line += word;
    } else {
      lines.push_back(std::exchange(line, std::string(word)));
    }
  }
  if (!line.empty()) lines.push_back(line);
  lines.resize(std::min(lines.size(), static_cast<std::size_t>(std::max(rows, 1))));
  return lines;
}

// Where the last clear of the whole screen in `bytes` from `from` on begins; npos when none does.
// Found by its last byte, which is rare in a screen file, where its first begins every sequence.
std::size_t LastClear(std::string_view bytes, std::size_t from) {
  const std::size_t tail = kClearScreen.size() - 1;
  std::size_t last = std::string_view::npos;
  for (std::size_t at = from + tail;
       (at = bytes.find(kClearScreen.back(), at)) != std::string_view::npos; ++at) {
    if (bytes.compare(at - tail, kClearScreen.size(), kClearScreen) == 0) last = at - tail;
  }
  return last;
}

}  // namespace

TerminalConsole::TerminalConsole(LocalTerminal* terminal, const StderrRule* stderr_rule,
                                 SizeNote size_note, ScreenSink* sink)
    : terminal_(terminal),
      stderr_rule_(stderr_rule),
      size_note_(std::move(size_note)),
      sink_(sink) {
  // A watcher that comes while nobody watched gets the screen as it is then.
  if (sink_ != nullptr) sink_->SetScreenSource([this]() -> const Screen& { return screen(); });
}

TerminalConsole::~TerminalConsole() {
  if (sink_ != nullptr) sink_->SetScreenSource({});
  if (Drawing()) {
    Flush();
    // A terminal still busy with the last frame gets nothing more: the door ends now.
    if (pending_.empty()) {
      const int below = note_rows_ > 0 ? note_rows_ + 1 : LastRowShown(screen()) + 1;
      Send(LeaveScreen(below, terminal_->WindowSize().rows));
    }
  }
}

void TerminalConsole::Write(std::string_view bytes) {
  // The DOS console shows byte 255 as a blank; the caller's side gets it unchanged, so the
  // conversion is the console's own, done on a copy in pieces.
  std::array<char, kFlushEvery> piece;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), piece.size());
    if (Unseen()) {
      Keep(bytes.substr(0, n));
    } else {
      CatchUp();
      std::replace_copy(bytes.begin(), bytes.begin() + n, piece.begin(), '\xff', kBlankFor255);
      interpreter_.Feed(std::string_view(piece.data(), n), screen_);
    }
    bytes.remove_prefix(n);
    unflushed_ += n;
    if (unflushed_ >= kFlushEvery) Flush();
  }
  if (interpreter_.TakeBells() > 0) bell_pending_ = true;
}

void TerminalConsole::Keep(std::string_view bytes) {
  // Every BEL byte rings, in whatever state the interpreter is.
  if (bytes.find('\a') != std::string_view::npos) bell_pending_ = true;
  const std::size_t from = unread_.size();
  unread_.append(bytes);
  // A clear may have begun in the bytes kept before these.
  const std::size_t clear =
      LastClear(unread_, from >= kClearScreen.size() ? from - kClearScreen.size() + 1 : 0);
  if (clear != std::string_view::npos) {
    std::size_t after = clear + kClearScreen.size();
    if (!interpreter_.Skim(std::string_view(unread_).substr(0, clear))) {
      // The cursor may have been saved on the way: its place needs everything before it.
      Replay(clear);
      after -= clear;
    }
    interpreter_.Feed(kClearScreen, screen_);
    LetGo(after);
  }
  if (unread_.size() + unread_texts_.size() > kMaxUnread) CatchUp();
}

bool TerminalConsole::CanKeepMark(std::size_t text_size) const {
  return Unseen() && unread_marks_.size() < kMaxUnreadMoves &&
         unread_.size() + unread_texts_.size() + text_size <= kMaxUnread;
}

void TerminalConsole::Replay(std::size_t end) const {
  std::replace(unread_.begin(), unread_.begin() + static_cast<std::ptrdiff_t>(end), '\xff',
               kBlankFor255);
  const std::string_view kept(unread_.data(), end);
  const bool all = end == unread_.size();
  std::size_t done = 0;
  for (const KeptMark& mark : unread_marks_) {
    if (mark.offset > end || (mark.offset == end && !all)) break;
    interpreter_.Feed(kept.substr(done, mark.offset - done), screen_);
    done = mark.offset;
    if (mark.is_text) {
      PutText(std::string_view(unread_texts_).substr(mark.text, mark.length), interpreter_.attr(),
              screen_);
    } else {
      screen_.cursor_row = mark.row;
      screen_.cursor_col = mark.col;
    }
  }
  interpreter_.Feed(kept.substr(done), screen_);
  // Their bells were counted as they were kept.
  interpreter_.TakeBells();
  LetGo(end);
}

void TerminalConsole::LetGo(std::size_t end) const {
  unread_.erase(0, end);
  // Short of the whole, the end is that of a clear that ends in the bytes just kept, after every
  // move and text kept: those inside the clear come to nothing.
  unread_marks_.clear();
  unread_texts_.clear();
}

void TerminalConsole::CatchUp() const {
  if (unread_.empty() && unread_marks_.empty()) return;
  Replay(unread_.size());
}

const Screen& TerminalConsole::screen() const {
  CatchUp();
  return screen_;
}

void TerminalConsole::WriteText(std::string_view text) {
  if (CanKeepMark(text.size())) {
    unread_marks_.push_back(
        KeptMark{unread_.size(), 0, 0, unread_texts_.size(), text.size(), true});
    unread_texts_.append(text);
  } else {
    CatchUp();
    PutText(text, interpreter_.attr(), screen_);
  }
  unflushed_ += text.size();
  if (unflushed_ >= kFlushEvery) Flush();
}

void TerminalConsole::SetCursor(int row, int col) {
  row = std::clamp(row, 1, Screen::kRows);
  col = std::clamp(col, 1, Screen::kCols);
  if (CanKeepMark(0)) {
    unread_marks_.push_back(KeptMark{unread_.size(), row, col});
    return;
  }
  CatchUp();
  screen_.cursor_row = row;
  screen_.cursor_col = col;
}

void TerminalConsole::Flush() {
  unflushed_ = 0;
  if (sink_ != nullptr && sink_->Watched()) sink_->Publish(screen());
  if (interpreter_.TakeBells() > 0) bell_pending_ = true;
  if (!Drawing()) {
    // A headless console rings nothing; a suspended one rings once it is back.
    if (Headless()) bell_pending_ = false;
    return;
  }
  // Nothing is drawn behind a frame the terminal has not taken: the next starts from it.
  if (!SendPending()) return;
  const LocalTerminal::Size size = terminal_->WindowSize();
  if (size != size_) {
    size_ = size;
    drawn_ = false;  // a terminal wraps or reflows what it shows when its size changes
  }
  const std::string note = size_note_ ? size_note_(size.rows, size.cols) : std::string();
  std::string frame;
  if (!note.empty()) {
    if (!drawn_ || note_rows_ == 0) {
      const std::vector<std::string> lines = NoteLines(note, size.rows, size.cols);
      frame = std::string(kPlainColours) + std::string(kClearHome);
      for (std::size_t i = 0; i < lines.size(); ++i) frame += (i > 0 ? "\r\n" : "") + lines[i];
      note_rows_ = static_cast<int>(lines.size());
    }
  } else {
    CatchUp();
    frame = drawn_ && note_rows_ == 0 ? RenderDiff(shown_, screen_) : RenderFull(screen_);
    note_rows_ = 0;
    shown_ = screen_;
  }
  drawn_ = true;
  ArmRecheck(note_rows_ > 0);
  if (bell_pending_) frame += kBel;
  bell_pending_ = false;
  Send(frame);
}

bool TerminalConsole::SendPending() {
  if (pending_.empty()) return true;
  pending_.erase(0, terminal_->WriteNow(pending_));
  NoteWaits();
  return pending_.empty();
}

void TerminalConsole::Send(std::string_view frame) {
  const std::size_t sent = terminal_->WriteNow(frame);
  if (sent < frame.size() && !terminal_->closed()) pending_.assign(frame.substr(sent));
  NoteWaits();
}

void TerminalConsole::ArmRecheck(bool on) {
  if (on == recheck_armed_) return;
  if (on && !recheck_fd_) {
    recheck_fd_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!recheck_fd_) return;  // then the size is looked at only at the flushes
  }
  itimerspec period{};
  if (on) period.it_value.tv_sec = period.it_interval.tv_sec = kSizeRecheckSeconds;
  if (timerfd_settime(recheck_fd_.get(), 0, &period, nullptr) == 0) recheck_armed_ = on;
  NoteWaits();
}

void TerminalConsole::NoteWaits() {
  const int room = Drawing() && !pending_.empty() ? terminal_->output_fd() : -1;
  const int recheck = Drawing() && recheck_armed_ ? recheck_fd_.get() : -1;
  if (room != waits_for_room_ || recheck != waits_for_recheck_) DescriptorsChanged();
}

void TerminalConsole::AddPollFds(std::vector<pollfd>& fds) {
  waits_for_room_ = waits_for_recheck_ = -1;
  if (!Drawing()) return;
  if (!pending_.empty()) {
    waits_for_room_ = terminal_->output_fd();
    fds.push_back(pollfd{waits_for_room_, POLLOUT, 0});
  }
  if (recheck_armed_) {
    waits_for_recheck_ = recheck_fd_.get();
    fds.push_back(pollfd{waits_for_recheck_, POLLIN, 0});
  }
}

void TerminalConsole::Serve(const pollfd* fds, std::size_t count) {
  bool due = false;
  for (std::size_t k = 0; k < count; ++k) {
    if (fds[k].revents == 0) continue;
    if (fds[k].fd == recheck_fd_.get()) {
      std::uint64_t expired = 0;
      [[maybe_unused]] const ssize_t n = read(recheck_fd_.get(), &expired, sizeof expired);
    }
    due = true;  // room on the terminal (or its hang-up, which the write finds), or the timer
  }
  if (due) Flush();
  NoteWaits();  // also when the terminal went while the keyboard read it
}

void TerminalConsole::Suspend() {
  if (suspended_) return;
  Flush();
  if (!Headless()) {
    // The child gets the terminal as it is; Resume draws everything again anyway.
    pending_.clear();
    terminal_->WriteNow(kPlainColours);
  }
  if (terminal_ != nullptr) terminal_->Suspend();
  suspended_ = true;
  NoteWaits();
}

void TerminalConsole::Resume() {
  if (!suspended_) return;
  suspended_ = false;
  if (terminal_ != nullptr) terminal_->Resume();
  // Whatever the child left on the terminal is painted over.
  drawn_ = false;
  Flush();
  NoteWaits();
}

bool TerminalConsole::Headless() const { return terminal_ == nullptr || terminal_->closed(); }

void TerminalConsole::Bell() {
  if (!Drawing()) return;
  // Behind a frame still going out, the bell goes with the next one.
  if (pending_.empty()) {
    Send(kBel);
  } else {
    bell_pending_ = true;
  }
}

int TerminalConsole::TerminalFd() const { return Headless() ? -1 : terminal_->fd(); }

bool TerminalConsole::StderrIsSeparate() const {
  if (stderr_rule_ != nullptr) return stderr_rule_->StderrIsFree();
  return Headless() || !terminal_->IsSameTerminal(STDERR_FILENO);
}

void TerminalConsole::Attach(LocalTerminal* terminal) {
  terminal_ = terminal;
  drawn_ = false;
  pending_.clear();
  size_ = {};
  note_rows_ = 0;
  DescriptorsChanged();  // the same number may now be another terminal
}

void TerminalConsole::DetachStdio() {
  if (terminal_ != nullptr && terminal_->on_stdio()) terminal_->DetachStdio();
  NoteWaits();
}

}  // namespace dankmire
