/*
 * Opens a non-blocking listening socket for each telnet and rlogin endpoint in the options and
 * hands the connections that arrive to a callback, with the listener's protocol and the peer's
 * address. Listen fills the list, Watch registers each socket with its index as the tag, and
 * Accept takes that index back, so the list must keep its order while the poller watches it.
 * OpenSpare holds one descriptor in reserve, which Shed gives up when accept4 finds none free.
 */
#include "server/listeners.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "server/server_log.h"
#include "server/system_failure.h"

namespace dankmire::server {
namespace {

// Accepted in one go before the other sockets get their turn.
constexpr int kAcceptsPerWake = 64;

}  // namespace

std::string_view ProtocolName(Protocol protocol) {
  return protocol == Protocol::kTelnet ? "telnet" : "rlogin";
}

Status Listeners::Listen(const ServerOptions& options) {
  for (const auto& [endpoints, protocol] : {std::pair{&options.telnet, Protocol::kTelnet},
                                            std::pair{&options.rlogin, Protocol::kRlogin}}) {
    for (const Endpoint& endpoint : *endpoints) {
      if (Status listening = ListenOn(endpoint, protocol); !listening.ok()) return listening;
    }
  }
  return Status::Done();
}

Status Listeners::ListenOn(const Endpoint& endpoint, Protocol protocol) {
  const std::string shown = "cannot listen on " + EndpointText(endpoint);
  UniqueFd fd(socket(endpoint.ip.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const int on = 1;
  if (!fd || setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return SystemFailure(shown);
  }
  // [::] takes IPv6 alone, so 0.0.0.0 with the same port can be given beside it.
  if (endpoint.ip.family == AF_INET6) {
    setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  socklen_t length = 0;
  const sockaddr_storage address = SocketAddress(endpoint, length);
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      listen(fd.get(), SOMAXCONN) != 0) {
    return SystemFailure(shown);
  }
  sockaddr_storage bound{};
  length = sizeof bound;
  // An endpoint with port 0 gets its port from the system at bind, so the port is read back for
  // the log: [::1]:0 is shown with the number it got.
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
  LogServer("listening for " + std::string(ProtocolName(protocol)) + " on " +
            EndpointText(Endpoint{endpoint.ip, PortOf(bound)}));
  listeners_.push_back(Listener{std::move(fd), protocol});
  return Status::Done();
}

void Listeners::OpenSpare() { spare_.reset(open("/dev/null", O_RDONLY | O_CLOEXEC)); }

bool Listeners::Watch(Poller& poller) const {
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    if (!poller.Add(listeners_[i].fd.get(), Tag{Source::kListener, i}, EPOLLIN)) return false;
  }
  return true;
}

void Listeners::Accept(std::size_t index, const Accepted& accepted) {
  // Close empties the list, so an index from an event of before then finds nothing here.
  if (index >= listeners_.size() || !listeners_[index].fd) return;
  const Listener& listener = listeners_[index];
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    UniqueFd fd(accept4(listener.fd.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                        SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd) {
      accepted(std::move(fd), listener.protocol, IpOf(peer));
      continue;
    }
    // An interrupted call or a caller who left the queue uses up one of the 64 turns and the loop
    // goes on. EAGAIN below means the queue is empty and ends it without a log line.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EMFILE || errno == ENFILE) {
      Shed(listener);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      LogServer(SystemFailure("cannot accept a connection").reason());
    }
    return;
  }
}

void Listeners::Shed(const Listener& listener) {
  // Out of descriptors: the waiting connection would keep the listener readable and the loop
  // awake. The spare one makes room to take it and close it at once.
  spare_.reset();
  UniqueFd turned_away(accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  // Closed before the spare is opened again, since both need the one descriptor just freed.
  turned_away.reset();
  OpenSpare();
  LogServer("out of descriptors: a connection was closed unanswered");
}

}  // namespace dankmire::server
