/*
 * Runs a state machine per connection: client bytes and due timers lead to Act, which carries out
 * the Step that ReadHandshake or TimeUp returned. Output normally leaves through Send, which also
 * starts the door or shuts a refused connection's sending side once the buffer is empty, so a call
 * that sends may drop the connection or hand its socket on. Drop only marks an entry dead and
 * lists it; Sweep erases it later, so references held further up the call stack stay valid until
 * then.
 */
#include "server/connections.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/charset.h"
#include "platform/telnet_setting.h"
#include "server/handshake.h"

namespace dankmire::server {
namespace {

// A telnet client answers the server's requests within a round trip; one that has not after
// this long (a plain TCP client) gets the door with what it agreed to.
constexpr Millis kNegotiationWait = 2 * kSecond;
// After a refusal the caller's last bytes are read and dropped for a moment: closing with them
// unread would reset the connection, and the message could be lost on the way.
constexpr Millis kLingerWait = 2 * kSecond;

constexpr std::size_t kReadChunk = 4096;
// Output a client has not taken (replies, echo, a message): one that reads nothing is dropped.
constexpr std::size_t kMaxOutput = 16 * 1024;
constexpr std::string_view kGuest = "Guest";

constexpr std::string_view kBusyText = "All nodes are busy. Please call again later.";
constexpr std::string_view kPerAddressText =
    "Too many calls from your address. Please call again later.";
constexpr std::string_view kPendingText =
    "Too many callers are connecting at once. Please call again in a minute.";
constexpr std::string_view kStartFailedText =
    "The game cannot start just now. Please call again later.";
constexpr std::string_view kStoppingText = "The server is stopping. Please call again later.";

// A message to the caller before the server closes the connection.
std::string Message(const Connection& c, std::string_view text) {
  // An rlogin client takes a first byte of 1 for an error, the text after it for the reason.
  std::string message = c.protocol == Protocol::kRlogin && !c.acknowledged ? "\x01" : "\r\n";
  message += text;
  message += "\r\n";
  return message;
}

Tag SocketTag(const Connection& c) { return Tag{Source::kConnection, c.id}; }

}  // namespace

// Gives nullptr for an id already swept and for one that is dead but not yet swept, so a late
// event for a dropped connection is ignored.
Connection* Connections::Find(std::uint64_t id) {
  const auto found = connections_.find(id);
  if (found == connections_.end() || found->second.dead) return nullptr;
  return &found->second;
}

void Connections::Log(const Connection& c, std::string_view what) const {
  LogCall(c.subject(), what);
}

void Connections::Add(UniqueFd fd, Protocol protocol, const IpAddress& peer) {
  // Ids count up from 1 and are not reused as descriptors are; DoorChildren relies on none being
  // 0, its mark for a free node.
  const std::uint64_t id = next_id_++;
  Connection& c = connections_[id];
  c.id = id;
  c.fd = std::move(fd);
  c.protocol = protocol;
  c.address = IpText(peer);
  c.proxied = options_.proxy_protocol && InRanges(options_.proxy_from, peer);
  // It begins as closing, and counted so, because a refusal or a failed poller call can come
  // before any handshake; SetStage and Drop then lower the right counter.
  c.stage = Stage::kClosing;
  ++closing_;
  // The door's echo and screens go out as it writes them, not held for a full packet.
  const int on = 1;
  setsockopt(c.fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (!poller_.Add(c.fd.get(), SocketTag(c), EPOLLIN)) {
    Drop(c);
    return;
  }
  Log(c,
      std::string(ProtocolName(protocol)) + " connection" + (c.proxied ? " from a balancer" : ""));
  // This connection is not in pending_ yet: with a limit of 50 it goes on when 49 are pending and
  // is refused when 50 are.
  if (pending_ >= options_.max_pending) {
    Refuse(c, kPendingText,
           std::to_string(pending_) + " connections are still in their handshake (--max-pending " +
               std::to_string(options_.max_pending) + ")");
    return;
  }
  // Admit waits for the step kAdmit here, so the balancer's own address is not charged for the
  // callers it passes on.
  if (c.proxied) {
    SetStage(c, Stage::kProxyHeader);
    c.deadline = NowMillis() + options_.handshake_seconds * kSecond;
    SetTimer(c, c.deadline);
    return;
  }
  Admit(c);
}

// Charges the connection to its address and opens its handshake. The deadline is counted afresh
// from here, so time spent on a PROXY header is not taken from it. An rlogin client has to speak
// first; a telnet client is sent the server's requests.
void Connections::Admit(Connection& c) {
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
  const Millis now = NowMillis();
  c.deadline = now + options_.handshake_seconds * kSecond;
  if (c.protocol == Protocol::kRlogin) {
    SetStage(c, Stage::kRlogin);
    SetTimer(c, c.deadline);
    return;
  }
  SetStage(c, Stage::kTelnet);
  // The wait for answers cannot outlast the handshake: a handshake_seconds of 1 gives 1000 ms
  // here, not 2000.
  c.settle = std::min(c.deadline, now + kNegotiationWait);
  SetTimer(c, c.settle);
  c.output += TelnetNegotiation::Opening();
  Send(c);
}

// Keeps pending_ and closing_ equal to the live connections in those stages. Taking the old stage
// off before adding the new one leaves both counts unchanged on a move from kTelnet to kName or
// from kClosing to itself.
void Connections::SetStage(Connection& c, Stage stage) {
  if (IsPending(c.stage)) --pending_;
  if (c.stage == Stage::kClosing) --closing_;
  c.stage = stage;
  if (IsPending(stage)) ++pending_;
  if (stage == Stage::kClosing) ++closing_;
}

void Connections::OnSocket(std::uint64_t id, std::uint32_t events) {
  Connection* c = Find(id);
  if (c == nullptr) return;
  if ((events & EPOLLOUT) != 0 && !Send(*c)) return;
  if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) Receive(*c);
}

void Connections::Receive(Connection& c) {
  char buffer[kReadChunk];
  const ssize_t n = recv(c.fd.get(), buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // Zero means the client has closed its sending side. During a handshake that counts as hanging
  // up; after a refusal it is the expected end and goes unlogged.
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

void Connections::Process(Connection& c) { Act(c, ReadHandshake(c, options_)); }

// What the step left in c.output goes out first. If that send fails the connection has already
// been dropped, and the rest of the step no longer applies.
void Connections::Act(Connection& c, const Step& step) {
  if (step.send && !Send(c)) return;
  switch (step.kind) {
    case Step::kWait:
      return;
    case Step::kAdmit:
      if (!step.log.empty()) Log(c, step.log);
      Admit(c);
      // Bytes that came together with the PROXY header are already in c.input, and no new event
      // need announce them, so they are processed at once.
      if (!c.dead && !c.input.empty()) Process(c);
      return;
    case Step::kNegotiated:
      return Negotiated(c);
    case Step::kStart:
      c.name = step.text;
      return StartWhenSent(c);
    case Step::kRefuse:
      return Refuse(c, step.text, step.log);
    case Step::kClose:
      Log(c, step.log);
      return Drop(c);
    case Step::kLinger:
      return Drop(c);
    // The timer may have been set for the earlier settle time; this moves it to the handshake's
    // own end.
    case Step::kRearm:
      return SetTimer(c, c.deadline);
  }
}

// Without a name to ask for, the caller goes in as Guest. Otherwise the name stage gets its own
// deadline, counted from the prompt and not from what the handshake had left.
void Connections::Negotiated(Connection& c) {
  c.terminal = c.telnet.terminal_type();
  if (!options_.ask_name) {
    c.name = std::string(kGuest);
    StartWhenSent(c);
    return;
  }
  SetStage(c, Stage::kName);
  c.deadline = NowMillis() + kNameWait;
  SetTimer(c, c.deadline);
  c.output += NamePrompt::kPrompt;
  Send(c);
}

void Connections::RunTimers(Millis now) {
  while (const std::optional<std::uint64_t> id = deadlines_.TakeDue(now)) {
    Connection* c = Find(*id);
    if (c == nullptr) continue;
    // TakeDue has already taken the entry out, so the slot must say that no timer is set before
    // Act perhaps sets a new one.
    c->timer = 0;
    Act(*c, TimeUp(*c, NowMillis(), options_));
  }
}

void Connections::StartWhenSent(Connection& c) {
  SetTimer(c, c.deadline);
  // The server's last bytes go before the door's first: Send starts it once they are out.
  c.start_when_sent = true;
  // With nothing left to send the door starts within this very call, so on return the connection
  // may be playing, refused or dropped.
  Send(c);
}

// Runs inside Send and can enter it again: a start that fails goes to Refuse, which sends its
// message the same way.
void Connections::StartCall(Connection& c) {
  c.start_when_sent = false;
  const Charset charset = CharsetForTerminal(c.terminal);
  const std::string telnet = c.protocol == Protocol::kRlogin
                                 ? std::string(kTelnetOff)
                                 : FormatTelnetSetting(c.telnet.Agreed());
  Result<StartedDoor> door =
      doors_.Start(DoorCall{c.id, c.fd.get(), c.name, c.baud, telnet, charset});
  if (door.status().missing()) {
    Refuse(c, kBusyText, door.status().reason());
  } else if (!door.ok()) {
    Refuse(c, kStartFailedText, door.status().reason());
  } else {
    Playing(c, std::move(*door), CharsetName(charset));
  }
}

// The door works on a duplicate of the socket. The server's own copy stays open in c.fd through
// the call and is closed by Drop after the door has ended.
void Connections::Playing(Connection& c, StartedDoor door, std::string_view charset) {
  // From here the socket is the door's: the loop no longer reads it.
  poller_.Remove(c.fd.get());
  c.door_log.Open(std::move(door.log));
  poller_.Add(c.door_log.fd(), Tag{Source::kDoorLog, c.id}, EPOLLIN);
  SetStage(c, Stage::kPlaying);
  // The handshake's deadline must not cut off a running call.
  SetTimer(c, 0);
  c.node = door.node;
  c.pid = door.pid;
  std::string what = "door started, pid " + std::to_string(door.pid) + ", " + std::string(charset);
  if (!c.terminal.empty()) what += " for terminal " + DoorLogText(c.terminal);
  Log(c, what);
}

void Connections::OnDoorLog(std::uint64_t id) {
  Connection* c = Find(id);
  if (c == nullptr) return;
  c->door_log.Read(false,
                   [this, c](std::string_view line) { Log(*c, "door: " + std::string(line)); });
}

// The order matters: the door's last messages are read while the pipe is still open, since Drop
// closes it.
void Connections::DoorEnded(std::uint64_t id, int status) {
  Connection* c = Find(id);
  if (c == nullptr) return;
  c->door_log.Read(true,
                   [this, c](std::string_view line) { Log(*c, "door: " + std::string(line)); });
  if (WIFEXITED(status)) {
    Log(*c, "door ended, exit status " + std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    Log(*c, "door ended by signal " + std::to_string(WTERMSIG(status)));
  }
  doors_.Release(c->node, c->pid);
  Drop(*c);
}

// Writes what the socket takes without blocking and leaves the rest for EPOLLOUT. False means the
// connection has been dropped and its socket must not be used.
bool Connections::Send(Connection& c) {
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
  // The limit applies to what remains: of 20000 bytes with 5000 taken, 15000 stay, which is under
  // 16384 and is kept.
  if (c.output.size() > kMaxOutput) {
    Log(c, "closed: it takes none of what it is sent");
    Drop(c);
    return false;
  }
  const bool waiting = !c.output.empty();
  WaitForRoom(c, waiting);
  if (waiting) return true;
  // Only the sending side is shut, so the client sees the end after the message while Receive can
  // still drain its last bytes.
  if (c.stage == Stage::kClosing && !c.shut) {
    c.shut = true;
    shutdown(c.fd.get(), SHUT_WR);
  }
  if (c.start_when_sent) StartCall(c);
  // StartCall may have refused and dropped the call, so dead is looked at again.
  return !c.dead;
}

// Whether the loop wakes when the socket has room again.
void Connections::WaitForRoom(Connection& c, bool waiting) {
  // EPOLLOUT is asked for only while output waits; a socket with room would otherwise wake the
  // loop for nothing.
  if (waiting == c.writing) return;
  c.writing = waiting;
  poller_.Change(c.fd.get(), SocketTag(c), EPOLLIN | (waiting ? EPOLLOUT : 0u));
}

// An admitted caller keeps its place in the per-address count while it lingers, until Drop gives
// it back.
void Connections::Refuse(Connection& c, std::string_view text, std::string_view why) {
  const bool pending_before = IsPending(c.stage);
  Log(c,
      (pending_before || c.stage == Stage::kClosing ? "refused: " : "closed: ") + std::string(why));
  c.start_when_sent = false;
  c.output += Message(c, text);
  SetStage(c, Stage::kClosing);
  // Refusals come in floods: past a point the message is sent and the connection closed
  // at once, without waiting for the client to read it.
  if (closing_ > MostLingering(options_)) {
    send(c.fd.get(), c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    Drop(c);
    return;
  }
  SetTimer(c, NowMillis() + kLingerWait);
  Send(c);
}

// The early return keeps a second call from lowering the counters twice.
void Connections::Drop(Connection& c) {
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
  c.door_log.Close();
  dead_.push_back(c.id);
}

void Connections::CloseForStop() {
  for (auto& [id, c] : connections_) {
    if (c.dead || c.stage == Stage::kPlaying) continue;
    if (IsPending(c.stage)) {
      c.output = Message(c, kStoppingText);
      // One attempt without blocking, so a slow client cannot hold up the stop.
      send(c.fd.get(), c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      Log(c, "closed: the server is stopping");
    }
    Drop(c);
  }
}

// Call it only while no Connection pointer or reference is in use, since erasing invalidates them.
void Connections::Sweep() {
  for (const std::uint64_t id : dead_) connections_.erase(id);
  dead_.clear();
}

}  // namespace dankmire::server
