#include "platform/watch_keyboard.h"

namespace dankmire {

std::string WatchKeyboard::Poll() {
  std::string key = local_.Poll();
  from_watcher_ = false;
  if (!key.empty() || server_ == nullptr) return key;
  const int scan = server_->TakeKey();
  if (scan == 0) return key;
  from_watcher_ = true;
  return std::string(1, '\0') + static_cast<char>(scan);
}

int WatchKeyboard::Peek() {
  const int key = local_.Peek();
  from_watcher_ = false;
  if (key != 0 || server_ == nullptr) return key;
  const int scan = server_->PeekKey();
  from_watcher_ = scan != 0;
  return -scan;
}

}  // namespace dankmire
