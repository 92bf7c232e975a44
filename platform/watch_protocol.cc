/*
 * Turns a node's status, its screen and single keys into framed bytes and back, and works out
 * where a node's socket and lock files live. Each encoder builds a payload and hands it to
 * EncodeFrame; on the other side FrameReader cuts the stream into frames, and the decoder for the
 * frame's type checks the payload before reading it. Encoder and decoder of a kind must agree byte
 * for byte on order and width. The path functions depend on the environment and the file system,
 * so two processes meet at the same socket only when both see the same values there.
 */
#include "platform/watch_protocol.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "platform/sysop_keys.h"

namespace dankmire::watch {
namespace {

constexpr std::size_t kHelloFixed = 1 + 2 + 2 + 4;  // version, node, level, minutes left
constexpr std::string_view kSocketSuffix = ".sock";
constexpr std::string_view kNodePrefix = "node";
constexpr std::string_view kLocalStem = "local";
constexpr int kMaxNode = 99;  // two characters of the command line

void PutU16(std::string& out, unsigned value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void PutU32(std::string& out, std::uint32_t value) {
  PutU16(out, value >> 16);
  PutU16(out, value & 0xFFFF);
}

// Reads two bytes without a bounds check, so callers check the size first. The casts to unsigned
// char matter where char is signed: 0xA2 would otherwise widen to a negative number and set the
// upper bits.
unsigned GetU16(std::string_view in, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(in[at])) << 8 |
         static_cast<unsigned char>(in[at + 1]);
}

std::uint32_t GetU32(std::string_view in, std::size_t at) {
  return static_cast<std::uint32_t>(GetU16(in, at)) << 16 | GetU16(in, at + 2);
}

// Socket and lock share this stem, which keeps the two files of a node paired.
std::string Stem(int node) {
  return node == 0 ? std::string(kLocalStem) : std::string(kNodePrefix) + std::to_string(node);
}

}  // namespace

std::string EncodeFrame(FrameType type, std::string_view payload) {
  // A longer payload would wrap in the 16-bit length, and the reader would take the leftover bytes
  // for the next frame's header.
  payload = payload.substr(0, kMaxPayload);
  std::string out;
  out.reserve(kHeaderSize + payload.size());
  out += static_cast<char>(type);
  PutU16(out, static_cast<unsigned>(payload.size()));
  out.append(payload);
  return out;
}

std::string EncodeHello(const Status& status) {
  std::string payload;
  payload += static_cast<char>(kVersion);
  // Negative numbers travel as two's complement: a level of -1 goes out as FF FF, and
  // DecodeHello's cast to int16_t makes it -1 again. Values outside 16 bits wrap.
  PutU16(payload, static_cast<std::uint16_t>(status.node));
  PutU16(payload, static_cast<std::uint16_t>(status.level));
  PutU32(payload, static_cast<std::uint32_t>(status.minutes_left));
  payload.append(std::string_view(status.caller).substr(0, kMaxCallerName));
  return EncodeFrame(FrameType::kHello, payload);
}

std::string EncodeScreen(const Screen& screen) {
  std::string payload;
  payload.reserve(kScreenPayload);
  payload += static_cast<char>(screen.cursor_row);
  payload += static_cast<char>(screen.cursor_col);
  // Rows and columns count from 1. The cell at row r, column c starts at payload byte 2 + 2 * ((r
  // - 1) * 80 + (c - 1)), so row 2, column 1 is at 162.
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      payload += static_cast<char>(screen.at(row, col).ch);
      payload += static_cast<char>(screen.at(row, col).attr);
    }
  }
  return EncodeFrame(FrameType::kScreen, payload);
}

std::string EncodeKey(int scan) {
  return EncodeFrame(FrameType::kKey, std::string(1, static_cast<char>(scan & 0xFF)));
}

std::string EncodeFull(int most_watchers) {
  return EncodeFrame(FrameType::kFull, std::string(1, static_cast<char>(most_watchers & 0xFF)));
}

std::optional<int> HelloVersion(std::string_view payload) {
  if (payload.empty()) return std::nullopt;
  return static_cast<unsigned char>(payload[0]);
}

std::optional<Status> DecodeHello(std::string_view payload) {
  // The size test comes first and covers the fixed reads below. A payload of exactly 9 bytes is
  // valid and gives an empty caller name.
  if (payload.size() < kHelloFixed || HelloVersion(payload) != kVersion) return std::nullopt;
  Status status;
  status.node = static_cast<std::int16_t>(GetU16(payload, 1));
  status.level = static_cast<std::int16_t>(GetU16(payload, 3));
  status.minutes_left = static_cast<std::int32_t>(GetU32(payload, 5));
  status.caller = std::string(payload.substr(kHelloFixed, kMaxCallerName));
  return status;
}

