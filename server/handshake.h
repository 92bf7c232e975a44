// A connection's handshake read stage by stage: what the caller's bytes, or its deadline
// passing, lead to. The readers take the connection's input and note what the caller gave
// (the terminal, the speed, a balancer's address) and what the client is to be sent; what
// becomes of the connection they say as a Step, which Connections carries out.
#pragma once

#include <string>

#include "server/connection.h"
#include "server/deadlines.h"
#include "server/options.h"

namespace dankmire::server {

// --ask-name: the time a caller has to type a name.
inline constexpr Millis kNameWait = 60 * kSecond;

struct Step {
  enum Kind {
    kWait,        // for more bytes, or the deadline
    kAdmit,       // a balancer's header read: the connection is its caller's from here
    kNegotiated,  // telnet: the options are settled, or the client has had its round trip
    kStart,       // the caller is known by `text`: the door starts once the output has gone
    kRefuse,      // the caller told `text`, then closed
    kClose,       // closed at once
    kLinger,      // a refused connection's moment is over: closed
    kRearm,       // telnet in the middle of a command: looked at again at the deadline
  };
  Kind kind = kWait;
  bool send = false;  // the output goes first
  std::string text;
  std::string log;  // what the log says of it; empty: nothing
};

// The bytes in the connection's input, read for the stage it is in.
Step ReadHandshake(Connection& c, const ServerOptions& options);
// The connection's timer has come at `now`.
Step TimeUp(const Connection& c, Millis now, const ServerOptions& options);

}  // namespace dankmire::server
