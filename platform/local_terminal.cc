#include "platform/local_terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/system_clock.h"
#include "platform/unique_fd.h"

namespace dankmire {
namespace {

constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

bool SameDevice(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && TerminalDevice(a) == TerminalDevice(b);
}

// The owner of the terminal behind fd. /dev/tty and the like belong to root and open for anyone,
// so theirs is the owner of the terminal they stand for, looked up where terminals live.
std::optional<uid_t> TerminalOwner(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  const dev_t real = TerminalDevice(fd);
  if (st.st_rdev == real) return st.st_uid;
  for (const char* place : {"/dev/pts", "/dev"}) {
    DIR* dir = opendir(place);
    if (dir == nullptr) continue;
    std::optional<uid_t> owner;
    while (const dirent* entry = readdir(dir)) {
      struct stat node {};
      if (fstatat(dirfd(dir), entry->d_name, &node, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISCHR(node.st_mode) && node.st_rdev == real) {
        owner = node.st_uid;
        break;
      }
    }
    closedir(dir);
    if (owner) return owner;
  }
  return std::nullopt;
}

// A private open of stdin's terminal, so its non-blocking flag is not shared with the shell
// that started the door. None when the terminal has no name to open.
UniqueFd ReopenTerminal(int fd) {
  char name[PATH_MAX];
  if (ttyname_r(fd, name, sizeof name) != 0) return UniqueFd();
  UniqueFd reopened(open(name, kOpenFlags));
  if (reopened && !SameDevice(fd, reopened.get())) reopened.reset();
  return reopened;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

dev_t TerminalDevice(int fd) {
  unsigned int real = 0;
  if (ioctl(fd, TIOCGDEV, &real) == 0) {
    return makedev((real >> 8) & 0xfff, (real & 0xff) | ((real >> 12) & 0xfff00));
  }
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_rdev : 0;
}

std::unique_ptr<LocalTerminal> LocalTerminal::OpenDevice(const std::string& path,
                                                         std::string* why) {
  std::string reason;
  if (why == nullptr) why = &reason;
  // A regular file or a FIFO is not opened for use at all: only a device can be a terminal.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *why = std::string("cannot open the console ") + path + ": " + std::strerror(errno);
    return nullptr;
  }
  const std::string refused = "the console " + path;
  if (!S_ISCHR(st.st_mode)) {
    *why = refused + " is not a terminal; going on without the local view";
    return nullptr;
  }
  UniqueFd fd(open(path.c_str(), kOpenFlags));
  if (!fd) {
    *why = std::string("cannot open the console ") + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (isatty(fd.get()) != 1) {
    *why = refused + " is not a terminal; going on without the local view";
    return nullptr;
  }
  // The sysop's terminal is where F5 opens the door's shell: a terminal of another user (a
  // pty that user opened, for a door running as root) is that user's way in.
  const std::optional<uid_t> owner = TerminalOwner(fd.get());
  if (owner != getuid()) {
    *why = refused +
           (owner ? " belongs to uid " + std::to_string(*owner) : std::string(" has no owner")) +
           ", not to the door's user (uid " + std::to_string(getuid()) +
           "); going on without the local view";
    return nullptr;
  }
  // Two doors on one terminal would draw over each other and take each other's keys. The
  // lock goes with the descriptor, so it ends with the door however the door ends.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    *why = error == EWOULDBLOCK
               ? refused + " is in use by another door; going on without the local view"
               : std::string("cannot lock the console ") + path + ": " + std::strerror(error);
    return nullptr;
  }
  const int in_out = fd.get();
  return std::unique_ptr<LocalTerminal>(new LocalTerminal(std::move(fd), in_out, in_out, false));
}

std::unique_ptr<LocalTerminal> LocalTerminal::OpenStdio() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  if (SameDevice(STDIN_FILENO, STDOUT_FILENO)) {
    if (UniqueFd fd = ReopenTerminal(STDIN_FILENO)) {
      const int in_out = fd.get();
      return std::unique_ptr<LocalTerminal>(new LocalTerminal(std::move(fd), in_out, in_out, true));
    }
  }
  return std::unique_ptr<LocalTerminal>(
      new LocalTerminal(UniqueFd(), STDIN_FILENO, STDOUT_FILENO, true));
}

LocalTerminal::LocalTerminal(UniqueFd owned, int in_fd, int out_fd, bool on_stdio)
    : owned_(std::move(owned)), in_fd_(in_fd), out_fd_(out_fd), on_stdio_(on_stdio) {
  raw_in_ = std::make_unique<RawMode>(in_fd_, RawKind::kConsole);
  if (out_fd_ != in_fd_ && !SameDevice(in_fd_, out_fd_)) {
    raw_out_ = std::make_unique<RawMode>(out_fd_, RawKind::kConsole);
  }
  // A descriptor opened here is non-blocking from the start; stdin and stdout are shared with
  // whoever started the door, so their flags are put back whenever the door lets go.
  if (!owned_) {
    in_blocking_ = std::make_unique<BlockingMode>(in_fd_, Blocking::kNonBlocking);
    out_blocking_ = std::make_unique<BlockingMode>(out_fd_, Blocking::kNonBlocking);
  }
}

LocalTerminal::~LocalTerminal() { Close(); }

LocalTerminal::WriteResult LocalTerminal::Write(std::string_view bytes) {
  if (closed_) return WriteResult::kClosed;
  const double deadline =
      MonotonicSeconds() + (stalled_ ? kStalledWriteSeconds : kWriteTimeoutSeconds);
  while (!bytes.empty()) {
    const ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && !WouldBlock(errno)) {
      Close();  // EIO, EPIPE and the like: the terminal has gone
      return WriteResult::kClosed;
    }
    const double left = deadline - MonotonicSeconds();
    if (left <= 0) {
      stalled_ = true;
      return WriteResult::kDropped;
    }
    pollfd p{out_fd_, POLLOUT, 0};
    const int ready = poll(&p, 1, MillisecondsUpTo(left));
    if (ready > 0 && (p.revents & kGone) != 0) {
      Close();
      return WriteResult::kClosed;
    }
  }
  stalled_ = false;
  return WriteResult::kWritten;
}

std::size_t LocalTerminal::WriteNow(std::string_view bytes) {
  if (closed_) return 0;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(out_fd_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && !WouldBlock(errno)) {
      Close();  // EIO, EPIPE and the like: the terminal has gone
      return sent;
    }
    // Full. Some hang-ups only show in poll().
    pollfd p{out_fd_, POLLOUT, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & kGone) != 0) {
      Close();
      return sent;
    }
    break;
  }
  stalled_ = sent < bytes.size();
  return sent;
}

