// The handshake's steps: what a connection's bytes and its deadline lead to, before any socket.
#include "server/handshake.h"

#include <gtest/gtest.h>

#include <string>

namespace dankmire::server {
namespace {

using namespace std::string_literals;

// Drives the handshake as a step function over a plain Connection. InStage builds one at a chosen
// stage, a test fills in its input or deadline, and ReadHandshake or TimeUp returns the Step to
// take next. ReadHandshake also changes the connection, so its output, input, address and terminal
// are checked beside the step. Where a handshake takes several reads, the same connection is
// passed again, since what was read so far is kept in it.
Connection InStage(Stage stage, Protocol protocol = Protocol::kRlogin) {
  Connection c;
  c.id = 1;
  c.stage = stage;
  c.protocol = protocol;
  c.address = "127.0.0.1";
  return c;
}

TEST(Handshake, WhatTheDeadlineLeadsToInEachStage) {
  // Cases one millisecond before this instant and at it show where the boundary lies: rlogin still
  // waits at kDeadline - 1 and is refused at kDeadline itself.
  constexpr Millis kDeadline = 100 * kSecond;
  struct Case {
    const char* name;
    Stage stage;
    bool heard;
    std::string telnet_bytes;  // what the client has sent: may leave a command open
    Millis now;
    Step::Kind kind;
    std::string log;
  } cases[] = {
      {"a refusal's moment is over", Stage::kClosing, true, "", kDeadline, Step::kLinger, ""},
      {"telnet, the round trip over", Stage::kTelnet, true, "", kDeadline - 1, Step::kNegotiated,
       ""},
      {"telnet, nothing heard yet", Stage::kTelnet, false, "", kDeadline - 1, Step::kRearm, ""},
      {"telnet, in the middle of a command", Stage::kTelnet, true, "\xff\xfb", kDeadline - 1,
       Step::kRearm, ""},
      {"telnet at its deadline", Stage::kTelnet, true, "", kDeadline, Step::kRefuse,
       "the handshake did not finish in 10 s"},
      {"rlogin before its deadline", Stage::kRlogin, true, "", kDeadline - 1, Step::kWait, ""},
      {"rlogin at its deadline", Stage::kRlogin, false, "", kDeadline, Step::kRefuse,
       "the handshake did not finish in 10 s"},
      {"a name not typed in time", Stage::kName, true, "", kDeadline + 1, Step::kRefuse,
       "the handshake did not finish in 60 s"},
  };
  // The 10 s in the expected logs is the default of handshake_seconds; the name stage has 60 s of
  // its own.
  const ServerOptions options;
  for (const Case& t : cases) {
    // The connection is a telnet one in every case, even in the rlogin stage, so the cases differ
    // by stage and not by protocol.
    Connection c = InStage(t.stage, Protocol::kTelnet);
    c.heard = t.heard;
    c.deadline = kDeadline;
    std::string data, reply;
    // "\xff\xfb" is IAC WILL without its option byte. It leaves the parser inside a command, where
    // the negotiation must not be ended.
    c.telnet.Feed(t.telnet_bytes, data, reply);
    const Step step = TimeUp(c, t.now, options);
    EXPECT_EQ(step.kind, t.kind) << t.name;
    EXPECT_EQ(step.log, t.log) << t.name;
    // The caller reads the same sentence whatever stage ran out; the time allowed goes to the log
    // alone.
    if (t.kind == Step::kRefuse) {
      EXPECT_EQ(step.text, "The connection took too long to start. Goodbye.") << t.name;
    }
  }
}

TEST(Handshake, AnRloginHandshakeNamesTheCallerOrRefusesTheName) {
  Connection c = InStage(Stage::kRlogin);
  // The s suffix keeps the NULs inside the literal. Without it the string would end at the first
  // one and the input would be empty.
  c.input = "\0[TAG]Bud\0bud\0ansi-bbs/19200\0typed ahead"s;
  const ServerOptions options;
  const Step start = ReadHandshake(c, options);
  EXPECT_EQ(start.kind, Step::kStart);
  EXPECT_EQ(start.text, "[TAG]Bud");
  EXPECT_EQ(c.output, "\0"s);  // the handshake answered
  EXPECT_EQ(c.input, "");      // keys typed before the door are not the game's
  // The third field is split at its slash, so ansi-bbs/19200 gives the terminal and the baud rate.
  EXPECT_EQ(c.terminal, "ansi-bbs");
  EXPECT_EQ(c.baud, 19200);

  Connection bad = InStage(Stage::kRlogin);
  bad.input = "\0Bud\x1b[2J\0bud\0ansi-bbs/38400\0"s;
  const Step refused = ReadHandshake(bad, options);
  EXPECT_EQ(refused.kind, Step::kRefuse);
  EXPECT_EQ(refused.text, "That name cannot be used here: the name holds a control character.");
  EXPECT_EQ(refused.log, "the name holds a control character");
  EXPECT_TRUE(bad.acknowledged);  // so the message goes as text, not as rlogin's error byte

  Connection half = InStage(Stage::kRlogin);
  // Only the opening NUL and the first name have come, so there is nothing to judge yet.
  half.input = "\0Bud\0"s;
  EXPECT_EQ(ReadHandshake(half, options).kind, Step::kWait);
}

TEST(Handshake, APROXYHeaderSetsTheAddressFromABalancerAndClosesAnyOther) {
  ServerOptions options;
  Connection balanced = InStage(Stage::kProxyHeader);
  // Set by hand, since no real peer address is matched against the balancers' ranges here.
  balanced.proxied = true;
  balanced.input = "PROXY TCP4 203.0.113.9 10.0.0.1 12345 23\r\n\0Bud"s;
  const Step admitted = ReadHandshake(balanced, options);
  EXPECT_EQ(admitted.kind, Step::kAdmit);
  // The log names the peer that InStage set, while the address below is already the one out of the
  // header.
  EXPECT_EQ(admitted.log, "PROXY header from 127.0.0.1");
  EXPECT_EQ(balanced.address, "203.0.113.9");
  EXPECT_EQ(balanced.input, "\0Bud"s);  // the caller's own bytes, for the next stage

  Connection direct = InStage(Stage::kRlogin);
  direct.input = "PROXY TCP4 203.0.113.9 10.0.0.1 12345 23\r\n"s;
  EXPECT_EQ(ReadHandshake(direct, options).log,
            "closed: a PROXY header, and no --proxy-protocol to take it from");
  // The same connection is read again with its header still in the input; only the reason in the
  // log changes with the option.
  options.proxy_protocol = true;
  EXPECT_EQ(ReadHandshake(direct, options).log,
            "closed: a PROXY header from an address not in --proxy-protocol");
  Connection unsure = InStage(Stage::kRlogin);
  // "PRO" may still grow into "PROXY ", so the first look stays open and the next read must look
  // again.
  unsure.input = "PRO";
  EXPECT_EQ(ReadHandshake(unsure, options).kind, Step::kWait);
  EXPECT_FALSE(unsure.first_looked);
}

TEST(Handshake, TelnetSendsItsAnswersFirstAndTheNameEndsWithEnter) {
  const ServerOptions options;
  Connection c = InStage(Stage::kTelnet, Protocol::kTelnet);
  // A minute ahead of the real clock, so the wait for the client's answers cannot run out during
  // the test.
  c.settle = NowMillis() + 60 * kSecond;
  c.input = "\xff\xfd\x01";  // DO ECHO, answered with no more asked
  const Step waiting = ReadHandshake(c, options);
  EXPECT_EQ(waiting.kind, Step::kWait);
  EXPECT_TRUE(waiting.send);

  c.stage = Stage::kName;
  c.input = "Bu";
  EXPECT_EQ(ReadHandshake(c, options).kind, Step::kWait);
  // The name is put together over two reads: the prompt kept "Bu" from the first, and this adds
  // the "d" and ends the line.
  c.input = "d\r\n";
  const Step named = ReadHandshake(c, options);
  EXPECT_EQ(named.kind, Step::kStart);
  EXPECT_TRUE(named.send);  // the echo goes before the door's first bytes
  EXPECT_EQ(named.text, "Bud");
}

}  // namespace
}  // namespace dankmire::server
