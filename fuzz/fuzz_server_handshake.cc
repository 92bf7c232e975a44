// What a connection to dankmire-server sends before its door starts, over any bytes: a PROXY
// header, an rlogin handshake, or a telnet client's options and name, read whole and cut into
// reads where the input says. The readers never wait for more than their bound, give the same
// verdict however the reads fall, and what they let through is a name the door can take.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "server/caller_name.h"
#include "server/name_prompt.h"
#include "server/proxy_header.h"
#include "server/rlogin_handshake.h"
#include "server/telnet_negotiation.h"

namespace {

using dankmire::fuzz::ByteReader;
using dankmire::fuzz::Escaped;
using dankmire::fuzz::Require;
namespace server = dankmire::server;

void CheckName(std::string_view raw) {
  const dankmire::Result<std::string> check = server::CheckCallerName(raw);
  if (!check.ok()) return;
  const std::string& name = *check;
  Require(!name.empty() && name.size() <= server::kMaxCallerName, "a name's length", Escaped(name));
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    Require(b >= 0x20 && b != 0x7f, "no control byte in a name", Escaped(name));
  }
  Require(server::DropFileName(name) == name, "a good name stands as it is");
}

// A reader that is given everything so far each time: a prefix of a complete header is
// incomplete, and an incomplete one is never longer than the bound.
template <typename Parse, typename Result>
void CheckPrefixes(std::string_view in, Parse parse, Result done, Result need_more,
                   std::size_t bound) {
  const auto whole = parse(in);
  if (whole.result == need_more) {
    Require(in.size() <= bound, "waits within its bound", Escaped(in));
  }
  if (whole.result != done) return;
  Require(whole.consumed > 0 && whole.consumed <= in.size(), "takes what it read", Escaped(in));
  for (std::size_t cut = 0; cut < whole.consumed; ++cut) {
    Require(parse(in.substr(0, cut)).result == need_more, "a prefix is not yet a header",
            Escaped(in.substr(0, cut)));
  }
}

struct Negotiated {
  std::string data;
  std::string reply;
  bool settled = false;
  std::string terminal;
};

Negotiated Negotiate(std::string_view in, std::size_t read_size) {
  server::TelnetNegotiation t;
  Negotiated n;
  for (std::size_t at = 0; at < in.size(); at += read_size) {
    t.Feed(in.substr(at, read_size), n.data, n.reply);
  }
  n.settled = t.Settled();
  n.terminal = t.terminal_type();
  return n;
}

void CheckTelnet(std::string_view in, std::size_t read_size) {
  const Negotiated whole = Negotiate(in, in.size() + 1);
  const Negotiated cut = Negotiate(in, read_size);
  Require(cut.data == whole.data && cut.reply == whole.reply, "the reads do not matter",
          Escaped(in));
  Require(cut.settled == whole.settled && cut.terminal == whole.terminal, "nor for the verdict");
  Require(whole.data.size() <= in.size(), "never more data than bytes");
  Require(whole.terminal.size() <= server::TelnetNegotiation::kMaxTerminalType,
          "a terminal type within its bound");
  // Each answer is a command of three bytes or the one request for the terminal type.
  const std::string send_type("\xff\xfa\x18\x01\xff\xf0", 6);
  std::string_view reply = whole.reply;
  bool asked_type = false;
  while (!reply.empty()) {
    if (reply.starts_with(send_type)) {
      Require(!asked_type, "the terminal type is asked for once", Escaped(whole.reply));
      asked_type = true;
      reply.remove_prefix(send_type.size());
      continue;
    }
    Require(reply.size() >= 3 && static_cast<unsigned char>(reply[0]) == 0xff &&
                static_cast<unsigned char>(reply[1]) >= 0xfb &&
                static_cast<unsigned char>(reply[1]) <= 0xfe,
            "an answer is a negotiation", Escaped(whole.reply));
    reply.remove_prefix(3);
  }
  Require(whole.reply.size() <= in.size() + send_type.size(), "answers never outgrow requests");
  server::NamePrompt prompt;
  std::string echo;
  prompt.Feed(whole.data, true, echo);
  if (prompt.done()) CheckName(prompt.name());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  const std::uint8_t choice = reader.Next();
  const std::size_t read_size = 1 + reader.Next() % 16;
  const std::string in = reader.Take(size);
  switch (choice % 3) {
    case 0:
      CheckPrefixes(in, server::ParseProxyHeader, server::ProxyParse::kDone,
                    server::ProxyParse::kNeedMore, server::kMaxProxyHeader);
      break;
    case 1: {
      CheckPrefixes(in, server::ParseRlogin, server::RloginParse::kDone,
                    server::RloginParse::kNeedMore, 1 + 3 * (server::kMaxRloginField + 1));
      const server::RloginParse parse = server::ParseRlogin(in);
      if (parse.result == server::RloginParse::kDone) {
        CheckName(server::RloginCallerName(parse.handshake));
      }
      break;
    }
    default:
      CheckTelnet(in, read_size);
      break;
  }
  return 0;
}
