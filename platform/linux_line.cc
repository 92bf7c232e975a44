#include "platform/linux_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/system_clock.h"
#include "platform/text_number.h"

namespace dankmire {
namespace {

// Unread input kept at most; beyond it the kernel holds the rest until the door reads.
constexpr std::size_t kReceiveCap = 64 * 1024;
// A purge drops what is ready now, not an endless flood.
constexpr std::size_t kPurgeLimit = 1024 * 1024;
constexpr std::size_t kReadChunk = 4096;
// A FOSSIL driver that is present answers its initialisation with this word.
constexpr int kFossilSignature = 0x1954;

struct SpeedCode {
  long bps;
  speed_t code;
};
constexpr std::array kSpeeds = {
    SpeedCode{300, B300},       SpeedCode{600, B600},       SpeedCode{1200, B1200},
    SpeedCode{1800, B1800},     SpeedCode{2400, B2400},     SpeedCode{4800, B4800},
    SpeedCode{9600, B9600},     SpeedCode{19200, B19200},   SpeedCode{38400, B38400},
    SpeedCode{57600, B57600},   SpeedCode{115200, B115200}, SpeedCode{230400, B230400},
    SpeedCode{460800, B460800}, SpeedCode{921600, B921600},
};

struct DataBitsCode {
  int bits;
  tcflag_t size;
};
constexpr std::array kDataBits = {DataBitsCode{5, CS5}, DataBitsCode{6, CS6}, DataBitsCode{7, CS7},
                                  DataBitsCode{8, CS8}};

// Flow class of the drop file -> the termios flags that give it.
struct FlowFlags {
  int flow;
  tcflag_t iflag, cflag;
};
constexpr std::array kFlows = {FlowFlags{1, IXON | IXOFF, 0}, FlowFlags{2, 0, CRTSCTS},
                               FlowFlags{3, IXON | IXOFF, CRTSCTS}};

// Pty masters and slaves, Unix98 and the old BSD kind: no modem lines, no line settings.
bool IsPty(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m == 2 || m == 3 || (m >= 128 && m <= 143);
}

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         sa.st_rdev == sb.st_rdev;
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A terminal, or a stream socket connected to someone: what a caller's line can be. A listening
// or unconnected socket, or a datagram one, never carries a caller.
bool CanCarryCaller(int fd) {
  if (isatty(fd) == 1) return true;
  if (!IsSocket(fd)) return false;
  int type = 0;
  int listening = 0;
  socklen_t size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return false;
  size = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 0) {
    return false;
  }
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

bool HangUpError(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

// Decimal digits only (no sign, no blanks, nothing after them), few enough to fit an int: the
// only way a descriptor or a port number is written.
std::optional<int> DecimalNumber(std::string_view text) {
  const bool digits =
      !text.empty() && text.size() <= 9 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return std::nullopt;
  return std::stoi(std::string(text));
}

// A drop file's text in a message: its control and non-ASCII bytes as \xNN.
std::string Shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
  }
  return out;
}

// Where a tcp: line connects to, and whether that is this machine.
struct Relay {
  sockaddr_storage address{};
  socklen_t length = 0;
  bool loopback = false;
};

// HOST:PORT, HOST an IPv4 address, an IPv6 one in brackets or localhost (127.0.0.1). Names are
// not looked up: a lookup may wait on a name server without bound.
std::optional<Relay> ParseRelay(std::string_view spec) {
  const std::size_t colon = spec.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<int> port = DecimalNumber(spec.substr(colon + 1));
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  std::string host(spec.substr(0, colon));
  if (UpperCase(host) == "LOCALHOST") host = "127.0.0.1";
  Relay relay;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(*port));
    if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a.sin6_addr) != 1) {
      return std::nullopt;
    }
    relay.loopback = IN6_IS_ADDR_LOOPBACK(&a.sin6_addr) ||
                     (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr) && a.sin6_addr.s6_addr[12] == 127);
    std::memcpy(&relay.address, &a, sizeof a);
    relay.length = sizeof a;
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(*port));
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return std::nullopt;
    relay.loopback = (ntohl(a.sin_addr.s_addr) >> 24) == 127;
    std::memcpy(&relay.address, &a, sizeof a);
    relay.length = sizeof a;
  }
  return relay;
}

