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

namespace dankmire {
namespace {

constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
// /dev/tty's device number.
constexpr unsigned kTtyAuxMajor = 5;
constexpr unsigned kControllingTtyMinor = 0;
constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

// The device behind fd. /dev/tty (and /dev/console) is a device of its own that stands for
// another terminal; the kernel says which.
dev_t TerminalDevice(int fd) {
  unsigned int real = 0;
  if (ioctl(fd, TIOCGDEV, &real) == 0) {
    return makedev((real >> 8) & 0xfff, (real & 0xff) | ((real >> 12) & 0xfff00));
  }
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_rdev : 0;
}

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
// that started the door. -1 when the terminal has no name to open.
int ReopenTerminal(int fd) {
  char name[PATH_MAX];
  if (ttyname_r(fd, name, sizeof name) != 0) return -1;
  const int reopened = open(name, kOpenFlags);
  if (reopened < 0) return -1;
  if (!SameDevice(fd, reopened)) {
    close(reopened);
    return -1;
  }
  return reopened;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// The terminal device of a line as DANKMIRE_COM<n> names it: a device's path or an inherited
// descriptor (fd:N). Nothing for stdin and stdout, or for what is no device. /dev/tty stands
// for the door's controlling terminal; it is opened to ask which (no other device is opened:
// opening a serial port raises its modem lines).
std::optional<dev_t> NamedLineDevice(std::string_view name) {
  if (name.substr(0, 3) == "fd:") {
    const std::string number(name.substr(3));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        number.size() > 9) {
      return std::nullopt;
    }
    const int fd = std::stoi(number);
    if (isatty(fd) != 1) return std::nullopt;
    return TerminalDevice(fd);
  }
  struct stat st {};
  const std::string path(name);
  if (name.empty() || name == "stdio" || stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
    return std::nullopt;
  }
  if (st.st_rdev != makedev(kTtyAuxMajor, kControllingTtyMinor)) return st.st_rdev;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const dev_t real = TerminalDevice(fd);
  close(fd);
  return real;
}

}  // namespace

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
  const int fd = open(path.c_str(), kOpenFlags);
  if (fd < 0) {
    *why = std::string("cannot open the console ") + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (isatty(fd) != 1) {
    close(fd);
    *why = refused + " is not a terminal; going on without the local view";
    return nullptr;
  }
  // The sysop's terminal is where F5 opens the door's shell: a terminal of another user (a
  // pty that user opened, for a door running as root) is that user's way in.
  const std::optional<uid_t> owner = TerminalOwner(fd);
  if (owner != getuid()) {
    close(fd);
    *why = refused +
           (owner ? " belongs to uid " + std::to_string(*owner) : std::string(" has no owner")) +
           ", not to the door's user (uid " + std::to_string(getuid()) +
           "); going on without the local view";
    return nullptr;
  }
  // Two doors on one terminal would draw over each other and take each other's keys. The
  // lock goes with the descriptor, so it ends with the door however the door ends.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    *why = error == EWOULDBLOCK
               ? refused + " is in use by another door; going on without the local view"
               : std::string("cannot lock the console ") + path + ": " + std::strerror(error);
    return nullptr;
  }
  return std::unique_ptr<LocalTerminal>(new LocalTerminal(fd, fd, true, false));
}

std::unique_ptr<LocalTerminal> LocalTerminal::OpenStdio() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  if (SameDevice(STDIN_FILENO, STDOUT_FILENO)) {
    const int fd = ReopenTerminal(STDIN_FILENO);
    if (fd >= 0) return std::unique_ptr<LocalTerminal>(new LocalTerminal(fd, fd, true, true));
  }
  return std::unique_ptr<LocalTerminal>(
      new LocalTerminal(STDIN_FILENO, STDOUT_FILENO, false, true));
}

LocalTerminal::LocalTerminal(int in_fd, int out_fd, bool owned, bool on_stdio)
    : in_fd_(in_fd), out_fd_(out_fd), owned_(owned), on_stdio_(on_stdio) {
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
  if (owned_) close(in_fd_);
  closed_ = true;
}

