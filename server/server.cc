#include "server/server.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/charset.h"
#include "platform/telnet_setting.h"
#include "platform/unique_fd.h"
#include "server/caller_name.h"
#include "server/door_launch.h"
#include "server/name_prompt.h"
#include "server/net_address.h"
#include "server/node_setup.h"
#include "server/options.h"
#include "server/proxy_header.h"
#include "server/rlogin_handshake.h"
#include "server/server_log.h"
#include "server/telnet_negotiation.h"

extern char** environ;

namespace dankmire::server {
namespace {

using Millis = std::int64_t;

Millis Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr Millis kSecond = 1000;
// A telnet client answers the server's requests within a round trip; one that has not after
// this long (a plain TCP client) gets the door with what it agreed to.
constexpr Millis kNegotiationWait = 2 * kSecond;
constexpr Millis kNameWait = 60 * kSecond;
// After a refusal the caller's last bytes are read and dropped for a moment: closing with them
// unread would reset the connection, and the message could be lost on the way.
constexpr Millis kLingerWait = 2 * kSecond;
constexpr Millis kStopWait = 5 * kSecond;
constexpr Millis kKillWait = 1 * kSecond;

constexpr std::size_t kReadChunk = 4096;
// Output a client has not taken (replies, echo, a message): one that reads nothing is dropped.
constexpr std::size_t kMaxOutput = 16 * 1024;
constexpr std::size_t kMaxDoorLogLine = 512;
// Accepted in one go before the other sockets get their turn.
constexpr int kAcceptsPerWake = 64;
constexpr int kEventsPerWait = 64;
// The speed DOOR32.SYS gives a call that names none, as BBSes give their telnet callers.
constexpr long kDefaultBaud = 38400;
constexpr std::string_view kGuest = "Guest";

constexpr std::string_view kBusyText = "All nodes are busy. Please call again later.";
constexpr std::string_view kPerAddressText =
    "Too many calls from your address. Please call again later.";
constexpr std::string_view kPendingText =
    "Too many callers are connecting at once. Please call again in a minute.";
constexpr std::string_view kTimeoutText = "The connection took too long to start. Goodbye.";
constexpr std::string_view kNameText = "That name cannot be used here";
constexpr std::string_view kStartFailedText =
    "The game cannot start just now. Please call again later.";
constexpr std::string_view kStoppingText = "The server is stopping. Please call again later.";

enum class Protocol { kTelnet, kRlogin };

std::string_view ProtocolName(Protocol protocol) {
  return protocol == Protocol::kTelnet ? "telnet" : "rlogin";
}

enum class Stage { kProxyHeader, kRlogin, kTelnet, kName, kClosing, kPlaying };

bool IsPending(Stage stage) { return stage != Stage::kClosing && stage != Stage::kPlaying; }

// What an epoll event is about: the high bits say which kind of descriptor, the rest which one.
constexpr std::uint64_t kSignalTag = 0;
constexpr std::uint64_t kListenerTag = 1ull << 60;
constexpr std::uint64_t kPipeTag = 1ull << 61;
constexpr std::uint64_t kTagBits = kListenerTag | kPipeTag;

struct Listener {
  UniqueFd fd;
  Protocol protocol;
};

struct Connection {
  std::uint64_t id = 0;
  UniqueFd fd;
  Protocol protocol = Protocol::kTelnet;
  Stage stage = Stage::kTelnet;
  bool dead = false;
  std::string address;           // the caller's, after a PROXY header the one it names
  bool proxied = false;          // from a balancer of --proxy-protocol
  bool first_looked = false;     // the first bytes were looked at for a PROXY header
  bool heard = false;            // the client has sent something
  bool counted = false;          // counts against --per-address
  bool acknowledged = false;     // rlogin: the zero byte has been sent
  bool writing = false;          // waiting for room to send
  bool shut = false;             // closing: the sending side has been shut
  bool start_when_sent = false;  // the door starts once the output has gone
  Millis deadline = 0;           // the handshake's end
  Millis settle = 0;             // telnet: when to go on with what was agreed
  Millis timer = 0;              // when the loop looks at it next; 0 for never
  std::string input;
  std::string output;
  TelnetNegotiation telnet;
  NamePrompt prompt;
  std::string name;
  std::string terminal;
  long baud = kDefaultBaud;
  int node = 0;
  pid_t pid = -1;
  UniqueFd door_log;  // the read end of the door's standard error
  std::string door_log_line;
};

std::string Errno(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

void LogServer(std::string_view what) { WriteLogLine(ServerLogLine(LogTime(), what)); }

// The speed of an rlogin terminal field, "38400"; the default for anything else.
long BaudOf(std::string_view speed) {
  if (speed.empty() || speed.size() > 7 ||
      !std::all_of(speed.begin(), speed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return kDefaultBaud;
  }
  const long baud = std::stol(std::string(speed));
  return baud > 0 ? baud : kDefaultBaud;
}

// A door's line on its standard error, as the log can hold it.
std::string DoorLogText(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string out;
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out;
}

class Server {
 public:
  Server(ServerOptions options, std::string door, std::string node_file)
      : options_(std::move(options)),
        door_(std::move(door)),
        node_file_(std::move(node_file)),
        nodes_(static_cast<std::size_t>(options_.nodes) + 1, 0) {}

  bool Listen(std::string& error);
  bool Prepare(std::string& error);
  int Serve();

 private:
  void Log(const Connection& c, std::string_view what) const {
    WriteLogLine(CallLogLine(LogTime(), LogSubject{c.address, c.node, c.name}, what));
  }

  // The loop's parts.
  bool Watch(int fd, std::uint64_t tag, std::uint32_t events);
  void OnEvent(const epoll_event& event);
  void OnSignals();
  void Reap();
  void Accept(Listener& listener);
  void Shed(Listener& listener);
  void RunTimers();
  Millis NextWake() const;
  void Sweep();

  // A connection's life.
  Connection* Find(std::uint64_t id);
  void NewConnection(UniqueFd fd, Protocol protocol, const IpAddress& peer);
  void Admit(Connection& c);
  void SetStage(Connection& c, Stage stage);
  void SetTimer(Connection& c, Millis when);
  void OnSocket(Connection& c, std::uint32_t events);
  void Receive(Connection& c);
  void Process(Connection& c);
  bool LooksLikeBalancer(Connection& c);
  void ProcessProxyHeader(Connection& c);
  void ProcessRlogin(Connection& c);
  void ProcessTelnet(Connection& c);
  void ProcessName(Connection& c);
  void Negotiated(Connection& c);
  void StartWhenSent(Connection& c);
  void StartCall(Connection& c);
  void OnTimer(Connection& c);
  bool Send(Connection& c);
  std::string Message(const Connection& c, std::string_view text) const;
  void Refuse(Connection& c, std::string_view text, std::string_view why);
  void Drop(Connection& c);
  void ReadDoorLog(Connection& c, bool to_the_end);
  void DoorEnded(Connection& c, int status);

  void Stop();
  void KillDoors();

  ServerOptions options_;
  std::string door_;
  std::string node_file_;
  UniqueFd drop_lock_;
  std::vector<Listener> listeners_;
  UniqueFd epoll_;
  UniqueFd signals_;
  UniqueFd null_;
  UniqueFd spare_;  // given back when descriptors run out, to turn a caller away
  sigset_t door_mask_{};

  std::unordered_map<std::uint64_t, Connection> connections_;
  std::vector<std::uint64_t> dead_;
  std::set<std::pair<Millis, std::uint64_t>> timers_;
  std::unordered_map<std::string, int> per_address_;
  std::unordered_map<pid_t, std::uint64_t> doors_;
  std::vector<std::uint64_t> nodes_;  // index: node; 0 when free
  std::uint64_t next_id_ = 1;
  int pending_ = 0;
  int closing_ = 0;

  bool stopping_ = false;
  Millis stop_deadline_ = 0;
  Millis kill_deadline_ = 0;
};

bool Server::Listen(std::string& error) {
  const auto bind_all = [&](const std::vector<Endpoint>& endpoints, Protocol protocol) {
    for (const Endpoint& endpoint : endpoints) {
      const std::string shown = EndpointText(endpoint);
      UniqueFd fd(socket(endpoint.ip.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      const int on = 1;
      if (!fd || setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        error = Errno("cannot listen on " + shown);
        return false;
      }
      // [::] takes IPv6 alone, so 0.0.0.0 with the same port can be given beside it.
      if (endpoint.ip.family == AF_INET6) {
        setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      }
      socklen_t length = 0;
      const sockaddr_storage address = SocketAddress(endpoint, length);
      if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
          listen(fd.get(), SOMAXCONN) != 0) {
        error = Errno("cannot listen on " + shown);
        return false;
      }
      sockaddr_storage bound{};
      length = sizeof bound;
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
      LogServer("listening for " + std::string(ProtocolName(protocol)) + " on " +
                EndpointText(Endpoint{endpoint.ip, PortOf(bound)}));
      listeners_.push_back(Listener{std::move(fd), protocol});
    }
    return true;
  };
  return bind_all(options_.telnet, Protocol::kTelnet) &&
         bind_all(options_.rlogin, Protocol::kRlogin);
}

bool Server::Prepare(std::string& error) {
  drop_lock_ = PrepareDropDirectory(options_.drop_dir, options_.nodes, error);
  if (!drop_lock_) return false;
  std::vector<std::string> notes;
  const std::vector<std::string> refused =
      ClaimNodeRecords(node_file_, options_.drop_dir, options_.nodes, notes);
  for (const std::string& note : notes) LogServer(note);
  if (!refused.empty()) {
    for (std::size_t i = 0; i + 1 < refused.size(); ++i) LogServer(refused[i]);
    error = refused.back();
    return false;
  }
  for (int node = 1; node <= options_.nodes; ++node) RemoveDropFile(options_.drop_dir, node);
  if (access(".", W_OK) != 0) {
    LogServer(
        "warning: the game directory is not writable by this user: the doors cannot "
        "write DANKMIRE.LOG, the player file or their watch sockets there");
  }
  null_.reset(open("/dev/null", O_RDWR | O_CLOEXEC));
  spare_.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
  epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
  if (!null_ || !epoll_) {
    error = Errno("cannot start the loop");
    return false;
  }
  // The doors' ends and the stop come as readable bytes, never in the middle of a step.
  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGCHLD);
  sigaddset(&handled, SIGTERM);
  sigaddset(&handled, SIGINT);
  sigprocmask(SIG_BLOCK, &handled, &door_mask_);
  for (const int s : {SIGCHLD, SIGTERM, SIGINT}) sigdelset(&door_mask_, s);
  signals_.reset(signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC));
  // A closing terminal does not stop the server; a caller gone is EPIPE, not a signal.
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  if (!signals_ || !Watch(signals_.get(), kSignalTag, EPOLLIN)) {
    error = Errno("cannot start the loop");
    return false;
  }
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    if (!Watch(listeners_[i].fd.get(), kListenerTag | i, EPOLLIN)) {
      error = Errno("cannot start the loop");
      return false;
    }
  }
  return true;
}

bool Server::Watch(int fd, std::uint64_t tag, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = tag;
  return epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

int Server::Serve() {
  LogServer("serving nodes 1 to " + std::to_string(options_.nodes) + " with " + door_);
  std::array<epoll_event, kEventsPerWait> events{};
  for (;;) {
    if (stopping_ && doors_.empty()) break;
    const Millis wake = NextWake();
    int timeout = -1;
    if (wake > 0) {
      timeout = static_cast<int>(std::clamp<Millis>(wake - Now(), 0, 24 * 3600 * kSecond));
    }
    const int n = epoll_wait(epoll_.get(), events.data(), kEventsPerWait, timeout);
    if (n < 0 && errno != EINTR) {
      LogServer(Errno("the loop failed"));
      break;
    }
    for (int i = 0; i < n; ++i) OnEvent(events[static_cast<std::size_t>(i)]);
    RunTimers();
    Sweep();
    if (kill_deadline_ > 0 && Now() >= kill_deadline_) {
      LogServer(std::to_string(doors_.size()) + " doors did not end after SIGKILL; leaving");
      break;
    }
  }
  LogServer("stopped");
  return 0;
}

void Server::OnEvent(const epoll_event& event) {
  const std::uint64_t tag = event.data.u64;
  if (tag == kSignalTag) {
    OnSignals();
  } else if ((tag & kTagBits) == kListenerTag) {
    const std::size_t index = tag & ~kTagBits;
    if (index < listeners_.size() && listeners_[index].fd) Accept(listeners_[index]);
  } else if ((tag & kTagBits) == kPipeTag) {
    if (Connection* c = Find(tag & ~kTagBits)) ReadDoorLog(*c, false);
  } else if (Connection* c = Find(tag)) {
    OnSocket(*c, event.events);
  }
}

void Server::OnSignals() {
  signalfd_siginfo info{};
  bool child = false;
  while (read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGCHLD) {
      child = true;
    } else {
      Stop();
    }
  }
  // Signals of one kind that come together are one: every ended child is collected.
  if (child) Reap();
}

void Server::Reap() {
  int status = 0;
  for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
    const auto found = doors_.find(pid);
    if (found == doors_.end()) continue;
    const std::uint64_t id = found->second;
    doors_.erase(found);
    if (Connection* c = Find(id)) DoorEnded(*c, status);
  }
}

void Server::Accept(Listener& listener) {
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener.fd.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      NewConnection(UniqueFd(fd), listener.protocol, IpOf(peer));
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EMFILE || errno == ENFILE) {
      Shed(listener);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      LogServer(Errno("cannot accept a connection"));
    }
    return;
  }
}

