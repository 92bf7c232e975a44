/*
 * Parses telnet one byte at a time and settles the options on top of that. Feed passes each byte
 * to Take, which goes by state_, so a command split over two reads carries on where it stopped.
 * Data and answers are appended to the caller's strings, and the caller has to send the answers.
 * The constructor marks the requests in Opening as asked, so those bytes must be sent too:
 * Negotiate clears the marks as answers come, and Settled waits for that.
 */
#include "server/telnet_negotiation.h"

#include "platform/telnet.h"

namespace dankmire::server {
namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kNul = 0;
// TERMINAL-TYPE's subnegotiation codes (RFC 1091).
constexpr unsigned char kIs = 0;
constexpr unsigned char kSend = 1;

struct Request {
  unsigned char verb;
  unsigned char option;
};
// What the server asks for, in this order.
constexpr Request kRequests[] = {
    {telnet::kWill, telnet::kEcho},       {telnet::kWill, telnet::kSuppressGoAhead},
    {telnet::kWill, telnet::kBinary},     {telnet::kDo, telnet::kBinary},
    {telnet::kDo, telnet::kTerminalType}, {telnet::kDo, telnet::kWindowSize},
};

// What the server agrees to when the client asks first: its own side, then the client's.
constexpr unsigned char kOurAccepted[] = {telnet::kBinary, telnet::kEcho, telnet::kSuppressGoAhead};
constexpr unsigned char kTheirAccepted[] = {telnet::kBinary, telnet::kSuppressGoAhead,
                                            telnet::kTerminalType, telnet::kWindowSize};

template <std::size_t N>
bool Listed(const unsigned char (&list)[N], unsigned char option) {
  for (const unsigned char o : list) {
    if (o == option) return true;
  }
  return false;
}

void Command(std::string& out, unsigned char verb, unsigned char option) {
  out += static_cast<char>(telnet::kIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

}  // namespace

TelnetNegotiation::TelnetNegotiation() {
  for (const Request& r : kRequests) {
    // WILL offers something on the server's side and DO asks for it on the client's, so WILL ECHO
    // is marked under kOurs and DO TERMINAL-TYPE under kTheirs.
    asked_[r.verb == telnet::kWill ? kOurs : kTheirs][r.option] = true;
  }
}

std::string TelnetNegotiation::Opening() {
  std::string out;
  for (const Request& r : kRequests) Command(out, r.verb, r.option);
  return out;
}

void TelnetNegotiation::Feed(std::string_view in, std::string& data, std::string& reply) {
  for (const char ch : in) Take(static_cast<unsigned char>(ch), data, reply);
}

void TelnetNegotiation::Take(unsigned char c, std::string& data, std::string& reply) {
  switch (state_) {
    case State::kAfterCr:
      // Reset before the byte is looked at, because TakeData may set the state again: a second CR,
      // or an IAC straight after a CR.
      state_ = State::kData;
      // CR NUL and CR LF both leave just the CR already stored.
      if (c == kNul || c == kLf) return;
      return TakeData(c, data);
    case State::kData:
      return TakeData(c, data);
    case State::kCommand:
      return TakeCommand(c, data);
    case State::kOption:
      state_ = State::kData;
      return Negotiate(verb_, c, reply);
    case State::kSub:
      return TakeSub(c);
    case State::kSubIac:
      return TakeSubIac(c, data, reply);
  }
}

void TelnetNegotiation::TakeData(unsigned char c, std::string& data) {
  if (c == telnet::kIac) {
    state_ = State::kCommand;
    return;
  }
  data += static_cast<char>(c);
  if (c == kCr) state_ = State::kAfterCr;
}

void TelnetNegotiation::TakeCommand(unsigned char c, std::string& data) {
  state_ = State::kData;
  if (c == telnet::kIac) {
    data += static_cast<char>(c);
  } else if (c >= telnet::kWill && c <= telnet::kDont) {
    verb_ = c;
    state_ = State::kOption;
  } else if (c == telnet::kSb) {
    sub_.clear();
    sub_overflow_ = false;
    state_ = State::kSub;
  }
}

void TelnetNegotiation::TakeSub(unsigned char c) {
  if (c == telnet::kIac) {
    state_ = State::kSubIac;
  } else if (sub_.size() < kMaxSubnegotiation) {
    sub_ += static_cast<char>(c);
  } else {
    sub_overflow_ = true;
  }
}

void TelnetNegotiation::TakeSubIac(unsigned char c, std::string& data, std::string& reply) {
  state_ = State::kSub;
  // A doubled IAC stands for one byte 255: a window 255 columns wide sends its width as 0, 255,
  // 255.
  if (c == telnet::kIac) {
    if (sub_.size() < kMaxSubnegotiation) sub_ += static_cast<char>(c);
  } else if (c == telnet::kSe) {
    state_ = State::kData;
    if (!sub_overflow_) Subnegotiation();
  } else {
    // A command inside a subnegotiation: the client broke it off.
    state_ = State::kCommand;
    // The IAC is already consumed, so this byte is taken again as the command it belongs to.
    Take(c, data, reply);
  }
}

void TelnetNegotiation::Negotiate(unsigned char verb, unsigned char option, std::string& reply) {
  // DO and DONT speak of the server's side, WILL and WONT of the client's.
  const Side side = verb == telnet::kDo || verb == telnet::kDont ? kOurs : kTheirs;
  const bool wants_on = verb == telnet::kDo || verb == telnet::kWill;
  bool& on = on_[side][option];
  bool& asked = asked_[side][option];
  const unsigned char agree = side == kOurs ? telnet::kWill : telnet::kDo;
  const unsigned char refuse = side == kOurs ? telnet::kWont : telnet::kDont;
  if (asked) {
    // The answer to the server's own request needs none.
    asked = false;
    on = wants_on;
    if (on) Enabled(side, option, reply);
    return;
  }
  if (on == wants_on) return;  // nothing changes: answering would start a loop
  if (!wants_on) {
    on = false;
    Command(reply, refuse, option);
    return;
  }
  const bool accepted =
      side == kOurs ? Listed(kOurAccepted, option) : Listed(kTheirAccepted, option);
  if (accepted) {
    on = true;
    // The agreement goes out before Enabled may add its question, so the client reads DO
    // TERMINAL-TYPE before it is asked for the type.
    Command(reply, agree, option);
    Enabled(side, option, reply);
  } else if (!refused_[side][option]) {
    refused_[side][option] = true;
    Command(reply, refuse, option);
  }
}

void TelnetNegotiation::Enabled(Side side, unsigned char option, std::string& reply) {
  // The type is asked for once, even if the client turns the option off and on again.
  if (side != kTheirs || option != telnet::kTerminalType || terminal_type_asked_) return;
  terminal_type_asked_ = true;
  reply += static_cast<char>(telnet::kIac);
  reply += static_cast<char>(telnet::kSb);
  reply += static_cast<char>(telnet::kTerminalType);
  reply += static_cast<char>(kSend);
  reply += static_cast<char>(telnet::kIac);
  reply += static_cast<char>(telnet::kSe);
}

void TelnetNegotiation::Subnegotiation() {
  if (sub_.empty()) return;
  const auto option = static_cast<unsigned char>(sub_[0]);
  if (option == telnet::kTerminalType && sub_.size() >= 2 &&
      static_cast<unsigned char>(sub_[1]) == kIs) {
    // With nothing after the IS code, substr gives an empty name, which still counts as an answer
    // and lets Settled stop waiting.
    terminal_type_ = sub_.substr(2, kMaxTerminalType);
    terminal_type_came_ = true;
  } else if (option == telnet::kWindowSize && sub_.size() == 5) {
    const auto byte = [this](std::size_t at) { return static_cast<unsigned char>(sub_[at]); };
    // Each size is two bytes, high byte first: 0, 80, 0, 25 is 80 by 25, and a width of 1, 44 is
    // 300. The unsigned cast keeps bytes from 128 up from turning negative.
    width_ = byte(1) << 8 | byte(2);
    height_ = byte(3) << 8 | byte(4);
  }
}

bool TelnetNegotiation::Settled() const {
  for (const auto& side : asked_) {
    for (const bool waiting : side) {
      if (waiting) return false;
    }
  }
  // A client that refused the terminal type has nothing more to send, so only one that agreed is
  // waited for.
  return !on_[kTheirs][telnet::kTerminalType] || terminal_type_came_;
}

TelnetAgreement TelnetNegotiation::Agreed() const {
  TelnetAgreement agreed;
  agreed.ours = on_[kOurs];
  agreed.theirs = on_[kTheirs];
  return agreed;
}

}  // namespace dankmire::server
