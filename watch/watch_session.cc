// The watcher's side of the node's socket, and the session on the sysop's terminal.
#include "watch/watch_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "platform/keyboard.h"
#include "platform/local_terminal.h"
#include "platform/process_signals.h"
#include "platform/renderer.h"
#include "platform/system_error.h"
#include "platform/terminal_keyboard.h"

namespace dankmire::watch {
namespace {

constexpr char kDetachKey = '\x1d';  // Ctrl-]
constexpr int kHelloTimeoutMs = 5000;
constexpr std::size_t kReadChunk = 16384;
// Frames read before the newest screen is drawn, so a flood cannot starve the keyboard.
constexpr int kReadsPerPass = 16;
// Below the 25 rows, in the terminal's own colours, for the shell that comes back.
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[25;1H\r\n";

std::string AccessHint(int error) {
  return error == EACCES || error == EPERM ? " (watch as the user the door runs as, or as root)"
                                           : "";
}

// What the door's first frame says: its hello, or why there is none.
Result<watch::Status> HelloOf(const Frame& frame) {
  if (frame.type == FrameType::kFull) {
    return dankmire::Status::Failed(
        "the door already has " + std::to_string(DecodeFull(frame.payload).value_or(0)) +
        " watchers, as many as it takes; one of them must detach first");
  }
  if (frame.type != FrameType::kHello) return dankmire::Status::Failed("the door did not greet");
  if (std::optional<watch::Status> status = DecodeHello(frame.payload)) return *status;
  return dankmire::Status::Failed("the door speaks version " +
                                  std::to_string(HelloVersion(frame.payload).value_or(0)) +
                                  ", this dankmire-watch version " + std::to_string(kVersion));
}

// Connects fd to the Unix socket at path, which fits a socket's address; false with errno set.
bool ConnectTo(int fd, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The door binds its socket by a path relative to the game directory, which is short.
std::string TooLongForASocket(const std::string& path, const std::string& run_dir) {
  const std::string game_dir = run_dir.substr(0, run_dir.rfind('/'));
  return ShownPath(path) + ": too long a path for a socket (" +
         std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
         " bytes at most); run dankmire-watch in " + ShownPath(game_dir) + " without --dir";
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

class WatchSession {
 public:
  WatchSession(UniqueFd fd, FrameReader reader, const WatchTarget& target, LocalTerminal& terminal)
      : fd_(std::move(fd)),
        reader_(std::move(reader)),
        target_(target),
        terminal_(terminal),
        keyboard_(&terminal) {}

  enum class End { kDetached, kCallEnded, kTerminalGone, kSignal };
  End Run();
  // Leaves the door's socket; the door drops this watcher.
  void Disconnect() { fd_.reset(); }

 private:
  // Takes what the door has sent; false once the door has closed the connection.
  bool Receive();
  // A door drops a watcher that falls behind; one whose node still answers attaches again and
  // redraws it all. False when the call has ended.
  bool Reattach();
  void Draw();
  // Sends the sysop keys typed; true when the sysop detached.
  bool HandleKeys();

  UniqueFd fd_;
  FrameReader reader_;
  const WatchTarget& target_;
  LocalTerminal& terminal_;
  TerminalKeyboard keyboard_;
  ProcessSignals signals_;
  std::optional<Screen> latest_;
  Screen shown_;
  bool drawn_ = false;
};

WatchSession::End WatchSession::Run() {
  signals_.Install();
  SetNonBlocking(fd_.get());
  bool door_open = Receive();
  for (;;) {
    Draw();
    if (!door_open) {
      if (!Reattach()) return End::kCallEnded;
      door_open = Receive();
      continue;
    }
    if (HandleKeys()) return End::kDetached;
    if (terminal_.closed() || signals_.HangupSeen()) return End::kTerminalGone;
    if (signals_.TerminateSeen()) return End::kSignal;
    std::array<pollfd, 3> fds = {pollfd{fd_.get(), POLLIN, 0}, pollfd{terminal_.fd(), POLLIN, 0},
                                 pollfd{signals_.WakeFd(), POLLIN, 0}};
    const double pending = keyboard_.PendingTimeout();
    const int timeout =
        pending < 0 ? -1 : static_cast<int>(std::min(std::ceil(pending * 1000.0), 1000.0));
    poll(fds.data(), fds.size(), timeout);
    signals_.DrainWake();
    if (fds[0].revents != 0) door_open = Receive();
  }
}

bool WatchSession::Reattach() {
  fd_.reset();
  Result<Connection> connection = ConnectToNode(SocketDirectories(target_.game_dir), target_.node);
  if (!connection.ok()) return false;
  FrameReader reader;
  if (!ReadHello(connection->fd.get(), reader).ok()) return false;
  fd_ = std::move(connection->fd);
  SetNonBlocking(fd_.get());
  reader_ = std::move(reader);
  drawn_ = false;
  return true;
}

bool WatchSession::Receive() {
  char buffer[kReadChunk];
  bool open = true;
  for (int i = 0; i < kReadsPerPass; ++i) {
    const ssize_t n = recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      open = false;
      break;
    }
    reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  // The frames read with the hello are among these; the last screen the door sent is drawn.
  while (std::optional<Frame> frame = reader_.Next()) {
    if (frame->type != FrameType::kScreen) continue;
    if (std::optional<Screen> screen = DecodeScreen(frame->payload)) latest_ = *screen;
  }
  return open;
}

void WatchSession::Draw() {
  if (!latest_) return;
  const std::string frame = drawn_ ? RenderDiff(shown_, *latest_) : RenderFull(*latest_);
  // A frame the terminal did not take in full leaves it unknown: the next one redraws it all.
  drawn_ = frame.empty() || terminal_.Write(frame) == LocalTerminal::WriteResult::kWritten;
  shown_ = *latest_;
  latest_.reset();
}

bool WatchSession::HandleKeys() {
  for (std::string key = keyboard_.Poll(); !key.empty(); key = keyboard_.Poll()) {
    if (key.size() == 1 && key[0] == kDetachKey) return true;
    if (target_.view_only || key.size() != 2 || key[0] != '\0') continue;
    const int scan = static_cast<unsigned char>(key[1]);
    if (!IsSysopKey(scan)) continue;
    const std::string frame = EncodeKey(scan);
    // A door too busy to take a key for so long loses it, as a full keyboard buffer would.
    [[maybe_unused]] const ssize_t n =
        send(fd_.get(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  return false;
}

// The sysop's terminal, when it can show the door's screen; else nullptr, with why on err.
std::unique_ptr<LocalTerminal> OpenTerminal(std::ostream& err) {
  std::unique_ptr<LocalTerminal> terminal = LocalTerminal::OpenStdio();
  if (!terminal) {
    err << "dankmire-watch: standard input and output must be a terminal\n";
    return nullptr;
  }
  const LocalTerminal::Size size = terminal->WindowSize();
  if (size.rows > 0 && size.cols > 0 && (size.rows < Screen::kRows || size.cols < Screen::kCols)) {
    terminal.reset();
    err << "dankmire-watch: this terminal is " << size.cols << "x" << size.rows
        << "; the door's screen needs 80x25. Make the window larger, then start again.\n";
    return nullptr;
  }
  return terminal;
}

}  // namespace

std::string NodeText(int node) {
  return node == 0 ? std::string("the local game") : "node " + std::to_string(node);
}

std::string ShownPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

std::string Places(const std::vector<std::string>& dirs) {
  std::string places;
  for (const std::string& dir : dirs) places += (places.empty() ? "" : " and ") + ShownPath(dir);
  return places;
}

std::vector<std::string> SocketDirectories(const std::string& game_dir) {
  std::vector<std::string> dirs = {GameRunDirectory(game_dir)};
  const std::optional<std::string> runtime = RuntimeDirectory();
  const std::optional<std::string> key = GameKey(game_dir);
  if (runtime && key) dirs.push_back(*runtime + "/" + *key);
  return dirs;
}

Result<std::set<int>> NodesOffered(const std::string& dir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(dir.c_str()), closedir);
  if (!listing) {
    const int error = errno;
    if (error == ENOENT) return ErrnoStatus(error);
    return dankmire::Status::Failed(ShownPath(dir) + ": " + std::strerror(error) +
                                    AccessHint(error));
  }
  std::set<int> nodes;
  while (const dirent* entry = readdir(listing.get())) {
    if (const std::optional<int> node = NodeOfSocketName(entry->d_name)) nodes.insert(*node);
  }
  return nodes;
}

Result<Connection> ConnectToNode(const std::vector<std::string>& dirs, int node) {
  std::string denied;    // the first refusal that is more than "no door here", said whole
  std::string too_long;  // the game directory's socket, which no connect can reach
  for (const std::string& dir : dirs) {
    const std::string path = dir + "/" + SocketName(node);
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
      if (&dir == &dirs.front()) too_long = TooLongForASocket(path, dir);
      continue;
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
      return dankmire::Status::Failed(std::string("cannot make a socket: ") + std::strerror(errno));
    }
    if (ConnectTo(fd.get(), path)) return Connection{std::move(fd), path};
    const int error = errno;
    // A missing socket, or one left by a door that is gone, is no door; anything else is said.
    if (error != ENOENT && error != ECONNREFUSED && denied.empty()) {
      denied = ShownPath(path) + ": " + std::strerror(error) + AccessHint(error);
    }
  }
  if (!denied.empty()) return dankmire::Status::Failed(denied);
  if (!too_long.empty()) return dankmire::Status::Failed(too_long);
  return dankmire::Status::Missing("no door is running as " + NodeText(node) + " (looked in " +
                                   Places(dirs) + ")");
}

Result<watch::Status> ReadHello(int fd, FrameReader& reader) {
  for (;;) {
    if (std::optional<Frame> frame = reader.Next()) return HelloOf(*frame);
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kHelloTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return dankmire::Status::Failed("the door did not answer");
    char buffer[kReadChunk];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // The door closes at once on a watcher of another user.
    if (n <= 0) return dankmire::Status::Failed("the door refused the connection");
    reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

int Watch(const WatchTarget& target, std::ostream& out, std::ostream& err) {
  Result<Connection> connection = ConnectToNode(SocketDirectories(target.game_dir), target.node);
  if (!connection.ok()) {
    err << "dankmire-watch: " << connection.status().reason() << "\n";
    return 1;
  }
  FrameReader reader;
  if (const auto hello = ReadHello(connection->fd.get(), reader); !hello.ok()) {
    err << "dankmire-watch: " << NodeText(target.node) << ": " << hello.status().reason() << "\n";
    return 1;
  }
  std::unique_ptr<LocalTerminal> terminal = OpenTerminal(err);
  if (!terminal) return 1;
  WatchSession session(std::move(connection->fd), std::move(reader), target, *terminal);
  const WatchSession::End end = session.Run();
  terminal->Write(kLeaveScreen);
  terminal.reset();  // the terminal's own settings back before the last words
  session.Disconnect();
  switch (end) {
    case WatchSession::End::kCallEnded:
      out << "dankmire-watch: " << NodeText(target.node) << ": the call has ended\n";
      break;
    case WatchSession::End::kDetached:
      out << "dankmire-watch: detached from " << NodeText(target.node) << "\n";
      break;
    case WatchSession::End::kTerminalGone:
    case WatchSession::End::kSignal:
      break;
  }
  out.flush();
  return 0;
}

}  // namespace dankmire::watch