void Server::Shed(Listener& listener) {
  // Out of descriptors: the waiting connection would keep the listener readable and the loop
  // awake. The spare one makes room to take it and close it at once.
  spare_.reset();
  const int turned_away = accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
  if (turned_away >= 0) close(turned_away);
  spare_.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
  LogServer("out of descriptors: a connection was closed unanswered");
}

Connection* Server::Find(std::uint64_t id) {
  const auto found = connections_.find(id);
  if (found == connections_.end() || found->second.dead) return nullptr;
  return &found->second;
}

void Server::NewConnection(UniqueFd fd, Protocol protocol, const IpAddress& peer) {
  const std::uint64_t id = next_id_++;
  Connection& c = connections_[id];
  c.id = id;
  c.fd = std::move(fd);
  c.protocol = protocol;
  c.address = IpText(peer);
  c.proxied = options_.proxy_protocol && InRanges(options_.proxy_from, peer);
  c.stage = Stage::kClosing;
  ++closing_;
  // The door's echo and screens go out as it writes them, not held for a full packet.
  const int on = 1;
  setsockopt(c.fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (!Watch(c.fd.get(), id, EPOLLIN)) {
    Drop(c);
    return;
  }
  Log(c,
      std::string(ProtocolName(protocol)) + " connection" + (c.proxied ? " from a balancer" : ""));
  if (pending_ >= options_.max_pending) {
    Refuse(c, kPendingText,
           std::to_string(pending_) + " connections are still in their handshake (--max-pending " +
               std::to_string(options_.max_pending) + ")");
    return;
  }
  if (c.proxied) {
    SetStage(c, Stage::kProxyHeader);
    c.deadline = Now() + options_.handshake_seconds * kSecond;
    SetTimer(c, c.deadline);
    return;
  }
  Admit(c);
}

void Server::Admit(Connection& c) {
  int& calls = per_address_[c.address];
  if (calls >= options_.per_address) {
    if (calls == 0) per_address_.erase(c.address);
    Refuse(c, kPerAddressText,
           std::to_string(calls) + " calls from this address already (--per-address " +
               std::to_string(options_.per_address) + ")");
    return;
  }
  ++calls;
  c.counted = true;
  const Millis now = Now();
  c.deadline = now + options_.handshake_seconds * kSecond;
  if (c.protocol == Protocol::kRlogin) {
    SetStage(c, Stage::kRlogin);
    SetTimer(c, c.deadline);
    return;
  }
  SetStage(c, Stage::kTelnet);
  c.settle = std::min(c.deadline, now + kNegotiationWait);
  SetTimer(c, c.settle);
  c.output += TelnetNegotiation::Opening();
  Send(c);
}

void Server::SetStage(Connection& c, Stage stage) {
  if (IsPending(c.stage)) --pending_;
  if (c.stage == Stage::kClosing) --closing_;
  c.stage = stage;
  if (IsPending(stage)) ++pending_;
  if (stage == Stage::kClosing) ++closing_;
}

void Server::SetTimer(Connection& c, Millis when) {
  if (c.timer > 0) timers_.erase({c.timer, c.id});
  c.timer = when;
  if (when > 0) timers_.insert({when, c.id});
}

void Server::OnSocket(Connection& c, std::uint32_t events) {
  if ((events & EPOLLOUT) != 0 && !Send(c)) return;
  if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) Receive(c);
}

