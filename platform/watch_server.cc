#include "platform/watch_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/process_signals.h"
#include "platform/sysop_notes.h"
#include "platform/system_error.h"

namespace dankmire {
namespace {

// Connections taken in one pass, so a flood of them cannot hold the call up.
constexpr int kAcceptsPerServe = 16;
constexpr int kReadsPerServe = 4;
constexpr std::size_t kReadChunk = 1024;
constexpr mode_t kPrivateDir = 0700;
constexpr mode_t kPrivateFile = 0600;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

std::string NodeText(int node) {
  return node == 0 ? std::string("the local game") : "node " + std::to_string(node);
}

void Report(SysopReport* report, int node, const std::string& what, const std::string& why) {
  const std::string message =
      NodeText(node) + " is not offered to dankmire-watch: " + what + ": " + why;
  if (report != nullptr) {
    report->Note(message);
  } else {
    NoteOnStderr(message);
  }
}

// A directory only this user may enter; failed, with why, when it cannot be made one.
Status MakePrivateDirectory(const std::string& dir) {
  struct stat st {};
  // Made only where there is none: it is there at every start but the first.
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return LastErrnoStatus();
    if (mkdir(dir.c_str(), kPrivateDir) != 0 && errno != EEXIST) return LastErrnoStatus();
    if (lstat(dir.c_str(), &st) != 0) return LastErrnoStatus();
  }
  if (!S_ISDIR(st.st_mode)) return Status::Failed("not a directory");
  if (st.st_uid != geteuid()) return Status::Failed("owned by another user");
  if ((st.st_mode & 07777) != kPrivateDir && chmod(dir.c_str(), kPrivateDir) != 0) {
    return LastErrnoStatus();
  }
  return Status::Done();
}

}  // namespace

std::unique_ptr<WatchServer> WatchServer::Offer(const std::string& dir, int node,
                                                SysopReport* report) {
  const std::string socket_path = dir + "/" + watch::SocketName(node);
  const std::string lock_path = dir + "/" + watch::LockName(node);
  // In $XDG_RUNTIME_DIR the game's own directory has the one of all games above it.
  const std::optional<std::string> runtime = watch::RuntimeDirectory();
  const bool in_runtime = runtime && dir.starts_with(*runtime + "/");
  for (const std::string& step : in_runtime ? std::vector{*runtime, dir} : std::vector{dir}) {
    if (const Status made = MakePrivateDirectory(step); !made.ok()) {
      Report(report, node, step, made.reason());
      return nullptr;
    }
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) {
    Report(report, node, socket_path, "the path is too long for a socket");
    return nullptr;
  }
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);

  // The lock, not the socket file, tells a running door from one that is gone: the kernel
  // lets go of it however the door ends, SIGKILL included.
  UniqueFd lock(
      open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, kPrivateFile));
  if (!lock) {
    Report(report, node, lock_path, std::strerror(errno));
    return nullptr;
  }
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    Report(report, node, socket_path,
           WouldBlock(errno) ? "another door is running as this node" : std::strerror(errno));
    return nullptr;
  }
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  bool bound = false;
  if (listener) {
    const auto bind_socket = [&] {
      return bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    // The socket is never open to others, not even for the moment before the chmod.
    const mode_t before = umask(0177);
    bound = bind_socket();
    // Whatever is there belongs to a door that is gone (a door that ends removes its own).
    if (!bound && errno == EADDRINUSE) {
      unlink(socket_path.c_str());
      bound = bind_socket();
    }
    umask(before);
  }
  if (!bound || chmod(socket_path.c_str(), kPrivateFile) != 0 ||
      listen(listener.get(), static_cast<int>(kMaxWatchers)) != 0) {
    Report(report, node, socket_path, std::strerror(errno));
    if (bound) unlink(socket_path.c_str());
    return nullptr;
  }
  return std::unique_ptr<WatchServer>(
      new WatchServer(node, std::move(listener), std::move(lock), socket_path));
}

WatchServer::WatchServer(int node, UniqueFd listen_fd, UniqueFd lock_fd, std::string socket_path)
    : node_(node),
      listen_fd_(std::move(listen_fd)),
      lock_fd_(std::move(lock_fd)),
      socket_path_(std::move(socket_path)) {
  // A crash cannot run the destructor; left behind, the socket would mislead the next watcher.
  RemoveOnCrash(socket_path_);
}

WatchServer::~WatchServer() {
  ForgetOnCrash(socket_path_);
  watchers_.clear();
  listen_fd_.reset();
  // Removed while the lock is still held, so a door starting now cannot lose its new socket.
  unlink(socket_path_.c_str());
  lock_fd_.reset();
}

