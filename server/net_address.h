// Internet addresses as the server's options and logs write them: 127.0.0.1:2323 and
// [::1]:2323 to listen on, 10.0.0.0/8 and ::1 for the balancers that may send a PROXY header.
// Pure value types and text conversions; the sockets are the server's.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dankmire::server {

struct IpAddress {
  int family = AF_UNSPEC;                // AF_INET or AF_INET6
  std::array<std::uint8_t, 16> bytes{};  // the first 4 for AF_INET
  bool operator==(const IpAddress&) const = default;
};

// An IPv4 or IPv6 address in its usual text; an IPv4 address mapped into IPv6 (::ffff:1.2.3.4)
// is taken as the IPv4 address, so one caller counts as one address however it came.
std::optional<IpAddress> ParseIp(std::string_view text);
std::string IpText(const IpAddress& ip);
// The same rule for an address the system gives (accept, getsockname).
IpAddress IpOf(const sockaddr_storage& address);
std::uint16_t PortOf(const sockaddr_storage& address);

struct Endpoint {
  IpAddress ip;
  std::uint16_t port = 0;
};

// ADDRESS:PORT, an IPv6 address in brackets: 0.0.0.0:2323, [::]:2323, [::1]:0.
std::optional<Endpoint> ParseEndpoint(std::string_view text);
std::string EndpointText(const Endpoint& endpoint);
sockaddr_storage SocketAddress(const Endpoint& endpoint, socklen_t& length);

// An address or a network: 10.0.0.5, 10.0.0.0/8, fd00::/8.
struct AddressRange {
  IpAddress base;
  int prefix = 0;  // bits that must match
};

// A comma-separated list of ranges; nullopt when any of them is not one.
std::optional<std::vector<AddressRange>> ParseRanges(std::string_view list);
bool InRanges(const std::vector<AddressRange>& ranges, const IpAddress& ip);

}  // namespace dankmire::server