void Server::Receive(Connection& c) {
  char buffer[kReadChunk];
  const ssize_t n = recv(c.fd.get(), buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    if (c.stage != Stage::kClosing) Log(c, "hung up before the door started");
    Drop(c);
    return;
  }
  // A refused caller's last bytes are only read to be dropped.
  if (c.stage == Stage::kClosing) return;
  c.heard = true;
  c.input.append(buffer, static_cast<std::size_t>(n));
  Process(c);
}

void Server::Process(Connection& c) {
  if (!c.proxied && !c.first_looked && LooksLikeBalancer(c)) return;
  switch (c.stage) {
    case Stage::kProxyHeader:
      ProcessProxyHeader(c);
      break;
    case Stage::kRlogin:
      ProcessRlogin(c);
      break;
    case Stage::kTelnet:
      ProcessTelnet(c);
      break;
    case Stage::kName:
      ProcessName(c);
      break;
    case Stage::kClosing:
    case Stage::kPlaying:
      break;
  }
}

// A PROXY header from an address that is not a balancer of --proxy-protocol would set any
// address it likes: such a connection is closed. True when it was, or when the first bytes
// cannot tell yet.
bool Server::LooksLikeBalancer(Connection& c) {
  switch (LookForProxyHeader(c.input)) {
    case HeaderLook::kNo:
      c.first_looked = true;
      return false;
    case HeaderLook::kMaybe:
      return true;
    case HeaderLook::kYes:
      break;
  }
  Log(c, options_.proxy_protocol
             ? "closed: a PROXY header from an address not in --proxy-protocol"
             : "closed: a PROXY header, and no --proxy-protocol to take it from");
  Drop(c);
  return true;
}

