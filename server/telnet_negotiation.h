// The server's side of a telnet caller's opening, as a BBS negotiates it before a door gets
// the socket: it will echo and suppress go-ahead and send 8-bit data, and asks the client to
// send 8-bit data, its terminal type and its window size. What was agreed is told to the door.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/telnet.h"
#include "platform/telnet_setting.h"

namespace dankmire::server {

class TelnetNegotiation {
 public:
  // A subnegotiation keeps at most this much; a longer one is read to its end and ignored.
  static constexpr std::size_t kMaxSubnegotiation = 64;
  // RFC 1091: a terminal type is at most 40 characters.
  static constexpr std::size_t kMaxTerminalType = 40;

  TelnetNegotiation();

  // The server's first bytes to the client: its requests.
  static std::string Opening();

  // Takes the client's bytes: data goes to `data` (Enter as one CR), answers to `reply`.
  void Feed(std::string_view in, std::string& data, std::string& reply);

  // Every request has been answered, and the terminal type has come if the client agreed to
  // send it.
  bool Settled() const;
  // Not inside a command: the next byte starts something new, so the door can read on.
  bool AtBoundary() const { return state_ == State::kData || state_ == State::kAfterCr; }
  // Whether the server echoes the caller's keys (the client agreed to WILL ECHO).
  bool Echoing() const { return on_[kOurs][telnet::kEcho]; }
  const std::string& terminal_type() const { return terminal_type_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The options on at this moment, for DANKMIRE_TELNET.
  TelnetAgreement Agreed() const;

 private:
  enum class State : std::uint8_t { kData, kAfterCr, kCommand, kOption, kSub, kSubIac };
  enum Side : std::uint8_t { kOurs, kTheirs };
  // One byte of the client's, in the state the bytes before it left.
  void Take(unsigned char c, std::string& data, std::string& reply);
  void TakeData(unsigned char c, std::string& data);
  void TakeCommand(unsigned char c, std::string& data);
  void TakeSub(unsigned char c);
  void TakeSubIac(unsigned char c, std::string& data, std::string& reply);
  void Negotiate(unsigned char verb, unsigned char option, std::string& reply);
  void Subnegotiation();
  void Enabled(Side side, unsigned char option, std::string& reply);

  State state_ = State::kData;
  unsigned char verb_ = 0;
  std::string sub_;
  bool sub_overflow_ = false;
  std::array<std::array<bool, 256>, 2> on_{};
  std::array<std::array<bool, 256>, 2> asked_{};    // asked by the server, not yet answered
  std::array<std::array<bool, 256>, 2> refused_{};  // refused once; not refused again
  bool terminal_type_asked_ = false;
  bool terminal_type_came_ = false;
  std::string terminal_type_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace dankmire::server
