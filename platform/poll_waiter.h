// The real wait of a Linux process: one poll().
#pragma once

#include <poll.h>

#include <vector>

#include "platform/keyboard.h"
#include "platform/serial_port.h"
#include "platform/unique_fd.h"
#include "platform/waiter.h"
#include "platform/watch_hooks.h"

namespace dankmire {

// Blocks in one poll() on the line, the keyboard, the signal wake-up and a setting of the
// system's clock, and tells the line and the keyboard what it found, so neither has to look
// again before the next wait.
class PollWaiter : public Waiter {
 public:
  PollWaiter(SerialPort& line, Keyboard& keyboard, int wake_fd);
  PollWaiter(const PollWaiter&) = delete;
  PollWaiter& operator=(const PollWaiter&) = delete;

  void WaitForInput(double max_seconds) override;
  void Sleep(double seconds) override;
  // One more thing for WaitForInput to wait on and serve (the watchers, the console's output).
  // Not owned; nullptr is left out.
  void AddSource(WaitSource* source) {
    if (source != nullptr) sources_.push_back(source);
  }

 private:
  // Readable once the time of day has been set or the machine has slept since it was armed.
  void ArmClockWatch();
  // Takes the clock watch's news and arms it again; true when the time of day moved enough to
  // matter to a deadline.
  bool TakeClockSetting();
  // poll() on fds_ for up to `seconds`, going on past small settings of the clock; what poll gave.
  int PollFor(double seconds, int clock_slot);
  void DrainWake();
  SerialPort& line_;
  Keyboard& keyboard_;
  int wake_fd_;
  UniqueFd clock_fd_;
  double clock_offset_ = 0;  // the time of day's offset when the clock watch was armed
  std::vector<WaitSource*> sources_;
  std::vector<std::size_t> source_ends_;  // where each source's entries end in fds_
  std::vector<pollfd> fds_;
};

}  // namespace dankmire
