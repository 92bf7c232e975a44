// The telnet layer of a line that is the caller's own socket: commands taken out of what the
// caller's client sends, its Enter turned into one CR, byte 255 kept from reading as a command
// on the way out, and the client's requests answered. The BBS has negotiated the connection
// before handing it over, but not every BBS agrees the same options, so the door cannot know
// what was agreed: it answers the first request for an option it supports. It can also ask the
// client for its terminal type, which the door's character set detection reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/telnet_setting.h"

namespace dankmire {

namespace telnet {
inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;
inline constexpr unsigned char kNop = 241;
// TERMINAL-TYPE's subnegotiation commands (RFC 1091).
inline constexpr unsigned char kIs = 0;
inline constexpr unsigned char kSend = 1;

inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kEcho = 1;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kTerminalType = 24;
inline constexpr unsigned char kWindowSize = 31;
inline constexpr unsigned char kTerminalSpeed = 32;
inline constexpr unsigned char kEnvironment = 36;
inline constexpr unsigned char kNewEnvironment = 39;
}  // namespace telnet

class TelnetCodec {
 public:
  TelnetCodec() = default;
  // The options agreed by the program that negotiated before the door, as DANKMIRE_TELNET says.
  explicit TelnetCodec(const TelnetAgreement& agreed);

  // A subnegotiation longer than this is no real one: it is dropped, and what follows is read
  // as data again, so a client that never ends one cannot swallow the rest of the call.
  static constexpr std::size_t kMaxSubnegotiation = 512;

  // Appends the caller's data bytes in `in` to `data`, and the answers the negotiation needs to
  // `reply` (to be sent as they are, not encoded). Keeps its state from one read to the next.
  void Decode(std::string_view in, std::string& data, std::string& reply);
  // Appends `bytes` to `out` with every 255 doubled.
  static void Encode(std::string_view bytes, std::string& out);

  // Appends to `reply` the question for the client's terminal type: SEND when the client has
  // agreed to give it; DO, then SEND once the client WILLs, when it has not; both at once while
  // that is not known.
  void AskTerminalType(std::string& reply);
  // The name the client gave for its terminal (asked or not), each answer once; nullopt when
  // none has come since the last look.
  std::optional<std::string> TakeTerminalType();
  // The client has said it will not give its terminal type, after the door asked.
  bool TerminalTypeRefused() const { return ask_ == Ask::kRefused; }

 private:
  enum class State : std::uint8_t { kData, kAfterCr, kCommand, kOption, kSub, kSubIac };
  enum Side : std::uint8_t { kOurs, kTheirs };
  // Each side of an option as the door knows it. An option the door supports starts unknown:
  // the BBS may have agreed it or not, so the client's first request for it is answered. A
  // client that had it on already ignores an agreement to what is on, so that answer cannot
  // start a loop.
  enum class Known : std::uint8_t { kUnknown, kOn, kOff };
  using Options = std::array<std::array<Known, 256>, 2>;

  void Negotiate(unsigned char verb, unsigned char option, std::string& reply);
  // The terminal type's own answers to the door's question; false when the request is not one.
  bool AnswerToTerminalTypeAsk(unsigned char verb, std::string& reply);
  void EndSubnegotiation();
  // A byte of a subnegotiation, kept while it stays within its bound.
  void SubByte(char byte);

  // Where the door's question for the terminal type stands.
  enum class Ask : std::uint8_t { kNotAsked, kWaitingForWill, kSent, kRefused };

  State state_ = State::kData;
  unsigned char verb_ = 0;
  std::string sub_;  // the subnegotiation being read, its option first
  Ask ask_ = Ask::kNotAsked;
  std::optional<std::string> terminal_type_;
  Options known_ = InitialOptions();
  // An option already refused; asked again before the caller takes it back, it gets no second
  // answer.
  std::array<std::array<bool, 256>, 2> refused_{};

  static Options InitialOptions();
};

}  // namespace dankmire
