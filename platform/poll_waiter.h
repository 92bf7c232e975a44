// The real wait of a Linux process: one poll().
#pragma once

#include <poll.h>

#include <vector>

#include "platform/keyboard.h"
#include "platform/serial_port.h"
#include "platform/waiter.h"
#include "platform/watch_hooks.h"

namespace dankmire {

// Blocks in one poll() on the line, the keyboard and the signal wake-up.
class PollWaiter : public Waiter {
 public:
  PollWaiter(SerialPort& line, Keyboard& keyboard, int wake_fd)
      : line_(line), keyboard_(keyboard), wake_fd_(wake_fd) {}
  void WaitForInput(double max_seconds) override;
  void Sleep(double seconds) override;
  // One more thing for WaitForInput to wait on and serve (the watchers). Not owned.
  void SetSource(WaitSource* source) { source_ = source; }

 private:
  void DrainWake();
  SerialPort& line_;
  Keyboard& keyboard_;
  int wake_fd_;
  WaitSource* source_ = nullptr;
  std::vector<pollfd> fds_;
};

}  // namespace dankmire
