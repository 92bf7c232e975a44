/*
 * Switches terminals to raw mode and descriptors to blocking or non-blocking, and puts back what
 * was there before. RawMode copies a terminal's settings into a shared table before changing them,
 * and both its own Restore and RestoreAllTerminals read them there, so a signal handler needs no
 * guard object. Blocking flags are held only in their guard, outside that table.
 */
#include "platform/terminal_mode.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace dankmire {
namespace {

// Fixed slots so a signal handler can walk them without locks or allocation.
constexpr int kSlots = 8;
struct Saved {
  volatile sig_atomic_t used = 0;
  int fd = -1;
  termios before{};
};
Saved g_saved[kSlots];

void MakeRaw(termios& t, RawKind kind) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  if (kind == RawKind::kLine) {
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

}  // namespace

RawMode::RawMode(int fd, RawKind kind) : fd_(fd), kind_(kind) { Reenter(); }

RawMode::~RawMode() {
  Restore();
  if (slot_ >= 0) g_saved[slot_].used = 0;
}

void RawMode::Reenter() {
  if (active_ || fd_ < 0) return;
  termios before{};
  if (tcgetattr(fd_, &before) != 0) return;  // not a terminal: nothing to do
  if (slot_ < 0) {
    for (int i = 0; i < kSlots; ++i) {
      if (!g_saved[i].used) {
        slot_ = i;
        g_saved[i].fd = fd_;
        g_saved[i].before = before;
        // Set last: RestoreAllTerminals acts on a slot once used is nonzero, so fd and before must
        // be filled in by then.
        g_saved[i].used = 1;
        break;
      }
    }
    if (slot_ < 0) return;  // more terminals than anyone needs; leave this one alone
  }
  // Built from the settings first recorded, not those just read, so Restore returns to the same
  // state after every round.
  termios raw = g_saved[slot_].before;
  MakeRaw(raw, kind_);
  if (tcsetattr(fd_, TCSANOW, &raw) == 0) active_ = true;
}

void RawMode::Restore() {
  if (slot_ < 0) return;
  if (active_) tcsetattr(fd_, TCSANOW, &g_saved[slot_].before);
  active_ = false;
}

BlockingMode::BlockingMode(int fd, Blocking blocking) : fd_(fd), blocking_(blocking) { Reenter(); }

BlockingMode::~BlockingMode() { Restore(); }

void BlockingMode::Reenter() {
  if (active_ || fd_ < 0) return;
  // Read anew at each entry, unlike RawMode's settings, so flags changed between Restore and
  // Reenter are kept.
  before_ = fcntl(fd_, F_GETFL);
  if (before_ == -1) return;
  const int flags =
      blocking_ == Blocking::kNonBlocking ? before_ | O_NONBLOCK : before_ & ~O_NONBLOCK;
  fcntl(fd_, F_SETFL, flags);
  active_ = true;
}

void BlockingMode::Restore() {
  if (!active_) return;
  fcntl(fd_, F_SETFL, before_);
  active_ = false;
}

void RestoreAllTerminals() {
  for (auto& s : g_saved) {
    if (s.used) tcsetattr(s.fd, TCSANOW, &s.before);
  }
}

}  // namespace dankmire