// Connects the non-blocking socket fd within the time; empty when connected, else why not.
std::string ConnectWithin(int fd, const Relay& relay, double seconds, const Signals* signals) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&relay.address), relay.length) == 0) return "";
  if (errno != EINPROGRESS && errno != EINTR) return std::strerror(errno);
  const double deadline = MonotonicSeconds() + seconds;
  for (;;) {
    const double left = deadline - MonotonicSeconds();
    if (left <= 0) {
      char why[64];
      std::snprintf(why, sizeof why, "no answer within %g seconds", seconds);
      return why;
    }
    pollfd p{fd, POLLOUT, 0};
    const int r = poll(&p, 1, MillisecondsUpTo(left));
    if (r < 0 && errno != EINTR) return std::strerror(errno);
    // A signal that ends the call need not wait for the relay.
    if (r < 0 && signals != nullptr && (signals->TerminateSeen() || signals->HangupSeen())) {
      return "the call was ended first";
    }
    if (r <= 0) continue;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    return error == 0 ? "" : std::strerror(error);
  }
}

}  // namespace

StartDescriptors StartDescriptors::Now() {
  rlimit limit{};
  rlim_t count = kLooked;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < count) count = limit.rlim_cur;
  std::vector<pollfd> fds(count);
  for (rlim_t fd = 0; fd < count; ++fd) fds[fd] = pollfd{static_cast<int>(fd), 0, 0};
  // One poll() looks at them all: a number with no descriptor comes back POLLNVAL.
  const bool polled = poll(fds.data(), fds.size(), 0) >= 0;
  StartDescriptors start;
  start.open_.resize(count);
  for (rlim_t fd = 0; fd < count; ++fd) {
    start.open_[fd] =
        polled ? (fds[fd].revents & POLLNVAL) == 0 : fcntl(static_cast<int>(fd), F_GETFD) != -1;
  }
  return start;
}

bool StartDescriptors::Holds(int fd) const {
  return fd >= 0 && static_cast<std::size_t>(fd) < open_.size() && open_[fd];
}

void LinuxLine::Complain(const std::string& text) const {
  if (report_ != nullptr) {
    report_->Note(text);
  } else {
    NoteOnStderr(text);
  }
}

LinuxLine::LinuxLine(std::function<const char*(const char*)> getenv_fn)
    : getenv_fn_(std::move(getenv_fn)) {}

LinuxLine::~LinuxLine() {
  SerialClose();
  Release();
}

void LinuxLine::SerialOpen(int port, int& status, int data_bits, int parity, int stop_bits,
                           long speed, int flow, int use_fossil) {
  SerialClose();
  Release();
  if (open_hook_) {
    const std::string_view name = port > 0 ? LineName(port) : "none";
    open_hook_(name.empty() || name == "stdio");
  }
  if (port > 0) {
    fossil_ = use_fossil != 0;
    if (fossil_) status = kFossilSignature;
    open_ = true;
    if (Claim(port)) {
      Prepare(Settings{data_bits, parity, stop_bits, speed, flow});
    } else {
      lost_ = true;
    }
  }
  SealUnusedHandOver();
}

std::string_view LinuxLine::LineName(int port) const {
  const std::string variable = "DANKMIRE_COM" + std::to_string(port);
  const char* value = getenv_fn_ ? getenv_fn_(variable.c_str()) : nullptr;
  return value != nullptr ? value : "";
}

bool LinuxLine::Claim(int port) {
  const std::string label = "COM" + std::to_string(port);
  const std::string_view name = LineName(port);
  if (name.empty() && port == default_port_ && !default_handle_.empty()) {
    return ClaimHandedOver(label, default_handle_);
  }
  if (name.empty() || name == "stdio") return ClaimStdio(label);
  if (name.starts_with("fd:")) return ClaimInherited(label, name.substr(3));
  if (name.starts_with("tcp:")) return ClaimRelay(label, name.substr(4));
  return ClaimDevice(label, std::string(name));
}

