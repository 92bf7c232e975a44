#include "platform/charset_detector.h"

#include <utility>

namespace dankmire {
namespace {

constexpr char kEsc = '\x1b';
// The probe asks twice.
constexpr int kProbeAnswers = 2;
// The longest terminal type there is (RFC 1091); the log gets no more of a name.
constexpr std::size_t kMaxTerminalName = 40;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<CursorReports::Report> CursorReports::Feed(char byte, std::string& other) {
  if (held_.empty()) {
    if (byte == kEsc) {
      held_ += byte;
    } else {
      other += byte;
    }
    return std::nullopt;
  }
  if (held_.size() == 1) {
    if (byte == '[') {
      held_ += byte;
      row_ = col_ = 0;
      digits_ = 0;
      in_col_ = false;
      return std::nullopt;
    }
  } else if (IsDigit(byte) && digits_ < kMaxDigits) {
    held_ += byte;
    int& number = in_col_ ? col_ : row_;
    number = number * 10 + (byte - '0');
    ++digits_;
    return std::nullopt;
  } else if (byte == ';' && !in_col_ && digits_ > 0) {
    held_ += byte;
    in_col_ = true;
    digits_ = 0;
    return std::nullopt;
  } else if (byte == 'R' && in_col_ && digits_ > 0) {
    held_.clear();
    return Report{row_, col_};
  }
  // No report after all; an ESC may begin the next one.
  Release(other);
  return Feed(byte, other);
}

void CursorReports::Release(std::string& other) {
  other += held_;
  held_.clear();
}

CharsetDetector::CharsetDetector(bool ask_terminal_type, Time now)
    : step_(Step::kTerminalType), deadline_(now + kAnswerTime), ask_pending_(ask_terminal_type) {
  if (!ask_terminal_type) StartProbe(now);
}

bool CharsetDetector::TakeTerminalTypeAsk() { return std::exchange(ask_pending_, false); }

std::string CharsetDetector::TakeOutput() { return std::exchange(output_, {}); }

void CharsetDetector::TerminalType(std::string_view name, Time now) {
  if (step_ != Step::kTerminalType) return;
  // A name the table does not know ("dumb", "unknown") tells nothing: the probe decides.
  if (const std::optional<Charset> known = KnownTerminalCharset(name)) {
    Choose(*known, "by the terminal type " + std::string(name.substr(0, kMaxTerminalName)));
  } else {
    StartProbe(now);
  }
}

void CharsetDetector::TerminalTypeRefused(Time now) {
  if (step_ == Step::kTerminalType) StartProbe(now);
}

void CharsetDetector::Received(std::string_view data) {
  std::string dropped;
  for (const char c : data) {
    const std::optional<CursorReports::Report> report = reports_.Feed(c, dropped);
    if (!report || step_ != Step::kCursorProbe) continue;
    if (!first_) {
      first_ = report;
      continue;
    }
    // One column for a two-byte character: the terminal read it as one UTF-8 character.
    const bool utf8 = report->row == first_->row && report->col == first_->col + 1;
    Choose(utf8 ? Charset::kUtf8 : Charset::kCp437, "by the cursor probe");
  }
}

void CharsetDetector::Expire(Time now) {
  if (step_ == Step::kDone || now < deadline_) return;
  if (step_ == Step::kTerminalType) {
    StartProbe(now);
    return;
  }
  owed_ = first_ ? kProbeAnswers - 1 : kProbeAnswers;
  Choose(Charset::kCp437, "with no answer");
}

std::optional<CharsetDetector::Time> CharsetDetector::Deadline() const {
  if (step_ == Step::kDone) return std::nullopt;
  return deadline_;
}

void CharsetDetector::StartProbe(Time now) {
  step_ = Step::kCursorProbe;
  deadline_ = now + kAnswerTime;
  ask_pending_ = false;
  probe_sent_ = true;
  output_ += kProbe;
}

void CharsetDetector::Choose(Charset charset, std::string how) {
  step_ = Step::kDone;
  charset_ = charset;
  how_ = std::move(how);
  if (probe_sent_) output_ += kErase;
  // What came with the answers was for no prompt; a report begun is dropped with it, unless
  // more answers are owed and it may be one of them.
  if (owed_ == 0) {
    std::string dropped;
    reports_.Release(dropped);
  }
}

void CharsetDetector::Filter(std::string_view in, std::string& out) {
  if (owed_ == 0) {
    out.append(in);
    return;
  }
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (!reports_.Feed(in[i], out)) continue;
    if (--owed_ == 0) {
      out.append(in.substr(i + 1));
      return;
    }
  }
}

}  // namespace dankmire
