// The PROXY header of both versions: the caller's address out of it, cut anywhere, and every
// malformed one refused.
#include "server/proxy_header.h"

#include <gtest/gtest.h>

#include <string>

namespace dankmire::server {
namespace {

using namespace std::string_literals;

// Feeds PROXY headers of version 1 (text) and version 2 (binary) to the parser and checks its
// verdict, the bytes consumed and the caller's address. V2 puts a binary header together from this
// signature, and V2Tcp4 and V2Tcp6 fill it with fixed addresses. ParseProxyHeader expects a
// header, so any other opening is bad. LookForProxyHeader only tells whether the first bytes are
// one, may become one, or are not.
const std::string kV2Signature = "\r\n\r\n\0\r\nQUIT\n"s;

// A version 2 header: command byte, family byte, then the body.
std::string V2(unsigned char command, unsigned char family, const std::string& body) {
  std::string header = kV2Signature;
  header += static_cast<char>(command);
  header += static_cast<char>(family);
  // The length of the body follows in two bytes, high byte first: 216 bytes are written as 00 d8.
  header += static_cast<char>(body.size() >> 8);
  header += static_cast<char>(body.size() & 0xff);
  return header + body;
}

std::string V2Tcp4(const std::string& extra = "") {
  return V2(0x21, 0x11, "\xcb\x00\x71\x09\x0a\x00\x00\x01\x30\x39\x00\x17"s + extra);
}

std::string V2Tcp6() {
  // The source is 2001:db8::7 and the destination is left zero; two addresses of 16 bytes and two
  // ports make 36 bytes.
  std::string body(16, '\0');
  body[0] = '\x20';
  body[1] = '\x01';
  body[2] = '\x0d';
  body[3] = '\xb8';
  body[15] = '\x07';
  body += std::string(16, '\0') + "\x30\x39\x00\x17"s;
  return V2(0x21, 0x21, body);
}

TEST(ProxyHeader, TheCallersAddressFromEitherVersionWhereverTheReadsCut) {
  struct Case {
    const char* name;
    std::string header;
    const char* source;  // nullptr: the header names none
  } cases[] = {
      {"v1 TCP4", "PROXY TCP4 203.0.113.9 10.0.0.1 12345 23\r\n", "203.0.113.9"},
      {"v1 TCP6", "PROXY TCP6 2001:db8::7 2001:db8::1 12345 23\r\n", "2001:db8::7"},
      {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", nullptr},
      {"v1 UNKNOWN with addresses", "PROXY UNKNOWN ffff:: ffff:: 1 2\r\n", nullptr},
      {"v2 TCP4", V2Tcp4(), "203.0.113.9"},
      {"v2 TCP4 with a TLV",
       V2Tcp4("\x04\x00\x03"
              "abc"),
       "203.0.113.9"},
      {"v2 TCP6", V2Tcp6(), "2001:db8::7"},
      {"v2 LOCAL", V2(0x20, 0x00, ""), nullptr},
      {"v2 unix socket", V2(0x21, 0x31, std::string(216, '\0')), nullptr},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.header + "\xff\xfb\x18";  // the client's own first bytes
    // Every cut short of the full header must ask for more. Calling it bad would drop a caller
    // whose header came in two reads.
    for (std::size_t cut = 0; cut < c.header.size(); ++cut) {
      EXPECT_EQ(ParseProxyHeader(bytes.substr(0, cut)).result, ProxyParse::kNeedMore)
          << c.name << " cut at " << cut;
    }
    const ProxyParse parse = ParseProxyHeader(bytes);
    ASSERT_EQ(parse.result, ProxyParse::kDone) << c.name << ": " << parse.why;
    // The header's length and no more, so the three bytes after it are left for the telnet side.
    EXPECT_EQ(parse.consumed, c.header.size()) << c.name;
    EXPECT_EQ(parse.source.has_value(), c.source != nullptr) << c.name;
    if (c.source != nullptr && parse.source) {
      EXPECT_EQ(IpText(*parse.source), c.source) << c.name;
    }
  }
}

TEST(ProxyHeader, AnythingMalformedIsRefused) {
  // The lengths sit at the edges: IPv4 needs 12 bytes of addresses and ports and gets 11, IPv6
  // needs 36 and gets 35. The long line of x has no line end, yet it is bad and not unfinished,
  // which bounds how much is held while waiting.
  const std::string bad[] = {
      "GET / HTTP/1.0\r\n",
      "\xff\xfd\x01",
      "\0Bud\0"s,
      "PROXY TCP4 203.0.113.9 10.0.0.1 12345 23\n",
      "PROXY TCP4 203.0.113.9 10.0.0.1 12345\r\n",
      "PROXY TCP4 203.0.113.9 10.0.0.1 12345 23 x\r\n",
      "PROXY TCP4  203.0.113.9 10.0.0.1 12345 23\r\n",
      "PROXY TCP4 2001:db8::7 10.0.0.1 12345 23\r\n",
      "PROXY TCP6 203.0.113.9 2001:db8::1 12345 23\r\n",
      "PROXY TCP4 203.0.113.9 10.0.0.1 65536 23\r\n",
      "PROXY TCP4 203.0.113.9 10.0.0.1 012 23\r\n",
      "PROXY UDP4 203.0.113.9 10.0.0.1 1 2\r\n",
      "PROXY TCP4 203.0.113.256 10.0.0.1 1 2\r\n",
      "PROXY " + std::string(120, 'x'),
      V2(0x11, 0x11, std::string(12, '\0')),  // version 1 in a v2 header
      V2(0x22, 0x11, std::string(12, '\0')),  // no such command
      V2(0x21, 0x41, std::string(12, '\0')),  // no such family
      V2(0x21, 0x11, std::string(11, '\0')),  // addresses cut short
      V2(0x21, 0x21, std::string(35, '\0')),
      V2(0x21, 0x11, std::string(kMaxProxyV2Body + 1, '\0')),  // more than is ever sent
  };
  for (const std::string& b : bad) {
    EXPECT_EQ(ParseProxyHeader(b).result, ProxyParse::kBad) << testing::PrintToString(b);
  }
}

// The answer is open only while each byte so far agrees with one of the two openings. "PROXIMA"
// parts from "PROXY " at its fifth letter and "\r\nhello" from the binary signature at its third
// byte, so both are settled as no.
TEST(ProxyHeader, FirstBytesAreLookedAtForAHeaderFromAnyoneElse) {
  EXPECT_EQ(LookForProxyHeader(""), HeaderLook::kMaybe);
  EXPECT_EQ(LookForProxyHeader("PRO"), HeaderLook::kMaybe);
  EXPECT_EQ(LookForProxyHeader("PROXY "), HeaderLook::kYes);
  EXPECT_EQ(LookForProxyHeader("\r\n\r\n"), HeaderLook::kMaybe);
  EXPECT_EQ(LookForProxyHeader(V2Tcp4()), HeaderLook::kYes);
  EXPECT_EQ(LookForProxyHeader("\xff\xfd\x01"), HeaderLook::kNo);
  EXPECT_EQ(LookForProxyHeader("\0Bud"s), HeaderLook::kNo);
  EXPECT_EQ(LookForProxyHeader("PROXIMA"), HeaderLook::kNo);
  EXPECT_EQ(LookForProxyHeader("\r\nhello"), HeaderLook::kNo);
}

}  // namespace
}  // namespace dankmire::server