void Server::ProcessProxyHeader(Connection& c) {
  const ProxyParse parse = ParseProxyHeader(c.input);
  if (parse.result == ProxyParse::kNeedMore) return;
  if (parse.result == ProxyParse::kBad) {
    Log(c, "closed: " + parse.why);
    Drop(c);
    return;
  }
  c.input.erase(0, parse.consumed);
  c.first_looked = true;
  if (parse.source) {
    const std::string balancer = c.address;
    c.address = IpText(*parse.source);
    Log(c, "PROXY header from " + balancer);
  }
  Admit(c);
  if (!c.dead && !c.input.empty()) Process(c);
}

void Server::ProcessRlogin(Connection& c) {
  const RloginParse parse = ParseRlogin(c.input);
  if (parse.result == RloginParse::kNeedMore) return;
  if (parse.result == RloginParse::kBad) {
    Refuse(c, "That is not an rlogin handshake", parse.why);
    return;
  }
  // What the client sends after the handshake was typed before the door could read it.
  c.input.clear();
  c.output += '\0';
  c.acknowledged = true;
  const NameCheck name = CheckCallerName(RloginCallerName(parse.handshake));
  if (!name.ok()) {
    Refuse(c, std::string(kNameText) + ": " + name.why + ".", name.why);
    return;
  }
  c.name = name.name;
  c.terminal = parse.handshake.terminal;
  c.baud = BaudOf(parse.handshake.speed);
  StartWhenSent(c);
}

