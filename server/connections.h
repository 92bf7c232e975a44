// Each connection's stages and limits, from its accept to its door: --max-pending and
// --per-address, a PROXY header from a balancer, rlogin's handshake or telnet's options and an
// optional name, each under its deadline and with bounded buffers; the refusals with their
// messages; and the start of the door that takes the socket over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/unique_fd.h"
#include "server/connection.h"
#include "server/deadlines.h"
#include "server/door_children.h"
#include "server/handshake.h"
#include "server/listeners.h"
#include "server/net_address.h"
#include "server/options.h"
#include "server/poller.h"

namespace dankmire::server {

class Connections {
 public:
  Connections(const ServerOptions& options, Poller& poller, DoorChildren& doors)
      : options_(options), poller_(poller), doors_(doors) {}

  // A connection just accepted.
  void Add(UniqueFd fd, Protocol protocol, const IpAddress& peer);
  // Its socket's readiness, and its door's standard error.
  void OnSocket(std::uint64_t id, std::uint32_t events);
  void OnDoorLog(std::uint64_t id);
  // Its door has ended with this wait status: the node is freed and the connection closed.
  void DoorEnded(std::uint64_t id, int status);

  // The deadlines due by `now` acted on; when the next one is (0: none).
  void RunTimers(Millis now);
  Millis NextTimer() const { return deadlines_.Next(); }

  // The stop: each connection still in its handshake told and closed; the calls go on.
  void CloseForStop();
  // The connections closed since the last sweep forgotten.
  void Sweep();

 private:
  Connection* Find(std::uint64_t id);
  void Log(const Connection& c, std::string_view what) const;
  void Admit(Connection& c);
  void SetStage(Connection& c, Stage stage);
  void SetTimer(Connection& c, Millis when) { deadlines_.Set(c.id, c.timer, when); }

  // The handshake's stages, as the caller's bytes and the deadlines come.
  void Receive(Connection& c);
  void Process(Connection& c);
  void Act(Connection& c, const Step& step);
  void Negotiated(Connection& c);

  // The door's start, once the server's last bytes have gone.
  void StartWhenSent(Connection& c);
  void StartCall(Connection& c);
  void Playing(Connection& c, StartedDoor door, std::string_view charset);

  // The socket's output, and its end.
  bool Send(Connection& c);
  void WaitForRoom(Connection& c, bool waiting);
  void Refuse(Connection& c, std::string_view text, std::string_view why);
  void Drop(Connection& c);

  const ServerOptions& options_;
  Poller& poller_;
  DoorChildren& doors_;
  std::unordered_map<std::uint64_t, Connection> connections_;
  std::vector<std::uint64_t> dead_;
  Deadlines deadlines_;
  std::unordered_map<std::string, int> per_address_;
  std::uint64_t next_id_ = 1;
  int pending_ = 0;
  int closing_ = 0;
};

}  // namespace dankmire::server
