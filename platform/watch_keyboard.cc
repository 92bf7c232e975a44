#include "platform/watch_keyboard.h"

namespace dankmire {

std::string WatchKeyboard::Poll() {
  // The key a Peek showed is the one taken, even when a local key has come since: the door
  // acted on it at the look, and must not meet it again.
  const bool watcher_first = std::exchange(peeked_watcher_, false);
  std::string key = watcher_first ? std::string() : local_.Poll();
  from_watcher_ = false;
  if (!key.empty() || server_ == nullptr) return key;
  const int scan = server_->TakeKey();
  if (scan == 0) return watcher_first ? local_.Poll() : key;
  from_watcher_ = true;
  return std::string(1, '\0') + static_cast<char>(scan);
}

int WatchKeyboard::Peek() {
  peeked_watcher_ = false;
  const int key = local_.Peek();
  from_watcher_ = false;
  if (key != 0 || server_ == nullptr) return key;
  const int scan = server_->PeekKey();
  from_watcher_ = peeked_watcher_ = scan != 0;
  return -scan;
}

}  // namespace dankmire