void Server::ProcessTelnet(Connection& c) {
  std::string data;
  c.telnet.Feed(c.input, data, c.output);
  c.input.clear();
  // Keys typed before the door starts are not the game's.
  if (!Send(c)) return;
  if (c.telnet.AtBoundary() && (c.telnet.Settled() || Now() >= c.settle)) Negotiated(c);
}

void Server::Negotiated(Connection& c) {
  c.terminal = c.telnet.terminal_type();
  if (!options_.ask_name) {
    c.name = std::string(kGuest);
    StartWhenSent(c);
    return;
  }
  SetStage(c, Stage::kName);
  c.deadline = Now() + kNameWait;
  SetTimer(c, c.deadline);
  c.output += NamePrompt::kPrompt;
  Send(c);
}

void Server::ProcessName(Connection& c) {
  std::string keys;
  c.telnet.Feed(c.input, keys, c.output);
  c.input.clear();
  std::string echo;
  const bool done = c.prompt.Feed(keys, c.telnet.Echoing(), echo);
  c.output += echo;  // printable ASCII and line ends: nothing a telnet client reads as a command
  if (!Send(c) || !done) return;
  c.name = c.prompt.name();
  StartWhenSent(c);
}

void Server::StartWhenSent(Connection& c) {
  SetTimer(c, c.deadline);
  // The server's last bytes go before the door's first: Send starts it once they are out.
  c.start_when_sent = true;
  Send(c);
}