bool LinuxLine::ClaimStdio(const std::string& label) {
  if (stdio_claim_hook_) stdio_claim_hook_();
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (fcntl(fd, F_GETFL) == -1) {
      Complain("cannot use " + label + " line stdio: " + std::strerror(errno));
      return false;
    }
  }
  in_fd_ = STDIN_FILENO;
  out_fd_ = STDOUT_FILENO;
  uses_stdio_ = true;
  return true;
}

bool LinuxLine::ClaimInherited(const std::string& label, std::string_view number) {
  const std::string shown = "fd:" + std::string(number);
  const std::optional<int> fd = DecimalNumber(number);
  if (!fd) {
    Complain(label + " line " + shown + " is not a descriptor number");
    return false;
  }
  // One the door opened itself would send the caller's bytes to its console or a watcher.
  if (fcntl(*fd, F_GETFD) != -1 && !WasOpenAtStart(*fd)) {
    Complain("cannot use " + label + " line " + shown + ": not open when the door started");
    return false;
  }
  return ClaimDescriptor(label, *fd);
}

bool LinuxLine::ClaimHandedOver(const std::string& label, std::string_view handle) {
  // Anything else there (a closed number, a file, a pipe, a listening socket, one of the door's
  // own) would never carry the caller: a sysop who set a socket door up wrongly must hear why
  // the call ended at once.
  const std::optional<int> fd = DecimalNumber(handle);
  if (!fd || !WasOpenAtStart(*fd) || !CanCarryCaller(*fd)) {
    Complain(label + " line fd:" + Shown(handle) +
             " from the drop file is not an open socket or terminal");
    return false;
  }
  return ClaimDescriptor(label, *fd);
}

bool LinuxLine::ClaimDescriptor(const std::string& label, int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags == -1) {
    Complain("cannot use " + label + " line fd:" + std::to_string(fd) + ": " +
             std::strerror(errno));
    return false;
  }
  if (fd <= STDERR_FILENO && stdio_claim_hook_) stdio_claim_hook_();
  in_fd_ = out_fd_ = fd;
  inherited_ = true;
  // A child of the door must never hold the caller's line.
  saved_fd_flags_ = flags;
  fcntl(in_fd_, F_SETFD, flags | FD_CLOEXEC);
  return true;
}

void LinuxLine::SetDefaultDescriptor(int port, std::string_view handle) {
  default_port_ = port;
  default_handle_ = handle;
}

void LinuxLine::SealUnusedHandOver() {
  const std::optional<int> fd = DecimalNumber(default_handle_);
  // Standard I/O is the command runner's to hand on or not; the door's own descriptors are
  // close-on-exec already.
  if (!fd || *fd <= STDERR_FILENO || !WasOpenAtStart(*fd)) return;
  if (open_ && (*fd == in_fd_ || *fd == out_fd_)) return;
  const int flags = fcntl(*fd, F_GETFD);
  if (flags != -1) fcntl(*fd, F_SETFD, flags | FD_CLOEXEC);
}

bool LinuxLine::ClaimRelay(const std::string& label, std::string_view spec) {
  const std::string shown = label + " line tcp:" + std::string(spec);
  const std::optional<Relay> relay = ParseRelay(spec);
  if (!relay) {
    Complain(shown + " is not tcp:HOST:PORT with HOST an IP address or localhost");
    return false;
  }
  // The caller's bytes cross no network unless the sysop says so.
  const char* any_host = getenv_fn_ ? getenv_fn_(kAnyHostVariable) : nullptr;
  if (!relay->loopback && (any_host == nullptr || std::string_view(any_host) != "1")) {
    Complain(shown + " is not on this machine; set " + kAnyHostVariable +
             "=1 to allow another host");
    return false;
  }
  const int fd = socket(relay->address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const std::string failure =
      fd < 0 ? std::strerror(errno) : ConnectWithin(fd, *relay, connect_seconds_, signals_);
  if (!failure.empty()) {
    if (fd >= 0) close(fd);
    Complain("cannot connect " + shown + ": " + failure);
    return false;
  }
  // Plain bytes: the relay speaks telnet to the caller itself, and its close is the hang-up.
  in_fd_ = out_fd_ = fd;
  owns_fd_ = true;
  return true;
}

bool LinuxLine::ClaimDevice(const std::string& label, const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Complain("cannot open " + label + " line " + path + ": " + std::strerror(errno));
    return false;
  }
  in_fd_ = out_fd_ = fd;
  owns_fd_ = true;
  return true;
}

