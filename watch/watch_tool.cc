#include "watch/watch_tool.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/local_terminal.h"
#include "platform/process_signals.h"
#include "platform/renderer.h"
#include "platform/terminal_keyboard.h"

namespace dankmire::watch {
namespace {

constexpr std::string_view kUsage =
    "usage: dankmire-watch N [--dir DIR] [--view-only]   watch node N (0 or local: the local "
    "game)\n"
    "       dankmire-watch --list [--dir DIR]            list the running nodes\n"
    "Keys: F1 F2 F5 F8 PgUp PgDn as on the door's local keyboard; Ctrl-] detaches.\n";
constexpr char kDetachKey = '\x1d';  // Ctrl-]
constexpr int kHelloTimeoutMs = 5000;
constexpr std::size_t kReadChunk = 16384;
// Frames read before the newest screen is drawn, so a flood cannot starve the keyboard.
constexpr int kReadsPerPass = 16;
constexpr int kMaxNode = 99;
// Below the 25 rows, in the terminal's own colours, for the shell that comes back.
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[25;1H\r\n";

std::string NodeText(int node) {
  return node == 0 ? std::string("the local game") : "node " + std::to_string(node);
}

std::optional<int> ParseNode(const std::string& text) {
  if (text == "local") return 0;
  if (text.empty() || text.size() > 2 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int node = std::stoi(text);
  return node <= kMaxNode ? std::optional<int>(node) : std::nullopt;
}

// Reads until the first frame is there; it must be a hello this watcher understands.
std::optional<Status> ReadHello(int fd, FrameReader& reader, std::string& error) {
  for (;;) {
    if (std::optional<Frame> frame = reader.Next()) {
      if (frame->type == FrameType::kFull) {
        error = "the door already has " + std::to_string(DecodeFull(frame->payload).value_or(0)) +
                " watchers, as many as it takes; one of them must detach first";
        return std::nullopt;
      }
      if (frame->type != FrameType::kHello) {
        error = "the door did not greet";
        return std::nullopt;
      }
      std::optional<Status> status = DecodeHello(frame->payload);
      if (!status) {
        error = "the door speaks version " +
                std::to_string(HelloVersion(frame->payload).value_or(0)) +
                ", this dankmire-watch version " + std::to_string(kVersion);
      }
      return status;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kHelloTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      error = "the door did not answer";
      return std::nullopt;
    }
    char buffer[kReadChunk];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The door closes at once on a watcher of another user.
      error = "the door refused the connection";
      return std::nullopt;
    }
    reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

class WatchSession {
 public:
  WatchSession(int fd, FrameReader reader, const Options& options, LocalTerminal& terminal)
      : fd_(fd),
        reader_(std::move(reader)),
        options_(options),
        terminal_(terminal),
        keyboard_(&terminal) {}

  enum class End { kDetached, kCallEnded, kTerminalGone, kSignal };
  End Run();
  int fd() const { return fd_; }

 private:
  // Takes what the door has sent; false once the door has closed the connection.
  bool Receive();
  // A door drops a watcher that falls behind; one whose node still answers attaches again and
  // redraws it all. False when the call has ended.
  bool Reattach();
  void Draw();
  // Sends the sysop keys typed; true when the sysop detached.
  bool HandleKeys();

  int fd_;
  FrameReader reader_;
  const Options& options_;
  LocalTerminal& terminal_;
  TerminalKeyboard keyboard_;
  ProcessSignals signals_;
  std::optional<Screen> latest_;
  Screen shown_;
  bool drawn_ = false;
};

WatchSession::End WatchSession::Run() {
  signals_.Install();
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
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
    std::array<pollfd, 3> fds = {pollfd{fd_, POLLIN, 0}, pollfd{terminal_.fd(), POLLIN, 0},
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
  close(fd_);
  fd_ = -1;
  Connection connection = ConnectToNode(SocketDirectories(options_.game_dir), options_.node);
  if (connection.fd < 0) return false;
  FrameReader reader;
  std::string error;
  if (!ReadHello(connection.fd, reader, error)) {
    close(connection.fd);
    return false;
  }
  fd_ = connection.fd;
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  reader_ = std::move(reader);
  drawn_ = false;
  return true;
}

bool WatchSession::Receive() {
  char buffer[kReadChunk];
  bool open = true;
  for (int i = 0; i < kReadsPerPass; ++i) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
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
    if (options_.view_only || key.size() != 2 || key[0] != '\0') continue;
    const int scan = static_cast<unsigned char>(key[1]);
    if (!IsSysopKey(scan)) continue;
    const std::string frame = EncodeKey(scan);
    // A door too busy to take a key for so long loses it, as a full keyboard buffer would.
    [[maybe_unused]] const ssize_t n =
        send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  return false;
}

int Watch(const Options& options, std::ostream& out, std::ostream& err) {
  Connection connection = ConnectToNode(SocketDirectories(options.game_dir), options.node);
  if (connection.fd < 0) {
    err << "dankmire-watch: " << connection.error << "\n";
    return 1;
  }
  FrameReader reader;
  std::string error;
  if (!ReadHello(connection.fd, reader, error)) {
    err << "dankmire-watch: " << NodeText(options.node) << ": " << error << "\n";
    close(connection.fd);
    return 1;
  }
  std::unique_ptr<LocalTerminal> terminal = LocalTerminal::OpenStdio();
  if (!terminal) {
    err << "dankmire-watch: standard input and output must be a terminal\n";
    close(connection.fd);
    return 1;
  }
  const LocalTerminal::Size size = terminal->WindowSize();
  if (size.rows > 0 && size.cols > 0 && (size.rows < Screen::kRows || size.cols < Screen::kCols)) {
    terminal.reset();
    err << "dankmire-watch: this terminal is " << size.cols << "x" << size.rows
        << "; the door's screen needs 80x25. Make the window larger, then start again.\n";
    close(connection.fd);
    return 1;
  }
  WatchSession session(connection.fd, std::move(reader), options, *terminal);
  const WatchSession::End end = session.Run();
  terminal->Write(kLeaveScreen);
  terminal.reset();  // the terminal's own settings back before the last words
  if (session.fd() >= 0) close(session.fd());
  switch (end) {
    case WatchSession::End::kCallEnded:
      out << "dankmire-watch: " << NodeText(options.node) << ": the call has ended\n";
      break;
    case WatchSession::End::kDetached:
      out << "dankmire-watch: detached from " << NodeText(options.node) << "\n";
      break;
    case WatchSession::End::kTerminalGone:
    case WatchSession::End::kSignal:
      break;
  }
  out.flush();
  return 0;
}

// "A and B", each place shown whole.
std::string Places(const std::vector<std::string>& dirs) {
  std::string places;
  for (const std::string& dir : dirs) places += (places.empty() ? "" : " and ") + ShownPath(dir);
  return places;
}

std::string AccessHint(int error) {
  return error == EACCES || error == EPERM ? " (watch as the user the door runs as, or as root)"
                                           : "";
}

int List(const Options& options, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> dirs = SocketDirectories(options.game_dir);
  std::set<int> nodes;
  // What kept a door from being seen; with nothing listed, these are the answer.
  std::vector<std::string> problems;
  for (const std::string& dir : dirs) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) {
      // A directory that is not there has no door in it; one that cannot be read may.
      if (errno != ENOENT) {
        problems.push_back(ShownPath(dir) + ": " + std::strerror(errno) + AccessHint(errno));
      }
      continue;
    }
    while (const dirent* entry = readdir(d.get())) {
      if (const std::optional<int> node = NodeOfSocketName(entry->d_name)) nodes.insert(*node);
    }
  }
  std::vector<Status> running;
  for (const int node : nodes) {
    Connection connection = ConnectToNode(dirs, node);
    if (connection.fd < 0) {
      if (!connection.no_door) problems.push_back(connection.error);
      continue;
    }
    FrameReader reader;
    std::string error;
    if (std::optional<Status> status = ReadHello(connection.fd, reader, error)) {
      running.push_back(*status);
    } else {
      problems.push_back(NodeText(node) + ": " + error);
    }
    close(connection.fd);
  }
  for (const std::string& problem : problems) err << "dankmire-watch: " << problem << "\n";
  if (running.empty()) {
    if (!problems.empty()) return 1;
    out << "No door is running (looked in " << Places(dirs) << ").\n";
    return 0;
  }
  out << ListHeader();
  for (const Status& status : running) out << ListLine(status);
  return 0;
}

// A game directory that is not there cannot have a door running in it.
bool GameDirectoryThere(const Options& options, std::ostream& err) {
  const std::string dir = options.game_dir.empty() ? "." : options.game_dir;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    err << "dankmire-watch: " << ShownPath(dir) << ": " << std::strerror(errno) << "\n";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    err << "dankmire-watch: " << ShownPath(dir) << ": not a directory\n";
    return false;
  }
  return true;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  bool node_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.mode = Options::Mode::kHelp;
      return options;
    }
    if (arg == "--list") {
      options.mode = Options::Mode::kList;
    } else if (arg == "--view-only") {
      options.view_only = true;
    } else if (arg == "--dir") {
      if (i + 1 == args.size()) {
        error = "--dir needs the game directory";
        return std::nullopt;
      }
      options.game_dir = args[++i];
    } else if (!arg.empty() && arg[0] != '-' && !node_given) {
      const std::optional<int> node = ParseNode(arg);
      if (!node) {
        error = "not a node number: " + arg;
        return std::nullopt;
      }
      options.node = *node;
      node_given = true;
    } else {
      error = "unknown argument: " + arg;
      return std::nullopt;
    }
  }
  if (options.mode == Options::Mode::kWatch && !node_given) {
    error = "which node? give its number, or --list";
    return std::nullopt;
  }
  if (options.mode == Options::Mode::kList && (node_given || options.view_only)) {
    error = "--list takes no node and no --view-only";
    return std::nullopt;
  }
  return options;
}

std::vector<std::string> SocketDirectories(const std::string& game_dir) {
  std::vector<std::string> dirs = {GameRunDirectory(game_dir)};
  const std::optional<std::string> runtime = RuntimeDirectory();
  const std::optional<std::string> key = GameKey(game_dir);
  if (runtime && key) dirs.push_back(*runtime + "/" + *key);
  return dirs;
}

std::string ShownPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

Connection ConnectToNode(const std::vector<std::string>& dirs, int node) {
  Connection connection;
  int denied = 0;
  std::string denied_path;
  std::string too_long;  // the game directory's socket, which no connect can reach
  for (const std::string& dir : dirs) {
    const std::string path = dir + "/" + SocketName(node);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
      if (&dir == &dirs.front()) too_long = path;
      continue;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      connection.error = std::string("cannot make a socket: ") + std::strerror(errno);
      return connection;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      connection.fd = fd;
      connection.path = path;
      return connection;
    }
    const int error = errno;
    close(fd);
    // A missing socket, or one left by a door that is gone, is no door; anything else is said.
    if (error != ENOENT && error != ECONNREFUSED && denied == 0) {
      denied = error;
      denied_path = path;
    }
  }
  if (denied != 0) {
    connection.error = ShownPath(denied_path) + ": " + std::strerror(denied) + AccessHint(denied);
    return connection;
  }
  if (!too_long.empty()) {
    // The door binds its socket by a path relative to the game directory, which is short.
    const std::string game_dir = dirs.front().substr(0, dirs.front().rfind('/'));
    connection.error = ShownPath(too_long) + ": too long a path for a socket (" +
                       std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
                       " bytes at most); run dankmire-watch in " + ShownPath(game_dir) +
                       " without --dir";
    return connection;
  }
  connection.no_door = true;
  connection.error =
      "no door is running as " + NodeText(node) + " (looked in " + Places(dirs) + ")";
  return connection;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else if (byte >= 128) {
      out += Cp437ToUtf8(byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string ListHeader() { return "node   caller                            level  time left\n"; }

std::string ListLine(const Status& status) {
  const std::string node = status.node == 0 ? "local" : std::to_string(status.node);
  // The name may be long and grows when made printable: it is padded, never cut, so the level
  // and time always follow it.
  std::string caller = Printable(status.caller);
  if (caller.size() < 32) caller.resize(32, ' ');
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, " %6d  %d min\n", status.level, status.minutes_left);
  std::string line = node;
  line.resize(std::max<std::size_t>(node.size(), 6), ' ');
  return line + " " + caller + numbers;
}

int RunWatchTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string error;
  const std::optional<Options> options = ParseOptions(args, error);
  if (!options) {
    err << "dankmire-watch: " << error << "\n" << kUsage;
    return 2;
  }
  if (options->mode != Options::Mode::kHelp && !GameDirectoryThere(*options, err)) return 1;
  switch (options->mode) {
    case Options::Mode::kHelp:
      out << kUsage;
      return 0;
    case Options::Mode::kList:
      return List(*options, out, err);
    case Options::Mode::kWatch:
      break;
  }
  return Watch(*options, out, err);
}

}  // namespace dankmire::watch