void Server::StartCall(Connection& c) {
  c.start_when_sent = false;
  const auto free = std::find(nodes_.begin() + 1, nodes_.end(), 0);
  if (free == nodes_.end()) {
    Refuse(c, kBusyText, "all " + std::to_string(options_.nodes) + " nodes are busy");
    return;
  }
  const int node = static_cast<int>(free - nodes_.begin());
  const std::string written = WriteDropFile(
      options_.drop_dir, node, Door32Sys(Door32Call{node, c.name, c.baud, options_.minutes}));
  if (!written.empty()) {
    Refuse(c, kStartFailedText, written);
    return;
  }
  int log_pipe[2];
  if (pipe2(log_pipe, O_CLOEXEC) != 0) {
    Refuse(c, kStartFailedText, Errno("no pipe for the door's messages"));
    return;
  }
  UniqueFd log_write(log_pipe[1]);
  c.door_log.reset(log_pipe[0]);
  fcntl(c.door_log.get(), F_SETFL, O_NONBLOCK);
  const bool rlogin = c.protocol == Protocol::kRlogin;
  const Charset charset = CharsetForTerminal(c.terminal);
  DoorCommand command;
  command.binary = door_;
  command.node = node;
  command.socket_fd = c.fd.get();
  command.stderr_fd = log_write.get();
  command.null_fd = null_.get();
  command.environment = DoorEnvironment(
      environ, rlogin ? std::string(kTelnetOff) : FormatTelnetSetting(c.telnet.Agreed()), charset);
  const pid_t pid = StartDoor(command, door_mask_);
  if (pid < 0) {
    RemoveDropFile(options_.drop_dir, node);
    Refuse(c, kStartFailedText, Errno("cannot start the door"));
    return;
  }
  log_write.reset();
  // From here the socket is the door's: the loop no longer reads it.
  epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
  Watch(c.door_log.get(), kPipeTag | c.id, EPOLLIN);
  SetStage(c, Stage::kPlaying);
  SetTimer(c, 0);
  c.node = node;
  c.pid = pid;
  nodes_[static_cast<std::size_t>(node)] = c.id;
  doors_[pid] = c.id;
  std::string what =
      "door started, pid " + std::to_string(pid) + ", " + std::string(CharsetName(charset));
  if (!c.terminal.empty()) what += " for terminal " + DoorLogText(c.terminal);
  Log(c, what);
}

void Server::OnTimer(Connection& c) {
  const Millis now = Now();
  if (c.stage == Stage::kClosing) {
    Drop(c);
    return;
  }
  if (c.stage == Stage::kTelnet && now < c.deadline) {
    // The client has had its round trip: go on with what it agreed, unless it is in the
    // middle of a command, which it gets until the deadline to finish. A connection that has
    // sent nothing at all gets no node: silent ones would hold every node for nothing.
    if (c.heard && c.telnet.AtBoundary()) {
      Negotiated(c);
    } else {
      SetTimer(c, c.deadline);
    }
    return;
  }
  if (now >= c.deadline) {
    Refuse(c, kTimeoutText,
           "the handshake did not finish in " +
               std::to_string(
                   (c.stage == Stage::kName ? kNameWait : options_.handshake_seconds * kSecond) /
                   kSecond) +
               " s");
  }
}

void Server::RunTimers() {
  const Millis now = Now();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    const std::uint64_t id = timers_.begin()->second;
    timers_.erase(timers_.begin());
    Connection* c = Find(id);
    if (c == nullptr) continue;
    c->timer = 0;
    OnTimer(*c);
  }
  if (stop_deadline_ > 0 && now >= stop_deadline_) {
    stop_deadline_ = 0;
    KillDoors();
  }
}

Millis Server::NextWake() const {
  Millis wake = timers_.empty() ? 0 : timers_.begin()->first;
  for (const Millis d : {stop_deadline_, kill_deadline_}) {
    if (d > 0 && (wake == 0 || d < wake)) wake = d;
  }
  return wake;
}

