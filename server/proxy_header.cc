#include "server/proxy_header.h"

#include <cstdint>
#include <cstring>

namespace dankmire::server {
namespace {

constexpr std::string_view kV1Start = "PROXY ";
constexpr std::string_view kV2Signature("\r\n\r\n\0\r\nQUIT\n", 12);

// The version and command byte, the family and transport byte, and what they mean.
constexpr std::uint8_t kV2Local = 0x20;
constexpr std::uint8_t kV2Proxy = 0x21;
constexpr std::uint8_t kTcp4 = 0x11;
constexpr std::uint8_t kTcp6 = 0x21;
constexpr std::uint8_t kHighestFamily = 0x3;     // AF_UNIX
constexpr std::uint8_t kHighestTransport = 0x2;  // DGRAM

ProxyParse Bad(std::string why) {
  ProxyParse parse;
  parse.result = ProxyParse::kBad;
  parse.why = "PROXY header: " + std::move(why);
  return parse;
}

ProxyParse Done(std::size_t consumed, std::optional<IpAddress> source) {
  ProxyParse parse;
  parse.result = ProxyParse::kDone;
  parse.consumed = consumed;
  parse.source = source;
  return parse;
}

bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text.front() == '0')) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

// "PROXY TCP4 SRC DST SPORT DPORT\r\n", single blanks, or "PROXY UNKNOWN" and anything.
ProxyParse ParseV1(std::string_view bytes) {
  // The line ends at its first CR, which must be followed by LF; a lone LF ends nothing.
  const std::size_t end = bytes.find('\r');
  const std::size_t lf = bytes.find('\n');
  if (lf != std::string_view::npos && lf != end + 1) return Bad("version 1 line end");
  if (end == std::string_view::npos || end + 1 == bytes.size()) {
    if (bytes.size() >= kMaxProxyV1) return Bad("version 1 line too long");
    return ProxyParse{};  // the line end is still to come, or half of it
  }
  if (bytes[end + 1] != '\n') return Bad("version 1 line end");
  if (end + 2 > kMaxProxyV1) return Bad("version 1 line too long");
  std::string_view line = bytes.substr(kV1Start.size(), end - kV1Start.size());
  if (line == "UNKNOWN" || line.starts_with("UNKNOWN ")) return Done(end + 2, std::nullopt);
  std::string_view parts[5];
  for (int i = 0; i < 5; ++i) {
    const std::size_t blank = line.find(' ');
    if ((i < 4) != (blank != std::string_view::npos)) return Bad("version 1 fields");
    parts[i] = line.substr(0, blank);
    line.remove_prefix(i < 4 ? blank + 1 : line.size());
  }
  const int family = parts[0] == "TCP4" ? AF_INET : parts[0] == "TCP6" ? AF_INET6 : AF_UNSPEC;
  if (family == AF_UNSPEC) return Bad("version 1 protocol");
  const std::optional<IpAddress> source = ParseIp(parts[1]);
  const std::optional<IpAddress> destination = ParseIp(parts[2]);
  // The text must be of the family named: an IPv4 address under TCP6 is no header a balancer
  // writes (a mapped one is taken as IPv4, as the system gives it).
  const auto of_family = [family](std::string_view text, const std::optional<IpAddress>& ip) {
    if (!ip) return false;
    const bool v6_text = text.find(':') != std::string_view::npos;
    return (family == AF_INET6) == v6_text;
  };
  if (!of_family(parts[1], source) || !of_family(parts[2], destination)) {
    return Bad("version 1 addresses");
  }
  if (!IsPort(parts[3]) || !IsPort(parts[4])) return Bad("version 1 ports");
  return Done(end + 2, source);
}

ProxyParse ParseV2(std::string_view bytes) {
  if (bytes.size() < 16) return ProxyParse{};
  const auto byte = [&bytes](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  const std::uint8_t command = byte(12);
  const std::uint8_t family = byte(13);
  const std::size_t length = static_cast<std::size_t>(byte(14)) << 8 | byte(15);
  if (command != kV2Local && command != kV2Proxy) return Bad("version 2 version or command");
  if ((family >> 4) > kHighestFamily || (family & 0xf) > kHighestTransport) {
    return Bad("version 2 address family");
  }
  if (length > kMaxProxyV2Body) return Bad("version 2 header too long");
  if (bytes.size() < 16 + length) return ProxyParse{};
  if (command == kV2Local) return Done(16 + length, std::nullopt);
  IpAddress source;
  if (family == kTcp4) {
    if (length < 12) return Bad("version 2 addresses cut short");
    source.family = AF_INET;
    std::memcpy(source.bytes.data(), bytes.data() + 16, 4);
  } else if (family == kTcp6) {
    if (length < 36) return Bad("version 2 addresses cut short");
    source.family = AF_INET6;
    std::memcpy(source.bytes.data(), bytes.data() + 16, 16);
    // Taken through its text, so a mapped IPv4 address counts as that address.
    if (const std::optional<IpAddress> plain = ParseIp(IpText(source))) source = *plain;
  } else {
    return Done(16 + length, std::nullopt);
  }
  return Done(16 + length, source);
}

// Whether `bytes` so far agree with the start of `signature`.
HeaderLook Against(std::string_view bytes, std::string_view signature) {
  const std::size_t n = std::min(bytes.size(), signature.size());
  if (bytes.substr(0, n) != signature.substr(0, n)) return HeaderLook::kNo;
  return n == signature.size() ? HeaderLook::kYes : HeaderLook::kMaybe;
}

}  // namespace

ProxyParse ParseProxyHeader(std::string_view bytes) {
  if (Against(bytes, kV1Start) == HeaderLook::kYes) return ParseV1(bytes);
  if (Against(bytes, kV2Signature) == HeaderLook::kYes) return ParseV2(bytes);
  if (LookForProxyHeader(bytes) == HeaderLook::kMaybe) return ProxyParse{};
  return Bad("missing");
}

HeaderLook LookForProxyHeader(std::string_view bytes) {
  const HeaderLook v1 = Against(bytes, kV1Start);
  const HeaderLook v2 = Against(bytes, kV2Signature);
  if (v1 == HeaderLook::kYes || v2 == HeaderLook::kYes) return HeaderLook::kYes;
  if (v1 == HeaderLook::kMaybe || v2 == HeaderLook::kMaybe) return HeaderLook::kMaybe;
  return HeaderLook::kNo;
}

}  // namespace dankmire::server
