// The telnet layer of a socket line over any bytes from a caller's client, read whole and cut
// into reads where the input says: the door gets the same data and sends the same answers
// however the reads fall, answers only requests, and what it sends comes back as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/telnet.h"

namespace {

using dankmire::TelnetCodec;
using dankmire::fuzz::ByteReader;
using dankmire::fuzz::Escaped;
using dankmire::fuzz::Require;
namespace telnet = dankmire::telnet;

struct Decoded {
  std::string data;
  std::string reply;
};

// The first byte of the input gives the length of every read; the rest is the client's bytes.
Decoded DecodeInReads(std::string_view in, std::size_t read_size) {
  TelnetCodec codec;
  Decoded d;
  for (std::size_t at = 0; at < in.size(); at += read_size) {
    codec.Decode(in.substr(at, read_size), d.data, d.reply);
  }
  return d;
}

// Every answer is IAC, WILL/WONT/DO/DONT and an option: three bytes, never a lone command.
void CheckReplies(const std::string& reply, std::string_view in) {
  Require(reply.size() % 3 == 0, "answers are whole", Escaped(reply));
  std::size_t requests = 0;
  for (std::size_t i = 0; i + 2 < in.size(); ++i) {
    const auto verb = static_cast<unsigned char>(in[i + 1]);
    if (static_cast<unsigned char>(in[i]) == telnet::kIac &&
        (verb == telnet::kDo || verb == telnet::kWill)) {
      ++requests;
    }
  }
  for (std::size_t i = 0; i < reply.size(); i += 3) {
    const auto verb = static_cast<unsigned char>(reply[i + 1]);
    Require(static_cast<unsigned char>(reply[i]) == telnet::kIac && verb >= telnet::kWill &&
                verb <= telnet::kDont,
            "an answer is a negotiation", Escaped(reply));
  }
  Require(reply.size() / 3 <= requests, "every answer answers a request", Escaped(reply));
}

// What the door sends reaches a client that decodes telnet as it was, CRs apart.
void CheckRoundTrip(std::string_view in) {
  std::string text;
  for (const char c : in) text += c == '\r' ? ' ' : c;
  std::string wire;
  TelnetCodec::Encode(text, wire);
  const Decoded d = DecodeInReads(wire, wire.size() + 1);
  Require(d.data == text, "encoded bytes decode to themselves", Escaped(text));
  Require(d.reply.empty(), "escaped data is never a command");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  const std::size_t read_size = 1 + reader.Next() % 16;
  const std::string in = reader.Take(size);
  const Decoded whole = DecodeInReads(in, in.size() + 1);
  const Decoded cut = DecodeInReads(in, read_size);
  Require(cut.data == whole.data, "the data does not depend on the reads", Escaped(in));
  Require(cut.reply == whole.reply, "the answers do not depend on the reads", Escaped(in));
  Require(whole.data.size() <= in.size(), "never more data than bytes");
  CheckReplies(whole.reply, in);
  CheckRoundTrip(in);
  return 0;
}