bool Server::Send(Connection& c) {
  while (!c.output.empty()) {
    const ssize_t n =
        send(c.fd.get(), c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.output.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (c.stage != Stage::kClosing) Log(c, "hung up before the door started");
    Drop(c);
    return false;
  }
  if (c.output.size() > kMaxOutput) {
    Log(c, "closed: it takes none of what it is sent");
    Drop(c);
    return false;
  }
  const bool waiting = !c.output.empty();
  if (waiting != c.writing) {
    c.writing = waiting;
    epoll_event event{};
    event.events = EPOLLIN | (waiting ? EPOLLOUT : 0u);
    event.data.u64 = c.id;
    epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &event);
  }
  if (waiting) return true;
  if (c.stage == Stage::kClosing && !c.shut) {
    c.shut = true;
    shutdown(c.fd.get(), SHUT_WR);
  }
  if (c.start_when_sent) StartCall(c);
  return !c.dead;
}

std::string Server::Message(const Connection& c, std::string_view text) const {
  // An rlogin client takes a first byte of 1 for an error, the text after it for the reason.
  if (c.protocol == Protocol::kRlogin && !c.acknowledged) {
    return "\x01" + std::string(text) + "\r\n";
  }
  return "\r\n" + std::string(text) + "\r\n";
}