void LinuxLine::Prepare(const Settings& settings) {
  // stdin and stdout may be shared with the BBS: their flags are put back at the release.
  in_blocking_ = std::make_unique<BlockingMode>(in_fd_, Blocking::kNonBlocking);
  if (out_fd_ != in_fd_) {
    out_blocking_ = std::make_unique<BlockingMode>(out_fd_, Blocking::kNonBlocking);
  }

  is_terminal_ = isatty(in_fd_) == 1;
  out_terminal_ = isatty(out_fd_) == 1;
  is_pty_ = is_terminal_ && IsPty(in_fd_);
  is_socket_ = IsSocket(out_fd_);
  telnet_ = inherited_ && is_socket_;
  if (telnet_) TakeTelnetSetting();
  if (is_terminal_) raw_in_ = std::make_unique<RawMode>(in_fd_, RawKind::kLine);
  if (out_terminal_ && out_fd_ != in_fd_ && !SameTerminal(in_fd_, out_fd_)) {
    raw_out_ = std::make_unique<RawMode>(out_fd_, RawKind::kLine);
  }
  int bits = 0;
  has_modem_lines_ = is_terminal_ && !is_pty_ && ioctl(in_fd_, TIOCMGET, &bits) == 0;
  // Only a serial port the sysop named gets the drop file's settings; everything else stays
  // 8-bit clean, as the raw mode left it.
  if (owns_fd_ && is_terminal_ && !is_pty_) ApplySerialSettings(settings);
}

void LinuxLine::TakeTelnetSetting() {
  const TelnetSetting setting =
      ParseTelnetSetting(getenv_fn_ ? getenv_fn_(kTelnetVariable) : nullptr);
  if (setting.kind == TelnetSetting::kOff) telnet_ = false;  // plain bytes: an rlogin caller
  if (setting.kind == TelnetSetting::kAgreed) telnet_codec_ = TelnetCodec(setting.agreed);
  if (setting.kind == TelnetSetting::kBad) {
    Complain(std::string(kTelnetVariable) +
             " is neither \"off\" nor \"will:N,... do:N,...\"; "
             "the socket speaks telnet as a BBS leaves it");
  }
}

void LinuxLine::ApplySerialSettings(const Settings& settings) {
  termios t{};
  if (tcgetattr(in_fd_, &t) != 0) return;
  tcflag_t size = CS8;
  for (const auto& d : kDataBits) {
    if (d.bits == settings.data_bits) size = d.size;
  }
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= size | CREAD | HUPCL;
  if (settings.parity == 1) t.c_cflag |= PARENB | PARODD;
  if (settings.parity == 2) t.c_cflag |= PARENB;
  if (settings.stop_bits == 2) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~(IXON | IXOFF);
  for (const auto& f : kFlows) {
    if (f.flow == settings.flow) {
      t.c_iflag |= f.iflag;
      t.c_cflag |= f.cflag;
    }
  }
  // Speeds the system does not know keep the line's speed, as 0 does.
  for (const auto& s : kSpeeds) {
    if (s.bps == settings.speed) {
      cfsetispeed(&t, s.code);
      cfsetospeed(&t, s.code);
    }
  }
  tcsetattr(in_fd_, TCSANOW, &t);
}

void LinuxLine::Release() {
  if (!open_) return;
  raw_out_.reset();
  raw_in_.reset();
  out_blocking_.reset();
  in_blocking_.reset();
  if (in_fd_ >= 0) {
    if (saved_fd_flags_ != -1) fcntl(in_fd_, F_SETFD, saved_fd_flags_);
    if (owns_fd_) close(in_fd_);
  }
  open_ = closed_ = lost_ = fossil_ = uses_stdio_ = owns_fd_ = false;
  is_terminal_ = out_terminal_ = is_pty_ = is_socket_ = has_modem_lines_ = false;
  telnet_ = inherited_ = false;
  telnet_codec_ = TelnetCodec();
  in_fd_ = out_fd_ = -1;
  saved_fd_flags_ = -1;
  tx_.clear();
  rx_.clear();
  rx_pos_ = 0;
  readable_ = true;  // nothing is known of the next line yet
}

