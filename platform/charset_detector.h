// Finds out, at the line's open, which character set the caller's terminal shows
// (DANKMIRE_CHARSET=auto). On a telnet line the client is asked for its terminal type first, and
// a name the table knows decides. Without an answer the terminal is asked where its cursor is
// before and after one two-byte UTF-8 character: a UTF-8 terminal shows it in one column, any
// other in two. Without an answer to that either, the door sends CP437, as always.
//
// Time is an input and there is no I/O, as in the key decoder: the line sends what the detector
// gives, feeds it what comes back and the time, and waits until its deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/charset.h"

namespace dankmire {

// Cursor position reports, ESC [ row ; col R, read out of the caller's bytes one at a time;
// everything else is given back as it came.
class CursorReports {
 public:
  struct Report {
    int row;
    int col;
  };
  // A report's numbers are at most this many digits; more is no report.
  static constexpr std::size_t kMaxDigits = 4;

  // Takes one byte: the report it completes, if any. Bytes that turn out to be no report (those
  // held while it looked like one, and this one) are appended to `other`.
  std::optional<Report> Feed(char byte, std::string& other);
  // Gives up a report begun: its bytes are appended to `other`.
  void Release(std::string& other);

 private:
  std::string held_;  // ESC [ digits ; digits, while it may still be a report
  int row_ = 0;
  int col_ = 0;
  std::size_t digits_ = 0;  // of the number being read
  bool in_col_ = false;
};

class CharsetDetector {
 public:
  // A reading of a monotonic clock; only differences count.
  using Time = std::chrono::nanoseconds;

  // How long each question waits for its answer: a client answers within one round trip, and
  // the caller sees nothing until the first screen.
  static constexpr Time kAnswerTime = std::chrono::seconds(1);
  // The cursor to the top left, where is it, a two-byte UTF-8 character (e acute), where is it
  // now. At the top left no wrap can spoil the count.
  static constexpr std::string_view kProbe = "\x1b[1;1H\x1b[6n\xC3\xA9\x1b[6n";
  // The probe's character taken off the screen again, in one column or two, the cursor back
  // where the door's first screen expects it. The first screen clears the whole screen too, but
  // only after a line of its own: the caller never sees the probe's marks.
  static constexpr std::string_view kErase = "\x1b[1;1H  \x1b[1;1H";

  // ask_terminal_type: the line speaks telnet, so the client's terminal type is asked first.
  CharsetDetector(bool ask_terminal_type, Time now);

  // Whether the line is to ask the telnet client for its terminal type now; true once.
  bool TakeTerminalTypeAsk();
  // What to send the caller now, as it is (no translation, no telnet escaping: it holds no 255).
  std::string TakeOutput();

  // The client's answers to the terminal type question, from the telnet layer.
  void TerminalType(std::string_view name, Time now);
  void TerminalTypeRefused(Time now);
  // The caller's data while the detector works: the probe's answers are read from it, and none
  // of it is kept, since no prompt has been shown yet. After the detection, use Filter.
  void Received(std::string_view data);
  // The question asked last has had no answer for kAnswerTime: the next one is asked, or CP437
  // chosen.
  void Expire(Time now);
  // When the question asked last runs out; nullopt once done.
  std::optional<Time> Deadline() const;

  bool Done() const { return step_ == Step::kDone; }
  Charset charset() const { return charset_; }
  // How the choice was made, for the call's log: "by the terminal type xterm", "by the cursor
  // probe", "with no answer".
  const std::string& How() const { return how_; }

  // The caller's data after the detection, `in` appended to `out` without the probe's answers
  // that come late (a slow link): they must not reach a prompt as keys. Once both have come
  // (or when none are owed), everything passes.
  void Filter(std::string_view in, std::string& out);
  // Answers of the probe still owed.
  int LateAnswers() const { return owed_; }

 private:
  enum class Step { kTerminalType, kCursorProbe, kDone };

  void StartProbe(Time now);
  void Choose(Charset charset, std::string how);

  Step step_;
  Time deadline_;
  bool ask_pending_ = false;
  bool probe_sent_ = false;
  std::string output_;
  CursorReports reports_;
  std::optional<CursorReports::Report> first_;
  int owed_ = 0;
  Charset charset_ = Charset::kCp437;
  std::string how_;
};

}  // namespace dankmire