void WatchServer::Publish(const Screen& screen) {
  if (frame_current_ && screen == screen_) return;
  screen_ = screen;
  frame_current_ = false;
  if (watchers_.empty()) return;
  screen_frame_ = watch::EncodeScreen(screen_);
  frame_current_ = true;
  for (std::size_t i = watchers_.size(); i-- > 0;) {
    Watcher& w = *watchers_[i];
    // Still busy with an older frame: this screen replaces any that waits behind it.
    const bool behind = w.sent < w.out.size();
    w.screen_due = true;
    if (!Pump(w) || (behind && w.sent < w.out.size() && ++w.stalled > kMaxStalledScreens)) {
      Drop(i);
    }
  }
  NoteWaits();
}

bool WatchServer::Pending(const Watcher& w) { return w.sent < w.out.size() || w.screen_due; }

void WatchServer::NoteWaits() {
  for (const auto& w : watchers_) {
    if (Pending(*w) != w->waits_for_room) DescriptorsChanged();
  }
}

void WatchServer::AddPollFds(std::vector<pollfd>& fds) {
  fds.push_back(pollfd{listen_fd_.get(), POLLIN, 0});
  for (const auto& w : watchers_) {
    w->waits_for_room = Pending(*w);
    fds.push_back(
        pollfd{w->fd.get(), static_cast<short>(POLLIN | (w->waits_for_room ? POLLOUT : 0)), 0});
  }
}

void WatchServer::Serve(const pollfd* fds, std::size_t count) {
  bool accept = false;
  for (std::size_t k = 0; k < count; ++k) {
    if (fds[k].revents == 0) continue;
    if (fds[k].fd == listen_fd_.get()) {
      accept = true;
      continue;
    }
    for (std::size_t i = 0; i < watchers_.size(); ++i) {
      if (watchers_[i]->fd.get() != fds[k].fd) continue;
      if (!Receive(*watchers_[i]) || !Pump(*watchers_[i])) Drop(i);
      break;
    }
  }
  // Last, so a descriptor number freed above and taken again is not mistaken for the old one.
  if (accept) Accept();
  NoteWaits();
}

int WatchServer::TakeKey() {
  if (keys_.empty()) return 0;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

void WatchServer::Accept() {
  for (int i = 0; i < kAcceptsPerServe; ++i) {
    UniqueFd fd(accept4(listen_fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // none waiting, or out of descriptors: the next pass tries again
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool allowed = getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                         (peer.uid == geteuid() || peer.uid == 0);
    if (allowed && watchers_.size() >= kMaxWatchers) {
      // Told why, so the sysop does not take it for a refusal; a fresh socket's buffer takes
      // the few bytes at once.
      const std::string full = watch::EncodeFull(static_cast<int>(kMaxWatchers));
      [[maybe_unused]] const ssize_t n =
          send(fd.get(), full.data(), full.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (!allowed || watchers_.size() >= kMaxWatchers) continue;
    if (screen_source_) {
      // Nothing was published while nobody watched.
      const Screen& now = screen_source_();
      if (!frame_current_ || !(now == screen_)) {
        screen_ = now;
        frame_current_ = false;
      }
    }
    if (!frame_current_) {
      screen_frame_ = watch::EncodeScreen(screen_);
      frame_current_ = true;
    }
    watch::Status status = status_ ? status_() : watch::Status{};
    status.node = node_;
    auto watcher = std::make_unique<Watcher>();
    watcher->fd = std::move(fd);
    watcher->out = watch::EncodeHello(status);
    watcher->screen_due = true;
    watchers_.push_back(std::move(watcher));
    DescriptorsChanged();
    if (!Pump(*watchers_.back())) Drop(watchers_.size() - 1);
  }
}

bool WatchServer::Pump(Watcher& w) {
  for (;;) {
    if (w.sent == w.out.size()) {
      w.out.clear();
      w.sent = 0;
      if (!w.screen_due) return true;
      w.out = screen_frame_;
      w.screen_due = false;
    }
    const ssize_t n =
        send(w.fd.get(), w.out.data() + w.sent, w.out.size() - w.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      w.sent += static_cast<std::size_t>(n);
      w.stalled = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && WouldBlock(errno);
  }
}

bool WatchServer::Receive(Watcher& w) {
  char buffer[kReadChunk];
  for (int i = 0; i < kReadsPerServe; ++i) {
    const ssize_t n = recv(w.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno)) return true;
    if (n <= 0) return false;  // the watcher has gone
    w.in.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    while (const std::optional<watch::Frame> frame = w.in.Next()) {
      if (frame->type != watch::FrameType::kKey) continue;
      const std::optional<int> key = watch::DecodeKey(frame->payload);
      // Only the sysop keys: nothing a watcher sends can type into the caller's field.
      if (key && watch::IsSysopKey(*key) && keys_.size() < kMaxKeys) keys_.push_back(*key);
    }
  }
  return true;
}

void WatchServer::Drop(std::size_t index) {
  watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(index));
  DescriptorsChanged();
}

}  // namespace dankmire
