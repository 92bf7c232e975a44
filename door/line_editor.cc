#include "door/line_editor.h"

#include <utility>

namespace dankmire {
namespace {

constexpr std::string_view kMaskGlyph = "\xFE";
constexpr std::string_view kErase = "\b \b";

// A chunk is typed text when it sorts after the one-byte string "\x1f": its first byte is
// above 31, or it is 31 followed by more. That keeps lone control keys and every local
// extended key (first byte 0) out of the field.
bool IsText(const std::string& chunk) {
  if (chunk.empty()) return false;
  const auto first = static_cast<unsigned char>(chunk[0]);
  return first > 31 || (first == 31 && chunk.size() > 1);
}

}  // namespace

LineEditor::LineEditor(bool auto_enter, int max_len, bool mask_input)
    : auto_enter_(auto_enter),
      limit_(max_len > 0 ? static_cast<std::size_t>(max_len) : 0),
      mask_(mask_input) {}

LineEditor::Step LineEditor::Accept(std::string chunk) {
  if (done_) return {};
  // Enter that arrives glued to the last keys (a paste, a line-mode client, packets merged on
  // a slow link) still ends the line: the keys first, as a chunk of their own, then the Enter.
  // A CR with more after it is text.
  const bool glued_enter = chunk.size() > 1 && chunk.back() == '\r';
  if (glued_enter) chunk.pop_back();
  Step step = Take(chunk);
  step.done = step.done || glued_enter;
  done_ = step.done;
  return step;
}

LineEditor::Step LineEditor::Take(const std::string& chunk) {
  Step step;
  if (chunk == "\b") {
    if (!text_.empty()) {
      text_.pop_back();
      step.echo = Echo::kErase;
      step.shown = kErase;
    }
  } else if (chunk == "\r") {
    step.done = true;
    return step;
  } else if (IsText(chunk) && text_.size() < limit_) {
    step.echo = Echo::kText;
    step.shown = mask_ ? std::string(kMaskGlyph) : chunk;
    text_ += chunk;
  }
  step.done = auto_enter_ && text_.size() == limit_;
  return step;
}

}  // namespace dankmire
