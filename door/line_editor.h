// The editing rules of a prompt's field, apart from where the keys come from and where the echo
// goes: a chunk in, what to show for it and whether the line is done out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dankmire {

class LineEditor {
 public:
  // How a chunk's echo reaches the two screens.
  enum class Echo {
    kNone,
    kText,   // typed text: the caller's screen first, then the local one
    kErase,  // a backspace: the local screen first, then the caller's
  };
  struct Step {
    Echo echo = Echo::kNone;
    std::string shown;  // the bytes to send to both screens
    bool done = false;  // the line is finished; the editor takes no more
  };

  // max_len: the field's width (0 or less: no text fits); auto_enter: the line ends once the
  // field is full; mask_input: each chunk shows as one mask glyph.
  LineEditor(bool auto_enter, int max_len, bool mask_input);

  // One chunk as it arrived: a local key, or what the caller sent in one pass.
  Step Accept(std::string chunk);

  const std::string& text() const { return text_; }
  bool done() const { return done_; }

 private:
  // The chunk alone, without the glued-Enter rule.
  Step Take(const std::string& chunk);

  bool auto_enter_;
  std::size_t limit_;
  bool mask_;
  std::string text_;
  bool done_ = false;
};

}  // namespace dankmire
