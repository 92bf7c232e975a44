// The server's side of a telnet caller's opening: what it asks, what it answers, when it has
// heard enough, and what it tells the door.
#include "server/telnet_negotiation.h"

#include <gtest/gtest.h>

#include <string>

namespace dankmire::server {
namespace {

using namespace std::string_literals;

// Plays a telnet client against TelnetNegotiation with bytes alone. Cmd, TtypeIs and
// AgreeingClient build what the client sends; Feed splits it into the caller's data and the
// replies to send back. The object keeps half commands and the state of each option between calls,
// so a stream may be cut anywhere and a repeated request is recognised. Settled, AtBoundary and
// Agreed are read from that state.
std::string Cmd(unsigned char verb, unsigned char option) {
  return std::string{'\xff', static_cast<char>(verb), static_cast<char>(option)};
}
constexpr unsigned char kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr unsigned char kBinary = 0, kEcho = 1, kSga = 3, kStatus = 5, kTtype = 24, kNaws = 31;
const std::string kSendTtype = "\xff\xfa\x18\x01\xff\xf0"s;

// The byte after the option is 0 for IS, where the server's question has 1 for SEND. The s suffix
// keeps that NUL in the string.
std::string TtypeIs(const std::string& name) { return "\xff\xfa\x18\x00"s + name + "\xff\xf0"s; }

// What a usual client answers to the opening: everything agreed, its type and size.
std::string AgreeingClient() {
  // The window size ends the list, as two numbers with the high byte first: 00 84 is 132 columns
  // and 00 2b is 43 rows.
  return Cmd(kDo, kEcho) + Cmd(kDo, kSga) + Cmd(kDo, kBinary) + Cmd(kWill, kBinary) +
         Cmd(kWill, kTtype) + Cmd(kWill, kNaws) + "\xff\xfa\x1f\x00\x84\x00\x2b\xff\xf0"s;
}

struct Fed {
  std::string data;
  std::string reply;
};

Fed Feed(TelnetNegotiation& t, const std::string& in) {
  // New strings for each call, so a reply holds only what this input brought about, while t
  // carries its state on.
  Fed f;
  t.Feed(in, f.data, f.reply);
  return f;
}

TEST(TelnetNegotiation, OpensAsABbsDoes) {
  EXPECT_EQ(TelnetNegotiation::Opening(), Cmd(kWill, kEcho) + Cmd(kWill, kSga) +
                                              Cmd(kWill, kBinary) + Cmd(kDo, kBinary) +
                                              Cmd(kDo, kTtype) + Cmd(kDo, kNaws));
}

TEST(TelnetNegotiation, AnAgreeingClientIsSettledOnceItsTypeHasComeWhereverTheReadsCut) {
  const std::string in = AgreeingClient() + TtypeIs("xterm-256color");
  for (std::size_t piece = 1; piece <= in.size(); ++piece) {
    TelnetNegotiation t;
    Fed f;
    for (std::size_t at = 0; at < in.size(); at += piece) {
      // Before each piece at least the last byte of the terminal type is still to come, so the
      // negotiation cannot be settled yet.
      EXPECT_FALSE(t.Settled()) << piece;
      t.Feed(std::string_view(in).substr(at, piece), f.data, f.reply);
    }
    EXPECT_TRUE(t.Settled()) << piece;
    EXPECT_TRUE(t.AtBoundary());
    // Answers to its own requests need none; the type is asked for once.
    EXPECT_EQ(f.reply, kSendTtype) << piece;
    EXPECT_EQ(f.data, "");
    EXPECT_EQ(t.terminal_type(), "xterm-256color");
    EXPECT_EQ(t.width(), 132);
    EXPECT_EQ(t.height(), 43);
    EXPECT_TRUE(t.Echoing());
  }
  TelnetNegotiation t;
  Feed(t, in);
  const TelnetAgreement agreed = t.Agreed();
  // Starts with every option off. Suppressing go-ahead is on for the server's side alone, since
  // the opening does not ask the client for it.
  TelnetAgreement expected;
  for (const unsigned char o : {kBinary, kEcho, kSga}) expected.ours[o] = true;
  for (const unsigned char o : {kBinary, kTtype, kNaws}) expected.theirs[o] = true;
  EXPECT_EQ(agreed, expected);
}

TEST(TelnetNegotiation, RefusalsSettleItTooAndAreNotAnswered) {
  TelnetNegotiation t;
  const Fed f = Feed(t, Cmd(kDont, kEcho) + Cmd(kDont, kSga) + Cmd(kDont, kBinary) +
                            Cmd(kWont, kBinary) + Cmd(kWont, kTtype) + Cmd(kWont, kNaws));
  EXPECT_EQ(f.reply, "");
  // With the terminal type refused there is none to wait for, so a client that declines everything
  // is settled as well.
  EXPECT_TRUE(t.Settled());
  EXPECT_FALSE(t.Echoing());
  EXPECT_EQ(t.Agreed(), TelnetAgreement{});
  EXPECT_EQ(t.terminal_type(), "");
}

TEST(TelnetNegotiation, TheClientsOwnRequestsAreAnsweredOnceWithoutLoops) {
  TelnetNegotiation t;
  // The cases share this one negotiation and build on each other, so their order matters. "Taken
  // back twice" gets no reply only because the case before it has already been answered.
  Feed(t, AgreeingClient() + TtypeIs("ansi-bbs"));
  struct Case {
    const char* name;
    std::string in;
    std::string reply;
  } cases[] = {
      {"an agreed option again", Cmd(kDo, kEcho) + Cmd(kWill, kNaws), ""},
      {"its go-ahead suppressed too", Cmd(kWill, kSga), Cmd(kDo, kSga)},
      {"an option the server does not do", Cmd(kDo, kStatus), Cmd(kWont, kStatus)},
      {"asked again before taken back", Cmd(kDo, kStatus), ""},
      {"one the client would do", Cmd(kWill, kStatus), Cmd(kDont, kStatus)},
      {"echo taken back", Cmd(kDont, kEcho), Cmd(kWont, kEcho)},
      {"taken back twice", Cmd(kDont, kEcho), ""},
      {"echo asked for again", Cmd(kDo, kEcho), Cmd(kWill, kEcho)},
  };
  for (const Case& c : cases) EXPECT_EQ(Feed(t, c.in).reply, c.reply) << c.name;
}

TEST(TelnetNegotiation, DataAndHalfCommandsAreToldApart) {
  TelnetNegotiation t;
  // CR NUL and CR LF both become a single CR, and a doubled 0xff becomes one 0xff of data.
  Fed f = Feed(t, "Bud\r\0x\xff\xff\r\ny"s);
  EXPECT_EQ(f.data, "Bud\rx\xff\ry");
  // The read ends inside the terminal type. The part so far is kept, and "xte" and "rm" join to
  // "xterm".
  f = Feed(t, "\xff\xfa\x18\x00xte"s);
  EXPECT_FALSE(t.AtBoundary());
  f = Feed(t, "rm\xff\xf0"s);
  EXPECT_TRUE(t.AtBoundary());
  EXPECT_EQ(t.terminal_type(), "xterm");
  // A subnegotiation that runs on keeps no more than its limit and is ignored.
  Feed(t, "\xff\xfa\x18\x00"s + std::string(10000, 'a') + "\xff\xf0"s);
  EXPECT_EQ(t.terminal_type(), "xterm");
  EXPECT_TRUE(t.AtBoundary());
  // A name over the limit that still fits the subnegotiation is cut to kMaxTerminalType, unlike
  // the overlong one above, which changed nothing.
  Feed(t, TtypeIs(std::string(60, 'v')));
  EXPECT_EQ(t.terminal_type(), std::string(TelnetNegotiation::kMaxTerminalType, 'v'));
}

}  // namespace
}  // namespace dankmire::server
