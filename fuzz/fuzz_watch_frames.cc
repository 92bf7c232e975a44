// The frames dankmire-watch and the door read from each other, with the stream cut into feeds
// of sizes taken from the data: no input may make the reader lose or invent a byte, hold more
// than one frame ahead, or make a decoder give what its encoder would not have sent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/watch_protocol.h"

namespace {

using dankmire::Screen;
using dankmire::fuzz::ByteReader;
using dankmire::fuzz::Escaped;
using dankmire::fuzz::Require;
namespace watch = dankmire::watch;

void CheckFrame(const watch::Frame& frame) {
  switch (frame.type) {
    case watch::FrameType::kHello:
      if (const auto status = watch::DecodeHello(frame.payload)) {
        Require(status->caller.size() <= watch::kMaxCallerName, "hello name is bounded");
        const std::string again = watch::EncodeHello(*status).substr(watch::kHeaderSize);
        Require(watch::DecodeHello(again) == status, "hello survives a round trip",
                Escaped(frame.payload));
      }
      break;
    case watch::FrameType::kScreen:
      if (const auto screen = watch::DecodeScreen(frame.payload)) {
        Require(screen->cursor_row >= 1 && screen->cursor_row <= Screen::kRows &&
                    screen->cursor_col >= 1 && screen->cursor_col <= Screen::kCols,
                "the cursor is on the screen");
        const std::string again = watch::EncodeScreen(*screen).substr(watch::kHeaderSize);
        Require(again.size() == watch::kScreenPayload, "a screen re-encodes to its size");
        Require(again.substr(2) == frame.payload.substr(2), "the cells survive a round trip");
      }
      break;
    case watch::FrameType::kKey:
      if (const auto key = watch::DecodeKey(frame.payload)) {
        Require(*key >= 0 && *key <= 255, "a key is one byte");
      }
      break;
    case watch::FrameType::kFull:
      if (const auto most = watch::DecodeFull(frame.payload)) {
        Require(watch::EncodeFull(*most).substr(watch::kHeaderSize) == frame.payload,
                "a full door's number survives a round trip", Escaped(frame.payload));
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  watch::FrameReader reader;
  std::size_t fed = 0;
  std::size_t taken = 0;
  while (!in.empty()) {
    // The first byte of each feed says how many follow: 1 to 256.
    const std::string piece = in.Take(static_cast<std::size_t>(in.Next()) + 1);
    reader.Feed(piece);
    fed += piece.size();
    while (const auto frame = reader.Next()) {
      Require(frame->payload.size() <= watch::kMaxPayload, "a payload fits its length field");
      taken += watch::kHeaderSize + frame->payload.size();
      CheckFrame(*frame);
    }
    Require(taken + reader.buffered() == fed, "every byte is in a frame or still buffered");
    Require(reader.buffered() < watch::kHeaderSize + watch::kMaxPayload,
            "no more than one unfinished frame is held");
  }
  return 0;
}
