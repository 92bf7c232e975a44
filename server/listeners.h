// The sockets the server listens on, each for one protocol, and taking the connections that
// come to them, also when the server has run out of descriptors.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"
#include "server/net_address.h"
#include "server/options.h"
#include "server/poller.h"

namespace dankmire::server {

enum class Protocol { kTelnet, kRlogin };

// "telnet" or "rlogin", as the log names them.
std::string_view ProtocolName(Protocol protocol);

class Listeners {
 public:
  using Accepted = std::function<void(UniqueFd fd, Protocol protocol, const IpAddress& peer)>;

  // Every --telnet and --rlogin endpoint bound and listening, each logged with the port it got;
  // the first that cannot be is the failure.
  Status Listen(const ServerOptions& options);
  // The spare descriptor kept for running out of them (see Accept).
  void OpenSpare();
  // Each listener on the loop, tagged with its place.
  bool Watch(Poller& poller) const;
  // The connections waiting at listener `index`, a bounded number of them, each given to
  // `accepted`. Out of descriptors, one is taken with the spare and closed unanswered.
  void Accept(std::size_t index, const Accepted& accepted);
  // No more connections: every listener closed.
  void Close() { listeners_.clear(); }

 private:
  struct Listener {
    UniqueFd fd;
    Protocol protocol;
  };

  Status ListenOn(const Endpoint& endpoint, Protocol protocol);
  void Shed(const Listener& listener);

  std::vector<Listener> listeners_;
  UniqueFd spare_;  // given back when descriptors run out, to turn a caller away
};

}  // namespace dankmire::server
