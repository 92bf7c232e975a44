/*
 * Edits one line from the caller's keys, over as many calls of Feed as it takes, and builds the
 * text that shows each change. Blanks stay in what was typed; name() trims them on each reading,
 * and Feed asks it whether Enter ends the line.
 */
#include "server/name_prompt.h"

namespace dankmire::server {
namespace {

constexpr char kBackspace = 8;
constexpr char kDelete = 127;

}  // namespace

bool NamePrompt::Feed(std::string_view keys, bool echoing, std::string& echo) {
  for (const char c : keys) {
    // With "Bob\r\n" in one read, the \r ends the name and the \n is dropped here.
    if (done_) break;
    std::string shown;
    if (c == '\r' || c == '\n') {
      if (name().empty()) {
        typed_.clear();
        shown = std::string(kPrompt);
      } else {
        done_ = true;
        shown = "\r\n";
      }
      // The prompt and the line end are the server's own text: the client's echo is of keys.
      echo += shown;
      continue;
    }
    if (c == kBackspace || c == kDelete) {
      if (typed_.empty()) continue;
      typed_.pop_back();
      shown = "\b \b";
    } else if (c >= 0x20 && c < 0x7f && typed_.size() < kMaxCallerName) {
      typed_ += c;
      shown = std::string(1, c);
    }
    if (echoing) echo += shown;
  }
  return done_;
}

std::string NamePrompt::name() const {
  const std::size_t first = typed_.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return typed_.substr(first, typed_.find_last_not_of(' ') - first + 1);
}

}  // namespace dankmire::server