std::optional<Screen> DecodeScreen(std::string_view payload) {
  // Demanding the exact size, 4002 bytes for 25x80, keeps every index below within the payload.
  if (payload.size() != kScreenPayload) return std::nullopt;
  Screen screen;
  // The cursor comes from the other side, so it is forced onto the grid: 0 becomes 1, and a row of
  // 200 becomes 25.
  screen.cursor_row = std::clamp<int>(static_cast<unsigned char>(payload[0]), 1, Screen::kRows);
  screen.cursor_col = std::clamp<int>(static_cast<unsigned char>(payload[1]), 1, Screen::kCols);
  std::size_t at = 2;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      screen.at(row, col) =
          Cell{static_cast<std::uint8_t>(payload[at]), static_cast<std::uint8_t>(payload[at + 1])};
      at += 2;
    }
  }
  return screen;
}

std::optional<int> DecodeKey(std::string_view payload) {
  if (payload.size() != 1) return std::nullopt;
  return static_cast<unsigned char>(payload[0]);
}

std::optional<int> DecodeFull(std::string_view payload) {
  if (payload.size() != 1) return std::nullopt;
  return static_cast<unsigned char>(payload[0]);
}

// Callers repeat this until it gives nullopt, as one Feed may complete several frames. An
// incomplete frame leaves start_ alone, so a later Feed can finish it.
std::optional<Frame> FrameReader::Next() {
  if (buffered() < kHeaderSize) return std::nullopt;
  const std::string_view rest = std::string_view(buffer_).substr(start_);
  const std::size_t length = GetU16(rest, 1);
  if (rest.size() < kHeaderSize + length) return std::nullopt;
  // The payload is copied because rest points into buffer_, which the erase below shifts.
  Frame frame{static_cast<FrameType>(rest[0]), std::string(rest.substr(kHeaderSize, length))};
  start_ += kHeaderSize + length;
  // Taken bytes are let go once they are most of the buffer, so it never grows with the stream.
  if (start_ * 2 >= buffer_.size()) {
    // Waiting until half is taken keeps the copying small: with three 4-byte frames buffered, the
    // first only moves start_ to 4, and the second erases 8 bytes and shifts the last 4.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return frame;
}

bool IsSysopKey(int scan) { return WatcherMaySend(scan); }

std::optional<std::string> RuntimeDirectory() {
  // Only an absolute path: a relative one would move with the working directory.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A variable set to nothing fails here too, as its first character is the terminator.
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  return std::string(runtime) + "/dankmire";
}

std::string GameRunDirectory(const std::string& game_dir) {
  // Without the dot, an empty name would give /run at the root of the file system.
  return (game_dir.empty() ? std::string(".") : game_dir) + "/run";
}

std::optional<std::string> GameKey(const std::string& game_dir) {
  struct stat st {};
  // stat follows symbolic links, so a linked path gives the key of the directory itself.
  if (stat(game_dir.empty() ? "." : game_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  // "<device>-<inode>" in hex, made without printf: the door would map the C library's whole
  // formatting machinery, some 90 kB of resident pages, for this one key.
  char key[40];
  // A 64-bit number has at most 16 hex digits, so both numbers and the dash take at most 33 of the
  // 40 bytes and the conversions cannot run out of room.
  char* end = std::to_chars(key, key + 20, static_cast<unsigned long long>(st.st_dev), 16).ptr;
  *end++ = '-';
  end = std::to_chars(end, key + sizeof key, static_cast<unsigned long long>(st.st_ino), 16).ptr;
  return std::string(key, end);
}

std::string SocketDirectory(const std::string& game_dir) {
  const std::optional<std::string> runtime = RuntimeDirectory();
  if (!runtime) return GameRunDirectory(game_dir);
  const std::optional<std::string> key = GameKey(game_dir);
  if (!key) return GameRunDirectory(game_dir);
  return *runtime + "/" + *key;
}

std::string SocketName(int node) { return Stem(node) + std::string(kSocketSuffix); }
std::string LockName(int node) { return Stem(node) + ".lock"; }

std::optional<int> NodeOfSocketName(std::string_view name) {
  if (!name.ends_with(kSocketSuffix)) return std::nullopt;
  name.remove_suffix(kSocketSuffix.size());
  if (name == kLocalStem) return 0;
  if (!name.starts_with(kNodePrefix)) return std::nullopt;
  name.remove_prefix(kNodePrefix.size());
  // Refusing a leading zero leaves each node one spelling: node7.sock is 7, while node07.sock,
  // node0.sock and node100.sock are no node's.
  if (name.empty() || name.size() > 2 || name[0] == '0') return std::nullopt;
  if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // One or two digits are certain by now, so stoi cannot throw.
  const int node = std::stoi(std::string(name));
  return node <= kMaxNode ? std::optional<int>(node) : std::nullopt;
}

}  // namespace dankmire::watch