// ---- where the console is ------------------------------------------------------------------

void ConsolePlace::Start(bool local_call) {
  const char* device = getenv_ ? getenv_("DANKMIRE_CONSOLE") : nullptr;
  named_ = device != nullptr && *device != '\0';
  if (local_call) stdio_ = Stdio::kFree;
  if (named_) {
    device_ = device;
    std::string why;
    terminal_ = LocalTerminal::OpenDevice(device_, &why);
    if (!terminal_) {
      Report(why);
    } else if (!local_call && (IsANamedLine() || (!LinesNamedElsewhere() && IsStdioTerminal()))) {
      // Until the line is known, stdin and stdout count as the caller's.
      RefuseAsTheCallersLine();
    }
  } else if (local_call || LinesNamedElsewhere()) {
    // Until the drop file is read, a sysop who has put the lines elsewhere is the likelier one
    // on stdin and stdout; a start that fails before then shows its reason there.
    terminal_ = LocalTerminal::OpenStdio();
  }
}

void ConsolePlace::LineChosen(bool line_on_stdio) {
  if (stdio_ != Stdio::kUnknown) return;
  stdio_ = line_on_stdio ? Stdio::kCallers : Stdio::kFree;
  if (named_) {
    if (line_on_stdio && IsStdioTerminal()) RefuseAsTheCallersLine();
    return;
  }
  if (line_on_stdio) {
    if (terminal_ != nullptr && terminal_->on_stdio()) terminal_.reset();
  } else if (terminal_ == nullptr) {
    terminal_ = LocalTerminal::OpenStdio();
  }
}

bool ConsolePlace::LinesNamedElsewhere() const {
  for (int port = 1; port <= kPortsLooked; ++port) {
    const std::string name = "DANKMIRE_COM" + std::to_string(port);
    const char* value = getenv_ ? getenv_(name.c_str()) : nullptr;
    if (value != nullptr && *value != '\0' && std::string_view(value) != "stdio") return true;
  }
  return false;
}

bool ConsolePlace::IsANamedLine() const {
  for (int port = 1; port <= kPortsLooked; ++port) {
    const std::string name = "DANKMIRE_COM" + std::to_string(port);
    const char* value = getenv_ ? getenv_(name.c_str()) : nullptr;
    const std::optional<dev_t> line = value != nullptr ? NamedLineDevice(value) : std::nullopt;
    if (line && *line == TerminalDevice(terminal_->fd())) return true;
  }
  return false;
}

bool ConsolePlace::IsStdioTerminal() const {
  return terminal_ != nullptr &&
         (terminal_->IsSameTerminal(STDIN_FILENO) || terminal_->IsSameTerminal(STDOUT_FILENO));
}

void ConsolePlace::RefuseAsTheCallersLine() {
  terminal_.reset();
  Report("the console " + device_ + " is the caller's line; going on without the local view");
}

std::string ConsolePlace::ShellRefusal() const {
  if (terminal_ != nullptr && !terminal_->closed()) {
    if (!terminal_->on_stdio()) return {};
    const char* allowed = getenv_ ? getenv_("DANKMIRE_SYSOP_SHELL") : nullptr;
    if (allowed != nullptr && std::string_view(allowed) == "1") return {};
  }
  return std::string(kShellRefusal);
}

bool ConsolePlace::StderrIsConsole() const {
  return terminal_ != nullptr && terminal_->IsSameTerminal(STDERR_FILENO);
}

bool ConsolePlace::StderrIsCallers() const {
  // Under a BBS, stderr is often the caller's pty as well as stdin and stdout.
  const bool stdio_callers =
      stdio_ == Stdio::kCallers ||
      (stdio_ == Stdio::kUnknown && (terminal_ == nullptr || !terminal_->on_stdio()));
  return stdio_callers && LocalTerminal::IsStdioTerminal(STDERR_FILENO);
}

void ConsolePlace::Report(std::string_view message) const {
  if (report_ != nullptr) {
    report_->Note(message);
  } else if (!StderrIsConsole() && !StderrIsCallers()) {
    NoteOnStderr(message);
  }
}

}  // namespace dankmire
