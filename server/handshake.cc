#include "server/handshake.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "server/caller_name.h"
#include "server/proxy_header.h"
#include "server/rlogin_handshake.h"

namespace dankmire::server {
namespace {

constexpr std::string_view kTimeoutText = "The connection took too long to start. Goodbye.";
constexpr std::string_view kNameText = "That name cannot be used here";

// The speed of an rlogin terminal field, "38400"; the default for anything else.
long BaudOf(std::string_view speed) {
  if (speed.empty() || speed.size() > 7 ||
      !std::all_of(speed.begin(), speed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return kDefaultBaud;
  }
  const long baud = std::stol(std::string(speed));
  return baud > 0 ? baud : kDefaultBaud;
}

Step Next(Step::Kind kind, bool send = false) {
  Step step;
  step.kind = kind;
  step.send = send;
  return step;
}

// The caller, known as `name`, gets the door.
Step Starting(std::string name, bool send) {
  Step step = Next(Step::kStart, send);
  step.text = std::move(name);
  return step;
}

Step Refusal(std::string_view text, std::string why) {
  Step step = Next(Step::kRefuse);
  step.text = text;
  step.log = std::move(why);
  return step;
}

Step Closing(std::string log) {
  Step step = Next(Step::kClose);
  step.log = std::move(log);
  return step;
}

// A PROXY header from an address that is not a balancer of --proxy-protocol would set any
// address it likes: such a connection is closed. Waits while the first bytes cannot tell yet.
std::optional<Step> LookForBalancer(Connection& c, const ServerOptions& options) {
  switch (LookForProxyHeader(c.input)) {
    case HeaderLook::kNo:
      c.first_looked = true;
      return std::nullopt;
    case HeaderLook::kMaybe:
      return Step{};
    case HeaderLook::kYes:
      break;
  }
  return Closing(options.proxy_protocol
                     ? "closed: a PROXY header from an address not in --proxy-protocol"
                     : "closed: a PROXY header, and no --proxy-protocol to take it from");
}

Step ReadProxyHeader(Connection& c) {
  const ProxyParse parse = ParseProxyHeader(c.input);
  if (parse.result == ProxyParse::kNeedMore) return Step{};
  if (parse.result == ProxyParse::kBad) return Closing("closed: " + parse.why);
  c.input.erase(0, parse.consumed);
  c.first_looked = true;
  Step admit = Next(Step::kAdmit);
  if (parse.source) {
    admit.log = "PROXY header from " + c.address;
    c.address = IpText(*parse.source);
  }
  return admit;
}

Step ReadRlogin(Connection& c) {
  const RloginParse parse = ParseRlogin(c.input);
  if (parse.result == RloginParse::kNeedMore) return Step{};
  if (parse.result == RloginParse::kBad)
    return Refusal("That is not an rlogin handshake", parse.why);
  // What the client sends after the handshake was typed before the door could read it.
  c.input.clear();
  c.output += '\0';
  c.acknowledged = true;
  const Result<std::string> name = CheckCallerName(RloginCallerName(parse.handshake));
  if (!name.ok()) {
    const std::string& why = name.status().reason();
    return Refusal(std::string(kNameText) + ": " + why + ".", why);
  }
  c.terminal = parse.handshake.terminal;
  c.baud = BaudOf(parse.handshake.speed);
  return Starting(*name, false);
}

Step ReadTelnet(Connection& c) {
  std::string data;
  c.telnet.Feed(c.input, data, c.output);
  c.input.clear();
  // Keys typed before the door starts are not the game's.
  const bool settled = c.telnet.AtBoundary() && (c.telnet.Settled() || NowMillis() >= c.settle);
  return Next(settled ? Step::kNegotiated : Step::kWait, true);
}

Step ReadName(Connection& c) {
  std::string keys;
  c.telnet.Feed(c.input, keys, c.output);
  c.input.clear();
  std::string echo;
  const bool done = c.prompt.Feed(keys, c.telnet.Echoing(), echo);
  c.output += echo;  // printable ASCII and line ends: nothing a telnet client reads as a command
  if (!done) return Next(Step::kWait, true);
  return Starting(c.prompt.name(), true);
}

}  // namespace

Step ReadHandshake(Connection& c, const ServerOptions& options) {
  if (!c.proxied && !c.first_looked) {
    if (std::optional<Step> balancer = LookForBalancer(c, options)) return *balancer;
  }
  switch (c.stage) {
    case Stage::kProxyHeader:
      return ReadProxyHeader(c);
    case Stage::kRlogin:
      return ReadRlogin(c);
    case Stage::kTelnet:
      return ReadTelnet(c);
    case Stage::kName:
      return ReadName(c);
    case Stage::kClosing:
    case Stage::kPlaying:
      break;
  }
  return Step{};
}

Step TimeUp(const Connection& c, Millis now, const ServerOptions& options) {
  if (c.stage == Stage::kClosing) return Next(Step::kLinger);
  if (c.stage == Stage::kTelnet && now < c.deadline) {
    // The client has had its round trip: go on with what it agreed, unless it is in the
    // middle of a command, which it gets until the deadline to finish. A connection that has
    // sent nothing at all gets no node: silent ones would hold every node for nothing.
    return Next(c.heard && c.telnet.AtBoundary() ? Step::kNegotiated : Step::kRearm);
  }
  if (now < c.deadline) return Step{};
  const Millis allowed = c.stage == Stage::kName ? kNameWait : options.handshake_seconds * kSecond;
  return Refusal(kTimeoutText,
                 "the handshake did not finish in " + std::to_string(allowed / kSecond) + " s");
}

}  // namespace dankmire::server