void Server::Refuse(Connection& c, std::string_view text, std::string_view why) {
  const bool pending_before = IsPending(c.stage);
  Log(c,
      (pending_before || c.stage == Stage::kClosing ? "refused: " : "closed: ") + std::string(why));
  c.start_when_sent = false;
  c.output += Message(c, text);
  SetStage(c, Stage::kClosing);
  // Refusals come in floods: past a point the message is sent and the connection closed
  // at once, without waiting for the client to read it.
  if (closing_ > std::max(options_.max_pending, 64)) {
    send(c.fd.get(), c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    Drop(c);
    return;
  }
  SetTimer(c, Now() + kLingerWait);
  Send(c);
}

void Server::Drop(Connection& c) {
  if (c.dead) return;
  c.dead = true;
  if (IsPending(c.stage)) --pending_;
  if (c.stage == Stage::kClosing) --closing_;
  if (c.counted) {
    const auto found = per_address_.find(c.address);
    if (found != per_address_.end() && --found->second <= 0) per_address_.erase(found);
    c.counted = false;
  }
  SetTimer(c, 0);
  c.fd.reset();
  c.door_log.reset();
  dead_.push_back(c.id);
}

void Server::Sweep() {
  for (const std::uint64_t id : dead_) connections_.erase(id);
  dead_.clear();
}

void Server::ReadDoorLog(Connection& c, bool to_the_end) {
  // At the door's end, what it left in the pipe; a program it started may still hold the pipe
  // open, so the reading stops once the pipe is empty.
  for (int reads = 0; c.door_log && reads < (to_the_end ? 64 : 1); ++reads) {
    char buffer[kReadChunk];
    const ssize_t n = read(c.door_log.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      c.door_log.reset();
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char ch = buffer[i];
      if (ch == '\n' || c.door_log_line.size() >= kMaxDoorLogLine) {
        Log(c, "door: " + DoorLogText(c.door_log_line));
        c.door_log_line.clear();
        if (ch == '\n') continue;
      }
      c.door_log_line += ch;
    }
  }
  if (to_the_end && !c.door_log_line.empty()) {
    Log(c, "door: " + DoorLogText(c.door_log_line));
    c.door_log_line.clear();
  }
}

void Server::DoorEnded(Connection& c, int status) {
  ReadDoorLog(c, true);
  if (WIFEXITED(status)) {
    Log(c, "door ended, exit status " + std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    Log(c, "door ended by signal " + std::to_string(WTERMSIG(status)));
  }
  RemoveDropFile(options_.drop_dir, c.node);
  nodes_[static_cast<std::size_t>(c.node)] = 0;
  // Whatever the door started still has its group: none of it may outlive the call.
  kill(-c.pid, SIGKILL);
  Drop(c);
}

void Server::Stop() {
  if (stopping_) return;
  stopping_ = true;
  LogServer("stopping: " + std::to_string(doors_.size()) + " calls to end");
  listeners_.clear();
  for (auto& [id, c] : connections_) {
    if (c.dead || c.stage == Stage::kPlaying) continue;
    if (IsPending(c.stage)) {
      c.output = Message(c, kStoppingText);
      send(c.fd.get(), c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      Log(c, "closed: the server is stopping");
    }
    Drop(c);
  }
  for (const auto& [pid, id] : doors_) kill(pid, SIGTERM);
  stop_deadline_ = Now() + kStopWait;
}

void Server::KillDoors() {
  if (doors_.empty()) return;
  LogServer(std::to_string(doors_.size()) + " doors did not end in " +
            std::to_string(kStopWait / kSecond) + " s: killing them");
  for (const auto& [pid, id] : doors_) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  kill_deadline_ = Now() + kKillWait;
}

// Standard input, output and error kept open, on /dev/null when they were closed, so no
// socket or file of the server's ever becomes one of them.
void KeepStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

// Whether the server may become `name`, and it has if it was root; empty on success.
std::string BecomeUser(const std::string& name) {
  errno = 0;
  const passwd* pw = getpwnam(name.c_str());
  if (pw == nullptr) return "--user " + name + ": no such user";
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  if (uid == 0) return "--user " + name + " is root: name the user the doors are to run as";
  const std::string home = pw->pw_dir != nullptr ? pw->pw_dir : "/";
  if (geteuid() != 0) {
    if (geteuid() == uid) return "";
    return "--user " + name + " needs the server to be started as root";
  }
  if (initgroups(name.c_str(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    return Errno("cannot become user " + name);
  }
  // Taken once and for all: there must be no way back.
  if (setuid(0) == 0 || geteuid() == 0) return "could not give up root";
  setenv("HOME", home.c_str(), 1);
  setenv("USER", name.c_str(), 1);
  setenv("LOGNAME", name.c_str(), 1);
  return "";
}

// As many descriptors as the system lets this user have: each connection holds one, each
// call two. Said when even that is too few for the limits given.
void RaiseDescriptorLimit(const ServerOptions& options) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  // Handshakes, as many refused ones closing, two for each call, and the server's own.
  const rlim_t needed = 2 * static_cast<rlim_t>(std::max(options.max_pending, 64)) +
                        2 * static_cast<rlim_t>(options.nodes) + 64;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    LogServer("warning: " + std::to_string(limit.rlim_cur) +
              " descriptors are too few for --max-pending " + std::to_string(options.max_pending) +
              " and --nodes " + std::to_string(options.nodes) + "; raise the limit (ulimit -n)");
  }
}

int CannotStart(std::string_view why) {
  LogServer("cannot start: " + std::string(why));
  return 1;
}

}  // namespace

int RunServer(const std::vector<std::string>& args) {
  std::string error;
  const std::optional<ServerOptions> options = ParseServerOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "dankmire-server: %s\n%.*s", error.c_str(),
                 static_cast<int>(kServerUsage.size()), kServerUsage.data());
    return 2;
  }
  if (options->mode == ServerOptions::Mode::kHelp) {
    std::printf("%.*s%.*s", static_cast<int>(kServerUsage.size()), kServerUsage.data(),
                static_cast<int>(kServerHelp.size()), kServerHelp.data());
    return 0;
  }
  if (options->mode == ServerOptions::Mode::kVersion) {
    std::printf("dankmire-server %s\n", DANKMIRE_VERSION);
    return 0;
  }
  KeepStandardDescriptors();
  // Found before the change of directory, so a relative --door is taken from where the sysop
  // typed it.
  const std::optional<std::string> door = FindDoor(options->door, error);
  if (!door) return CannotStart(error);
  if (!options->game_dir.empty() && chdir(options->game_dir.c_str()) != 0) {
    return CannotStart(Errno("--dir " + options->game_dir));
  }
  const std::string node_file = NodeRecordFile(error);
  if (node_file.empty()) return CannotStart(error);
  if (geteuid() == 0 && options->user.empty()) {
    return CannotStart(
        "started as root: give --user NAME, the user the doors are to run as (the server binds "
        "its ports first, then becomes that user)");
  }
  Server server(*options, *door, node_file);
  if (!server.Listen(error)) return CannotStart(error);
  if (!options->user.empty()) {
    if (error = BecomeUser(options->user); !error.empty()) return CannotStart(error);
  }
  if (access(door->c_str(), X_OK) != 0) {
    return CannotStart("the door " + *door + " cannot be run by this user");
  }
  RaiseDescriptorLimit(*options);
  if (!server.Prepare(error)) return CannotStart(error);
  return server.Serve();
}

}  // namespace dankmire::server
