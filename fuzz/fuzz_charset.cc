// The caller's character set over any bytes: the UTF-8 decoder gives the same CP437 however the
// reads fall, never more bytes than came, and text that goes out as UTF-8 and back unchanged;
// the auto detection, fed the client's bytes through the telnet layer in reads at any times,
// ends within its two bounds and lets no more through than came.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/charset_detector.h"
#include "platform/telnet.h"
#include "platform/utf8_codec.h"

namespace {

using dankmire::CharsetDetector;
using dankmire::TelnetCodec;
using dankmire::Utf8Decoder;
using dankmire::fuzz::ByteReader;
using dankmire::fuzz::Escaped;
using dankmire::fuzz::Require;
using Time = CharsetDetector::Time;

std::string DecodeInReads(std::string_view in, std::size_t read_size) {
  Utf8Decoder decoder;
  std::string out;
  for (std::size_t at = 0; at < in.size(); at += read_size) {
    decoder.Decode(in.substr(at, read_size), out);
  }
  return out;
}

void CheckDecoder(std::string_view in, std::size_t read_size) {
  const std::string whole = DecodeInReads(in, in.size() + 1);
  Require(DecodeInReads(in, read_size) == whole, "the CP437 does not depend on the reads",
          Escaped(in));
  Require(whole.size() <= in.size(), "never more bytes than came");
  std::string utf8;
  dankmire::AppendCp437AsUtf8(whole, utf8);
  Require(DecodeInReads(utf8, utf8.size() + 1) == whole, "CP437 goes out and comes back",
          Escaped(whole));
  std::string raw;
  dankmire::AppendCp437AsUtf8(in, raw);
  Require(DecodeInReads(raw, read_size) == in, "any bytes go out and come back", Escaped(in));
}

// Each read: one byte of milliseconds since the last, one of length, then the bytes.
void CheckDetector(ByteReader& reader, bool telnet) {
  CharsetDetector detector(telnet, Time{});
  TelnetCodec codec;
  std::string sent;
  Time now{};
  std::size_t data_in = 0;
  std::string passed;
  const auto take = [&] {
    if (detector.TakeTerminalTypeAsk()) codec.AskTerminalType(sent);
    sent += detector.TakeOutput();
  };
  take();
  while (!reader.empty()) {
    now += std::chrono::milliseconds(reader.Next() * 10);
    while (detector.Deadline() && *detector.Deadline() <= now) {
      detector.Expire(*detector.Deadline());
      take();
    }
    const std::string bytes = reader.Take(reader.Next());
    std::string data;
    std::string reply;
    codec.Decode(bytes, data, reply);
    data_in += data.size();
    if (detector.Done()) {
      detector.Filter(data, passed);
      continue;
    }
    if (const auto name = codec.TakeTerminalType()) detector.TerminalType(*name, now);
    if (codec.TerminalTypeRefused()) detector.TerminalTypeRefused(now);
    detector.Received(data);
    take();
  }
  detector.Expire(now + 2 * CharsetDetector::kAnswerTime);
  Require(detector.Done(), "the detection ends within its two bounds");
  Require(passed.size() <= data_in, "the filter adds nothing");
  Require(detector.LateAnswers() >= 0 && detector.LateAnswers() <= 2, "at most two answers owed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  const std::uint8_t choice = reader.Next();
  const std::size_t read_size = 1 + choice % 16;
  const std::string rest(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                         size > 0 ? size - 1 : 0);
  CheckDecoder(rest, read_size);
  CheckDetector(reader, (choice & 0x80) != 0);
  return 0;
}