std::size_t LocalTerminal::Read(char* buffer, std::size_t size) {
  if (closed_ || size == 0) return 0;
  for (;;) {
    const ssize_t n = read(in_fd_, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno)) {
      // Some hang-ups only show in poll().
      pollfd p{in_fd_, POLLIN, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) == 0 && (p.revents & kGone) != 0) Close();
      return 0;
    }
    Close();  // end of file or an error: the terminal has gone
    return 0;
  }
}

LocalTerminal::Size LocalTerminal::WindowSize() const {
  if (closed_) return {};
  winsize ws{};
  // The output side is where the screen is drawn; stdin may be another terminal.
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 && ioctl(in_fd_, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_row, ws.ws_col};
}

bool LocalTerminal::IsSameTerminal(int fd) const {
  return !closed_ && isatty(fd) == 1 && SameDevice(fd, out_fd_);
}

bool LocalTerminal::IsStdioTerminal(int fd) {
  if (isatty(fd) != 1) return false;
  for (const int stdio : {STDIN_FILENO, STDOUT_FILENO}) {
    if (isatty(stdio) == 1 && SameDevice(fd, stdio)) return true;
  }
  return false;
}

void LocalTerminal::Suspend() {
  if (closed_) return;
  if (raw_out_) raw_out_->Restore();
  raw_in_->Restore();
  if (out_blocking_) out_blocking_->Restore();
  if (in_blocking_) in_blocking_->Restore();
}

void LocalTerminal::Resume() {
  if (closed_) return;
  raw_in_->Reenter();
  if (raw_out_) raw_out_->Reenter();
  if (in_blocking_) in_blocking_->Reenter();
  if (out_blocking_) out_blocking_->Reenter();
}

void LocalTerminal::DetachStdio() {
  if (on_stdio_) Close();
}

void LocalTerminal::Close() {
  if (closed_) return;
  // Output nobody takes would hold up the close of a serial device for its closing wait.
  if (stalled_) tcflush(out_fd_, TCOFLUSH);
  raw_out_.reset();
  raw_in_.reset();
  out_blocking_.reset();
  in_blocking_.reset();
  owned_.reset();
  closed_ = true;
}

}  // namespace dankmire
