// DANKMIRE_TELNET: what the program that accepted the caller's connection tells the door about
// the socket it hands over. "off" says the socket carries plain bytes (an rlogin caller: no
// telnet layer, byte 255 is a character); "will:0,1,3 do:0,24,31" says it speaks telnet and
// which options were agreed, by number: those the door's end has on (it said WILL) and those
// the client has on (the door said DO). Without it, a socket speaks telnet as a BBS leaves it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace dankmire {

inline constexpr const char* kTelnetVariable = "DANKMIRE_TELNET";
inline constexpr std::string_view kTelnetOff = "off";

struct TelnetAgreement {
  std::array<bool, 256> ours{};    // the door's side: the client said DO
  std::array<bool, 256> theirs{};  // the client's side: the client said WILL
  bool operator==(const TelnetAgreement&) const = default;
};

struct TelnetSetting {
  enum Kind { kUnset, kOff, kAgreed, kBad };
  Kind kind = kUnset;
  TelnetAgreement agreed;  // kAgreed
};

// The variable's value; nullptr when it is not set.
TelnetSetting ParseTelnetSetting(const char* value);
// The value that tells a door what was agreed.
std::string FormatTelnetSetting(const TelnetAgreement& agreed);

}  // namespace dankmire
