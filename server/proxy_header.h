// The PROXY protocol header (versions 1 and 2) a load balancer puts before a connection's own
// bytes, naming the caller it came from. Read strictly: one malformed byte refuses it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/net_address.h"

namespace dankmire::server {

// Version 1 is one line of at most 107 bytes, CR LF included.
inline constexpr std::size_t kMaxProxyV1 = 107;
// Version 2 is 16 bytes and its addresses; the extensions after them (TLVs) that balancers add
// come nowhere near this, and a header that claims more is refused rather than waited for.
inline constexpr std::size_t kMaxProxyV2Body = 2048;
inline constexpr std::size_t kMaxProxyHeader = 16 + kMaxProxyV2Body;

struct ProxyParse {
  enum Result { kNeedMore, kBad, kDone };
  Result result = kNeedMore;
  std::size_t consumed = 0;  // kDone: the header's bytes
  // kDone: the caller's address; none when the header names none (a balancer's own check,
  // or a kind of connection other than TCP), and the connection's own address stands.
  std::optional<IpAddress> source;
  std::string why;  // kBad
};

// Reads a header from the start of what a connection has sent so far; given the whole of it
// each time.
ProxyParse ParseProxyHeader(std::string_view bytes);

// Whether the first bytes of a connection are, or may turn out to be, a PROXY header.
enum class HeaderLook { kNo, kMaybe, kYes };
HeaderLook LookForProxyHeader(std::string_view bytes);

}  // namespace dankmire::server
