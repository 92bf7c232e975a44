// Addresses as the options and the log write them, and the balancers' ranges.
#include "server/net_address.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

namespace dankmire::server {
namespace {

// Checks that addresses keep their value from text to the socket's form and back, and that ranges
// match by family and prefix. An accepted endpoint is shown as text again, then turned into a
// sockaddr whose IP and port must equal the parsed ones. Range lists are parsed whole and then
// asked about single addresses.
TEST(NetAddress, EndpointsAreAddressColonPortWithIpv6InBrackets) {
  struct Case {
    const char* text;
    const char* shown;  // nullptr: refused
  } cases[] = {
      {"127.0.0.1:2323", "127.0.0.1:2323"},
      {"0.0.0.0:0", "0.0.0.0:0"},
      {"[::]:23", "[::]:23"},
      {"[::1]:65535", "[::1]:65535"},
      {"[2001:db8::5]:513", "[2001:db8::5]:513"},
      // A mapped IPv4 address is that address.
      {"[::ffff:10.1.2.3]:23", "10.1.2.3:23"},
      {"127.0.0.1", nullptr},
      {"127.0.0.1:", nullptr},
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:023", nullptr},
      {"127.0.0.1:-1", nullptr},
      {"::1:23", nullptr},
      {"[127.0.0.1]:23", nullptr},
      {"[::1]23", nullptr},
      {"localhost:23", nullptr},
      {"256.0.0.1:23", nullptr},
      {":23", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<Endpoint> endpoint = ParseEndpoint(c.text);
    if (c.shown == nullptr) {
      EXPECT_FALSE(endpoint) << c.text;
      // A refused endpoint holds no value, so the checks below must not reach it.
      continue;
    }
    ASSERT_TRUE(endpoint) << c.text;
    EXPECT_EQ(EndpointText(*endpoint), c.shown);
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress(*endpoint, length);
    EXPECT_EQ(IpOf(address), endpoint->ip) << c.text;
    EXPECT_EQ(PortOf(address), endpoint->port) << c.text;
  }
}

TEST(NetAddress, RangesMatchTheirNetworksOnly) {
  const auto ranges = ParseRanges("10.0.0.0/8,192.168.1.7,fd00::/8,::1,172.16.0.0/12");
  ASSERT_TRUE(ranges);
  struct Case {
    const char* address;
    bool in;
  } cases[] = {
      {"10.200.3.4", true},
      {"11.0.0.1", false},
      {"192.168.1.7", true},
      {"192.168.1.8", false},
      {"fd12::1", true},
      {"fe80::1", false},
      {"::1", true},
      {"::2", false},
      {"172.31.255.255", true},
      {"172.32.0.0", false},
      {"::ffff:10.0.0.1", true},
  };
  for (const Case& c : cases) {
    const std::optional<IpAddress> ip = ParseIp(c.address);
    ASSERT_TRUE(ip) << c.address;
    EXPECT_EQ(InRanges(*ranges, *ip), c.in) << c.address;
  }
  EXPECT_TRUE(InRanges(*ParseRanges("0.0.0.0/0"), *ParseIp("203.0.113.9")));
  EXPECT_FALSE(InRanges(*ParseRanges("0.0.0.0/0"), *ParseIp("2001:db8::1")));
  // One bad entry refuses the whole list. The empty entry after a last comma, a leading zero in
  // the prefix and a blank before a comma each count as bad.
  for (const char* bad : {"", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/08", "10.0.0.1,",
                          "10.0.0.1 ,10.0.0.2", "host.example"}) {
    EXPECT_FALSE(ParseRanges(bad)) << bad;
  }
}

}  // namespace
}  // namespace dankmire::server
