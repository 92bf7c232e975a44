#include "platform/line_claim.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/system_clock.h"
#include "platform/text_number.h"

namespace dankmire {
namespace {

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
std::optional<Relay> ParseRelay(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<int> port = DecimalNumber(address.substr(colon + 1));
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  std::string host(address.substr(0, colon));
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
  const UniqueFd dir(open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Polled();
  StartDescriptors start;
  // A few entries at a time, so the listing costs no more memory however many are open.
  alignas(dirent64) char entries[1024];
  for (;;) {
    const ssize_t got = getdents64(dir.get(), entries, sizeof entries);
    if (got == 0) break;
    if (got < 0) return Polled();
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      // "." and ".." are no numbers; the listing's own descriptor was not open at the start.
      const std::optional<int> fd = DecimalNumber(entry->d_name);
      if (fd && *fd < kLooked && *fd != dir.get()) start.open_.push_back(*fd);
    }
  }
  std::sort(start.open_.begin(), start.open_.end());
  return start;
}

StartDescriptors StartDescriptors::Polled() {
  rlimit limit{};
  rlim_t count = kLooked;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < count) count = limit.rlim_cur;
  StartDescriptors start;
  constexpr rlim_t kChunk = 256;
  pollfd fds[kChunk];
  for (rlim_t first = 0; first < count; first += kChunk) {
    const nfds_t size = std::min(kChunk, count - first);
    for (nfds_t i = 0; i < size; ++i) fds[i] = pollfd{static_cast<int>(first + i), 0, 0};
    // One poll() looks at a chunk: a number with no descriptor comes back POLLNVAL.
    const bool polled = poll(fds, size, 0) >= 0;
    for (nfds_t i = 0; i < size; ++i) {
      const bool open = polled ? (fds[i].revents & POLLNVAL) == 0 : fcntl(fds[i].fd, F_GETFD) != -1;
      if (open) start.open_.push_back(fds[i].fd);
    }
  }
  return start;
}

bool StartDescriptors::Holds(int fd) const {
  return fd >= 0 && fd < kLooked && std::binary_search(open_.begin(), open_.end(), fd);
}

bool NamesStdio(std::string_view name) { return name.empty() || name == "stdio"; }

std::optional<int> DecimalNumber(std::string_view text) {
  const bool digits =
      !text.empty() && text.size() <= 9 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return std::nullopt;
  // Parsed here rather than by libc's strtol, whose code is a page of its own the door needs
  // for nothing else: resident, it costs the door a 64 KB window of libc.
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// ---- what a claimed line holds ----

ClaimedLine ClaimedLine::Stdio() {
  ClaimedLine line;
  line.from_ = From::kStdio;
  line.in_fd_ = STDIN_FILENO;
  line.out_fd_ = STDOUT_FILENO;
  return line;
}

ClaimedLine ClaimedLine::HandedOver(int fd, int flags_before) {
  ClaimedLine line;
  line.from_ = From::kHandedOver;
  line.in_fd_ = line.out_fd_ = fd;
  line.flags_before_ = flags_before;
  return line;
}

ClaimedLine ClaimedLine::Opened(UniqueFd fd) {
  ClaimedLine line;
  line.from_ = From::kOpened;
  line.in_fd_ = line.out_fd_ = fd.get();
  line.opened_ = std::move(fd);
  return line;
}

ClaimedLine::ClaimedLine(ClaimedLine&& other) noexcept { *this = std::move(other); }

ClaimedLine& ClaimedLine::operator=(ClaimedLine&& other) noexcept {
  if (this == &other) return *this;
  LetGo();
  from_ = std::exchange(other.from_, From::kNothing);
  in_fd_ = std::exchange(other.in_fd_, -1);
  out_fd_ = std::exchange(other.out_fd_, -1);
  flags_before_ = std::exchange(other.flags_before_, -1);
  opened_ = std::move(other.opened_);
  return *this;
}

void ClaimedLine::LetGo() {
  if (from_ == From::kHandedOver && flags_before_ != -1) fcntl(in_fd_, F_SETFD, flags_before_);
  opened_.reset();
  from_ = From::kNothing;
  in_fd_ = out_fd_ = flags_before_ = -1;
}

// ---- claiming ----

LineClaimer::LineClaimer(LinePlaces* places, const Signals* signals, const StartDescriptors* start,
                         SysopReport& report)
    : places_(places), signals_(signals), start_(start), report_(report) {}

std::string_view LineClaimer::LineName(int port) const {
  return places_ != nullptr ? places_->LineName(port) : std::string_view();
}

void LineClaimer::SetDefaultDescriptor(int port, std::string_view handle) {
  default_port_ = port;
  default_handle_ = handle;
}

ClaimedLine LineClaimer::Claim(int port) const {
  const std::string label = "COM" + std::to_string(port);
  const std::string_view name = LineName(port);
  if (name.empty() && port == default_port_ && !default_handle_.empty()) {
    return ClaimHandedOver(label, default_handle_);
  }
  if (NamesStdio(name)) return ClaimStdio(label);
  if (name.starts_with("fd:")) return ClaimInherited(label, name.substr(3));
  if (name.starts_with("tcp:")) return ClaimRelay(label, name.substr(4));
  return ClaimDevice(label, std::string(name));
}

ClaimedLine LineClaimer::ClaimStdio(const std::string& label) const {
  if (places_ != nullptr) places_->TakingStdio();
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (fcntl(fd, F_GETFL) == -1) {
      report_.Note("cannot use " + label + " line stdio: " + std::strerror(errno));
      return {};
    }
  }
  return ClaimedLine::Stdio();
}

ClaimedLine LineClaimer::ClaimInherited(const std::string& label, std::string_view number) const {
  const std::string shown = "fd:" + std::string(number);
  const std::optional<int> fd = DecimalNumber(number);
  if (!fd) {
    report_.Note(label + " line " + shown + " is not a descriptor number");
    return {};
  }
  // One the door opened itself would send the caller's bytes to its console or a watcher.
  if (fcntl(*fd, F_GETFD) != -1 && !WasOpenAtStart(*fd)) {
    report_.Note("cannot use " + label + " line " + shown + ": not open when the door started");
    return {};
  }
  return ClaimDescriptor(label, *fd);
}

ClaimedLine LineClaimer::ClaimHandedOver(const std::string& label, std::string_view handle) const {
  // Anything else there (a closed number, a file, a pipe, a listening socket, one of the door's
  // own) would never carry the caller: a sysop who set a socket door up wrongly must hear why
  // the call ended at once.
  const std::optional<int> fd = DecimalNumber(handle);
  if (!fd || !WasOpenAtStart(*fd) || !CanCarryCaller(*fd)) {
    report_.Note(label + " line fd:" + Shown(handle) +
                 " from the drop file is not an open socket or terminal");
    return {};
  }
  return ClaimDescriptor(label, *fd);
}

ClaimedLine LineClaimer::ClaimDescriptor(const std::string& label, int fd) const {
  const int flags = fcntl(fd, F_GETFD);
  if (flags == -1) {
    report_.Note("cannot use " + label + " line fd:" + std::to_string(fd) + ": " +
                 std::strerror(errno));
    return {};
  }
  if (fd <= STDERR_FILENO && places_ != nullptr) places_->TakingStdio();
  // A child of the door must never hold the caller's line.
  fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return ClaimedLine::HandedOver(fd, flags);
}

ClaimedLine LineClaimer::ClaimRelay(const std::string& label, std::string_view address) const {
  const std::string shown = label + " line tcp:" + std::string(address);
  const std::optional<Relay> relay = ParseRelay(address);
  if (!relay) {
    report_.Note(shown + " is not tcp:HOST:PORT with HOST an IP address or localhost");
    return {};
  }
  // The caller's bytes cross no network unless the sysop says so.
  if (!relay->loopback && (places_ == nullptr || !places_->AnyHostAllowed())) {
    report_.Note(shown + " is not on this machine; set " + LinePlaces::kAnyHostVariable +
                 "=1 to allow another host");
    return {};
  }
  UniqueFd fd(socket(relay->address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const std::string failure =
      !fd ? std::strerror(errno) : ConnectWithin(fd.get(), *relay, connect_seconds_, signals_);
  if (!failure.empty()) {
    report_.Note("cannot connect " + shown + ": " + failure);
    return {};
  }
  // Plain bytes: the relay speaks telnet to the caller itself, and its close is the hang-up.
  return ClaimedLine::Opened(std::move(fd));
}

ClaimedLine LineClaimer::ClaimDevice(const std::string& label, const std::string& path) const {
  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    report_.Note("cannot open " + label + " line " + path + ": " + std::strerror(errno));
    return {};
  }
  return ClaimedLine::Opened(std::move(fd));
}

void LineClaimer::SealUnusedHandOver(const ClaimedLine& line) const {
  const std::optional<int> fd = DecimalNumber(default_handle_);
  // Standard I/O is the command runner's to hand on or not; the door's own descriptors are
  // close-on-exec already.
  if (!fd || *fd <= STDERR_FILENO || !WasOpenAtStart(*fd)) return;
  if (line.held() && (*fd == line.in_fd() || *fd == line.out_fd())) return;
  const int flags = fcntl(*fd, F_GETFD);
  if (flags != -1) fcntl(*fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace dankmire
