// What the server knows of one connection, from its accept to its door's end: the stage of its
// handshake, its bounded buffers, what the caller gave, and the door that became its call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"
#include "server/deadlines.h"
#include "server/door_log.h"
#include "server/listeners.h"
#include "server/name_prompt.h"
#include "server/server_log.h"
#include "server/telnet_negotiation.h"

namespace dankmire::server {

// The speed DOOR32.SYS gives a call that names none, as BBSes give their telnet callers.
inline constexpr long kDefaultBaud = 38400;

enum class Stage { kProxyHeader, kRlogin, kTelnet, kName, kClosing, kPlaying };

// Still in its handshake: counts against --max-pending.
constexpr bool IsPending(Stage stage) {
  return stage != Stage::kClosing && stage != Stage::kPlaying;
}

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
  DoorLog door_log;  // the door's standard error

  // Who the connection's log lines are about.
  LogSubject subject() const { return LogSubject{address, node, name}; }
};

}  // namespace dankmire::server