void LinuxLine::LoseCarrier(const char* why) {
  if (!lost_ && why != nullptr) Complain(why);
  lost_ = true;
  tx_.clear();
}

void LinuxLine::SerialClose() {
  if (!open_ || closed_) return;
  Flush();
  // A FOSSIL driver keeps draining its queue after the close; the descriptor stays until
  // ReleaseDriver so that queue can still be measured.
  if (fossil_) {
    closed_ = true;
  } else {
    Release();
  }
}

void LinuxLine::ReleaseDriver() {
  if (open_ && closed_) Release();
}

void LinuxLine::SerialSend(std::string_view bytes) {
  if (!Active()) return;
  // Escaped into the same buffer, so a screen still goes out in one or two writes.
  if (telnet_) {
    TelnetCodec::Encode(bytes, tx_);
  } else {
    tx_.append(bytes);
  }
  if (tx_.size() >= kSendChunk) Flush();
}

long LinuxLine::WriteSome(const char* data, std::size_t size) {
  // A socket whose peer has gone must give EPIPE, not a signal, even where SIGPIPE is not
  // ignored.
  if (is_socket_) return send(out_fd_, data, size, MSG_NOSIGNAL);
  return write(out_fd_, data, size);
}

LinuxLine::WriteWait LinuxLine::WaitWritable(double seconds_left) {
  pollfd p{out_fd_, POLLOUT, 0};
  const int r = poll(&p, 1, MillisecondsUpTo(seconds_left));
  if (r < 0) return WriteWait::kReady;  // a signal: look again
  if (r == 0) return WriteWait::kStalled;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return WriteWait::kHungUp;
  return WriteWait::kReady;
}

void LinuxLine::Flush() {
  if (!Active()) {
    tx_.clear();
    return;
  }
  std::size_t done = 0;
  double last_progress = MonotonicSeconds();
  while (done < tx_.size() && !lost_) {
    const long n = WriteSome(tx_.data() + done, tx_.size() - done);
    const int error = n < 0 ? errno : 0;
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      last_progress = MonotonicSeconds();
    } else if ((n < 0 && HangUpError(error)) || (signals_ != nullptr && signals_->HangupSeen())) {
      LoseCarrier(nullptr);
    } else if (signals_ != nullptr && signals_->TerminateSeen()) {
      // The call is being ended: waiting for a line that takes nothing would keep the node
      // (and the sysop's terminal, raw) until the stall limit, past the BBS's SIGKILL.
      break;
    } else if (error != EINTR) {
      WaitForRoom(last_progress);
    }
  }
  tx_.clear();
}

void LinuxLine::WaitForRoom(double last_progress) {
  const double left = stall_seconds_ - (MonotonicSeconds() - last_progress);
  // A second at a time, so a signal that came just before the wait is still acted on soon.
  const WriteWait wait = left > 0 ? WaitWritable(std::min(left, 1.0)) : WriteWait::kStalled;
  if (wait == WriteWait::kStalled && left <= 1.0) {
    char why[96];
    std::snprintf(why, sizeof why,
                  "the line took no output for %g seconds; treating the caller as gone",
                  stall_seconds_);
    LoseCarrier(why);
  } else if (wait == WriteWait::kHungUp) {
    LoseCarrier(nullptr);
  }
}

bool LinuxLine::FillReceive() {
  if (rx_pos_ == rx_.size()) {
    rx_.clear();
    rx_pos_ = 0;
  }
  if (rx_.size() - rx_pos_ >= kReceiveCap) return true;
  char buffer[kReadChunk];
  const ssize_t n = read(in_fd_, buffer, sizeof buffer);
  // A short read took all there was; a full one may have left more.
  readable_ = n == static_cast<ssize_t>(sizeof buffer);
  if (n > 0) {
    Received(std::string_view(buffer, static_cast<std::size_t>(n)), rx_);
    return true;
  }
  return n < 0 && !HangUpError(errno);
}

