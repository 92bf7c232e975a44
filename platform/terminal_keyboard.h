// The local keyboard on Linux: the sysop's terminal read without blocking, its escape
// sequences decoded into PC keys.
#pragma once

#include <string>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/local_terminal.h"

namespace dankmire {

class TerminalKeyboard : public Keyboard {
 public:
  // terminal nullptr: there is no keyboard. The terminal must outlive the keyboard.
  explicit TerminalKeyboard(LocalTerminal* terminal) : terminal_(terminal) {}

  // The terminal the keys come from, once it is known where the console is.
  void Attach(LocalTerminal* terminal) {
    terminal_ = terminal;
    readable_ = true;  // nothing is known of a new terminal yet
  }

  std::string Poll() override;
  int Peek() override;
  int WaitFd() const override;
  void Polled(short revents) override;
  double PendingTimeout() override;

 private:
  // Takes in what the terminal has and gives up a stale half sequence.
  void Pump();

  LocalTerminal* terminal_;
  KeyDecoder decoder_;
  bool informed_ = false;  // a wait has reported on the terminal
  bool readable_ = true;   // the last wait or read left something to read
};

}  // namespace dankmire
