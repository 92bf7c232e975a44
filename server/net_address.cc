/*
 * Converts between text, the system's socket addresses and the value types for addresses,
 * endpoints and ranges. ParseIp and IpOf both pass IPv6 results through Unmapped, so a mapped IPv4
 * address has the same form from an option as from a socket, and InRanges can compare family and
 * bytes directly. ParseEndpoint and ParseRanges build on ParseIp and Decimal, and one bad piece
 * makes the whole text nullopt.
 */
#include "server/net_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace dankmire::server {
namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number up to `most`, without a sign, blanks or a leading zero.
std::optional<unsigned> Decimal(std::string_view text, unsigned most) {
  // Five digits at most keep the sum below 100000, so it cannot overflow before it is compared
  // with `most`. As a port, "65536" gets past this line and fails there; "080" fails here.
  if (!AllDigits(text) || text.size() > 5 || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (const char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > most) return std::nullopt;
  return value;
}

IpAddress Unmapped(IpAddress ip) {
  if (ip.family != AF_INET6 ||
      !std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), ip.bytes.begin())) {
    return ip;
  }
  IpAddress v4;
  v4.family = AF_INET;
  // The IPv4 address is the last 4 of the 16 bytes. The other bytes of `v4` stay zero, which the
  // defaulted == of IpAddress relies on, as it compares all 16.
  std::copy(ip.bytes.begin() + 12, ip.bytes.end(), v4.bytes.begin());
  return v4;
}

}  // namespace

std::optional<IpAddress> ParseIp(std::string_view text) {
  // inet_pton needs a terminated string, and no text of an address is longer than this.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string terminated(text);
  IpAddress ip;
  if (inet_pton(AF_INET, terminated.c_str(), ip.bytes.data()) == 1) {
    ip.family = AF_INET;
    return ip;
  }
  if (inet_pton(AF_INET6, terminated.c_str(), ip.bytes.data()) == 1) {
    ip.family = AF_INET6;
    return Unmapped(ip);
  }
  return std::nullopt;
}

std::string IpText(const IpAddress& ip) {
  // Stays "?" for an address without a family, which IpOf gives for a socket that is neither IPv4
  // nor IPv6.
  char text[INET6_ADDRSTRLEN] = "?";
  if (ip.family == AF_INET || ip.family == AF_INET6) {
    inet_ntop(ip.family, ip.bytes.data(), text, sizeof text);
  }
  return text;
}

IpAddress IpOf(const sockaddr_storage& address) {
  IpAddress ip;
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    ip.family = AF_INET;
    std::memcpy(ip.bytes.data(), &in.sin_addr, 4);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    ip.family = AF_INET6;
    std::memcpy(ip.bytes.data(), &in6.sin6_addr, 16);
    ip = Unmapped(ip);
  }
  return ip;
}

std::uint16_t PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return 0;
}

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    // "[::1]:2323" has its "]:" at 4, giving the host "::1" and the port "2323". "[::1]" without a
    // port has none and fails.
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.find(':');
    // An IPv6 address without brackets cannot be told from its port.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
      return std::nullopt;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  const std::optional<IpAddress> ip = ParseIp(host);
  const std::optional<unsigned> number = Decimal(port, 65535);
  if (!ip || !number) return std::nullopt;
  // Brackets belong to IPv6 addresses only, and every IPv6 address needs them.
  if ((host.find(':') != std::string_view::npos) != text.starts_with('[')) return std::nullopt;
  return Endpoint{*ip, static_cast<std::uint16_t>(*number)};
}

std::string EndpointText(const Endpoint& endpoint) {
  const std::string host = IpText(endpoint.ip);
  const std::string port = std::to_string(endpoint.port);
  return endpoint.ip.family == AF_INET6 ? "[" + host + "]:" + port : host + ":" + port;
}

sockaddr_storage SocketAddress(const Endpoint& endpoint, socklen_t& length) {
  // Zeroed first, so the fields not set below, such as the IPv6 flow and scope, are 0. `length`
  // becomes the size of the family's own structure, not of the whole storage.
  sockaddr_storage address{};
  if (endpoint.ip.family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(address);
    in.sin_family = AF_INET;
    in.sin_port = htons(endpoint.port);
    std::memcpy(&in.sin_addr, endpoint.ip.bytes.data(), 4);
    length = sizeof in;
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(endpoint.port);
    std::memcpy(&in6.sin6_addr, endpoint.ip.bytes.data(), 16);
    length = sizeof in6;
  }
  return address;
}

std::optional<std::vector<AddressRange>> ParseRanges(std::string_view list) {
  std::vector<AddressRange> ranges;
  while (true) {
    const std::size_t comma = list.find(',');
    // Without a comma, `comma` is npos and the item is all that is left. An empty list or a comma
    // at the end leaves an empty item, which ParseIp refuses.
    const std::string_view item = list.substr(0, comma);
    const std::size_t slash = item.find('/');
    const std::optional<IpAddress> ip = ParseIp(item.substr(0, slash));
    if (!ip) return std::nullopt;
    const int bits = ip->family == AF_INET ? 32 : 128;
    // An address without a slash is a range of one: all its bits must match.
    int prefix = bits;
    if (slash != std::string_view::npos) {
      const std::optional<unsigned> n =
          Decimal(item.substr(slash + 1), static_cast<unsigned>(bits));
      if (!n) return std::nullopt;
      prefix = static_cast<int>(*n);
    }
    ranges.push_back(AddressRange{*ip, prefix});
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return ranges;
}

bool InRanges(const std::vector<AddressRange>& ranges, const IpAddress& ip) {
  return std::any_of(ranges.begin(), ranges.end(), [&ip](const AddressRange& r) {
    if (r.base.family != ip.family) return false;
    const int whole = r.prefix / 8;
    if (!std::equal(ip.bytes.begin(), ip.bytes.begin() + whole, r.base.bytes.begin())) {
      return false;
    }
    const int rest = r.prefix % 8;
    // Leaving here also keeps the index below inside the array: a prefix of 128 makes `whole` 16.
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (ip.bytes[whole] & mask) == (r.base.bytes[whole] & mask);
  });
}

}  // namespace dankmire::server