void LinuxLine::Received(std::string_view bytes, std::string& into) {
  if (!telnet_) {
    into.append(bytes);
    return;
  }
  std::string reply;
  telnet_codec_.Decode(bytes, into, reply);
  // Answers go out with the next flush, which comes before the door's next wait.
  if (!reply.empty() && Active()) tx_ += reply;
}

bool LinuxLine::SerialDataWaiting() {
  if (!open_ || closed_) return false;
  if (rx_pos_ < rx_.size()) return true;
  if (!lost_ && MayRead() && !FillReceive()) LoseCarrier(nullptr);
  return rx_pos_ < rx_.size();
}

unsigned char LinuxLine::SerialReadChar() {
  if (!SerialDataWaiting()) return 0;
  return static_cast<unsigned char>(rx_[rx_pos_++]);
}

void LinuxLine::SerialPurgeInput() {
  rx_.clear();
  rx_pos_ = 0;
  if (!Active()) return;
  if (is_terminal_) {
    tcflush(in_fd_, TCIFLUSH);
    readable_ = false;
    return;
  }
  char buffer[kReadChunk];
  std::string dropped_data;
  for (std::size_t dropped = 0; dropped < kPurgeLimit;) {
    const ssize_t n = read(in_fd_, buffer, sizeof buffer);
    if (n > 0) {
      dropped += static_cast<std::size_t>(n);
      // Through the telnet layer all the same, so a command cut by the purge stays whole.
      Received(std::string_view(buffer, static_cast<std::size_t>(n)), dropped_data);
      dropped_data.clear();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || HangUpError(errno)) LoseCarrier(nullptr);
    break;
  }
  readable_ = false;
}

bool LinuxLine::LineHungUp() {
  // Each round reads what has arrived, so a readable line is told apart from a closed one.
  constexpr int kRounds = 32;
  for (int round = 0; round < kRounds; ++round) {
    std::array<pollfd, 2> fds{pollfd{in_fd_, POLLIN, 0}, pollfd{out_fd_, 0, 0}};
    const nfds_t count = out_fd_ != in_fd_ ? 2 : 1;
    if (poll(fds.data(), count, 0) < 0) return false;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents & (POLLERR | POLLNVAL)) return true;
    }
    if (fds[0].revents & POLLIN) {
      const std::size_t before = rx_.size() - rx_pos_;
      if (!FillReceive()) return true;
      if (rx_.size() - rx_pos_ > before) continue;
    }
    return ((fds[0].revents | fds[1].revents) & POLLHUP) != 0;
  }
  return false;
}

bool LinuxLine::SerialCarrierLost() {
  if (!open_ || closed_) return false;
  if (lost_) return true;
  // Once the door's wait reports on the line, a hang-up is what the waits and reads found.
  if ((signals_ != nullptr && signals_->HangupSeen()) || (!informed_ && LineHungUp())) {
    LoseCarrier(nullptr);
    return true;
  }
  int bits = 0;
  if (has_modem_lines_ && ioctl(in_fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) == 0) {
    LoseCarrier(nullptr);
  }
  return lost_;
}

std::size_t LinuxLine::KernelOutputQueue() const {
  int queued = 0;
  if (out_terminal_) {
    if (ioctl(out_fd_, TIOCOUTQ, &queued) != 0) queued = 0;
  } else if (is_socket_) {
    if (ioctl(out_fd_, SIOCOUTQ, &queued) != 0) queued = 0;
  }
  return queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

std::size_t LinuxLine::OutputPending() {
  if (!open_ || lost_ || out_fd_ < 0) return 0;
  return tx_.size() + KernelOutputQueue();
}

int LinuxLine::WaitFd() const {
  // A line already lost has nothing more to tell; polling it would only spin.
  return Active() ? in_fd_ : -1;
}

int LinuxLine::HangupFd() const { return Active() && out_fd_ != in_fd_ ? out_fd_ : -1; }

void LinuxLine::Polled(short in_revents, short out_revents) {
  informed_ = true;
  readable_ = (in_revents & POLLIN) != 0;
  if (!Active()) return;
  // A hang-up or an error on either side is the caller gone, input still waiting or not.
  if (((in_revents | out_revents) & (POLLHUP | POLLERR | POLLNVAL)) != 0) LoseCarrier(nullptr);
}

}  // namespace dankmire
