#include "platform/telnet.h"

#include <utility>

namespace dankmire {
namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kNul = 0;

// What the door agrees to, as a BBS usually has before it hands over the socket: the door
// sends 8-bit data, echoes and never sends go-ahead; the client may send 8-bit data, its
// terminal type, speed, environment and window size. Everything else stays off.
constexpr unsigned char kOurOptions[] = {telnet::kBinary, telnet::kEcho, telnet::kSuppressGoAhead};
constexpr unsigned char kTheirOptions[] = {
    telnet::kBinary,        telnet::kSuppressGoAhead, telnet::kTerminalType,  telnet::kWindowSize,
    telnet::kTerminalSpeed, telnet::kEnvironment,     telnet::kNewEnvironment};

}  // namespace

TelnetCodec::Options TelnetCodec::InitialOptions() {
  Options known;
  for (auto& side : known) side.fill(Known::kOff);
  for (const unsigned char o : kOurOptions) known[kOurs][o] = Known::kUnknown;
  for (const unsigned char o : kTheirOptions) known[kTheirs][o] = Known::kUnknown;
  return known;
}

TelnetCodec::TelnetCodec(const TelnetAgreement& agreed) {
  // Whoever negotiated says what is on; everything else is known to be off, and a request for
  // a supported option still gets its one answer.
  for (int option = 0; option < 256; ++option) {
    known_[kOurs][option] = agreed.ours[option] ? Known::kOn : Known::kOff;
    known_[kTheirs][option] = agreed.theirs[option] ? Known::kOn : Known::kOff;
  }
}

void TelnetCodec::Encode(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    out += c;
    if (static_cast<unsigned char>(c) == telnet::kIac) out += c;
  }
}

void TelnetCodec::Decode(std::string_view in, std::string& data, std::string& reply) {
  for (const char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kAfterCr:
        state_ = State::kData;
        // CR NUL and CR LF are the client's Enter: the CR alone stands for it.
        if (c == kNul || c == kLf) break;
        [[fallthrough]];
      case State::kData:
        if (c == telnet::kIac) {
          state_ = State::kCommand;
        } else {
          data += ch;
          if (c == kCr) state_ = State::kAfterCr;
        }
        break;
      case State::kCommand:
        state_ = State::kData;
        if (c == telnet::kIac) {
          data += ch;
        } else if (c >= telnet::kWill && c <= telnet::kDont) {
          verb_ = c;
          state_ = State::kOption;
        } else if (c == telnet::kSb) {
          sub_.clear();
          state_ = State::kSub;
        }
        // Every other command (NOP, go-ahead, interrupt, a stray SE) carries no data.
        break;
      case State::kOption:
        state_ = State::kData;
        Negotiate(verb_, c, reply);
        break;
      case State::kSub:
        if (c == telnet::kIac) {
          state_ = State::kSubIac;
        } else {
          SubByte(ch);
        }
        break;
      case State::kSubIac:
        state_ = State::kSub;
        if (c == telnet::kIac) {
          SubByte(ch);
        } else if (c == telnet::kSe) {
          state_ = State::kData;
          EndSubnegotiation();
        } else {
          // A command inside a subnegotiation means the client broke it off.
          state_ = State::kCommand;
          Decode(std::string_view(&ch, 1), data, reply);
        }
        break;
    }
  }
}

void TelnetCodec::SubByte(char byte) {
  if (sub_.size() < kMaxSubnegotiation) {
    sub_ += byte;
  } else {
    state_ = State::kData;
  }
}

void TelnetCodec::EndSubnegotiation() {
  if (sub_.size() >= 2 && static_cast<unsigned char>(sub_[0]) == telnet::kTerminalType &&
      static_cast<unsigned char>(sub_[1]) == telnet::kIs) {
    terminal_type_ = sub_.substr(2);
  }
  sub_.clear();
}

void TelnetCodec::AskTerminalType(std::string& reply) {
  const Known known = known_[kTheirs][telnet::kTerminalType];
  if (known != Known::kOn) {
    reply += static_cast<char>(telnet::kIac);
    reply += static_cast<char>(telnet::kDo);
    reply += static_cast<char>(telnet::kTerminalType);
  }
  // Unknown, the BBS may have agreed it already, and a client that has it on does not answer
  // a DO again: it is asked at once too, and one that has it off ignores the question.
  if (known != Known::kOff) {
    reply += static_cast<char>(telnet::kIac);
    reply += static_cast<char>(telnet::kSb);
    reply += static_cast<char>(telnet::kTerminalType);
    reply += static_cast<char>(telnet::kSend);
    reply += static_cast<char>(telnet::kIac);
    reply += static_cast<char>(telnet::kSe);
  }
  ask_ = known == Known::kOn ? Ask::kSent : Ask::kWaitingForWill;
}

std::optional<std::string> TelnetCodec::TakeTerminalType() {
  std::optional<std::string> name = std::move(terminal_type_);
  terminal_type_.reset();
  return name;
}

bool TelnetCodec::AnswerToTerminalTypeAsk(unsigned char verb, std::string& reply) {
  if (verb == telnet::kWont && (ask_ == Ask::kWaitingForWill || ask_ == Ask::kSent)) {
    ask_ = Ask::kRefused;
    return false;  // taken back as any option is
  }
  if (verb != telnet::kWill || ask_ != Ask::kWaitingForWill) return false;
  // The answer to the door's DO: agreed, so no DO again, and the question follows at once.
  known_[kTheirs][telnet::kTerminalType] = Known::kOn;
  AskTerminalType(reply);
  return true;
}

void TelnetCodec::Negotiate(unsigned char verb, unsigned char option, std::string& reply) {
  if (option == telnet::kTerminalType && AnswerToTerminalTypeAsk(verb, reply)) return;
  const Side side = verb == telnet::kDo || verb == telnet::kDont ? kOurs : kTheirs;
  const bool asked_on = verb == telnet::kDo || verb == telnet::kWill;
  Known& known = known_[side][option];
  bool& refused = refused_[side][option];
  if (!asked_on) {
    // Taking an option back needs no answer; answering refusals is how two ends loop.
    known = Known::kOff;
    refused = false;
    return;
  }
  if (known == Known::kOn) return;  // already agreed: a repeat changes nothing
  const auto answer = [&](unsigned char verb_answer) {
    reply += static_cast<char>(telnet::kIac);
    reply += static_cast<char>(verb_answer);
    reply += static_cast<char>(option);
  };
  static const Options kSupported = InitialOptions();
  if (kSupported[side][option] == Known::kUnknown) {
    known = Known::kOn;
    answer(side == kOurs ? telnet::kWill : telnet::kDo);
  } else if (!refused) {
    refused = true;
    answer(side == kOurs ? telnet::kWont : telnet::kDont);
  }
}

}  // namespace dankmire
