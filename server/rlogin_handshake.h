// The rlogin handshake a client opens with (RFC 1282): a zero byte, then the client's user
// name, the server's user name and "terminal/speed", each ended by a zero byte. BBSes that
// send their callers to a door server put the caller's handle in the client user name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dankmire::server {

// A field longer than this is no real one; the whole handshake is refused.
inline constexpr std::size_t kMaxRloginField = 256;

struct RloginHandshake {
  std::string client_user;
  std::string server_user;
  std::string terminal;  // "ansi-bbs" of "ansi-bbs/38400"
  std::string speed;     // "38400"; empty when none was given
};

struct RloginParse {
  enum Result { kNeedMore, kBad, kDone };
  Result result = kNeedMore;
  std::size_t consumed = 0;  // kDone: the handshake's bytes; what follows is the caller's
  RloginHandshake handshake;
  std::string why;  // kBad
};

// Reads the handshake from the bytes a connection has sent so far; nothing is kept between
// calls, so it is given the whole of them each time.
RloginParse ParseRlogin(std::string_view bytes);

// The name the caller plays under: the client user name, else the server user name.
std::string_view RloginCallerName(const RloginHandshake& handshake);

}  // namespace dankmire::server
