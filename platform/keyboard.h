// The local keyboard: PC keys, extended keys as a zero byte and the scan code.
#pragma once

#include <string>

namespace dankmire {

// Scan codes of the extended keys the door knows.
namespace scan {
inline constexpr int kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66,
                     kF9 = 67, kF10 = 68, kF11 = 133, kF12 = 134;
inline constexpr int kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                     kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
}  // namespace scan

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Takes the next key: "" when none waits, one byte for an ordinary key, or two bytes
  // (0, scan code) for an extended key.
  virtual std::string Poll() = 0;
  // Looks at the next key without taking it: 0 none, the character code of an ordinary key,
  // or minus the scan code of an extended key.
  virtual int Peek() = 0;
  // Descriptor to wait on for keys; -1 when there is no keyboard.
  virtual int WaitFd() const = 0;
  // What the door's wait found on WaitFd (its revents). Once told, the keyboard reads only
  // when a wait or a full read says there is more.
  virtual void Polled(short /*revents*/) {}
  // Seconds until a half-read escape sequence must be given up as a lone ESC; negative when
  // nothing is pending. The wait uses it as its timeout.
  virtual double PendingTimeout() = 0;
  // Whether the key the last Peek showed, or the last Poll took, was sent by dankmire-watch
  // rather than typed on the local terminal: such a key never opens a shell.
  virtual bool LastKeyFromWatcher() const { return false; }
};

}  // namespace dankmire
