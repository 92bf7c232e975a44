// What a running door and dankmire-watch say to each other over the node's Unix socket.
//
// Every message is a frame: a type byte, a 16-bit big-endian payload length, the payload.
//   door -> watcher  kHello   once, first: version, node, the caller's level, minutes left
//                             and name, as of the moment the watcher came
//                    kFull    instead of the hello, then the door closes: it has as many
//                             watchers as it takes, which is the payload's one byte
//                    kScreen  the whole local screen after each burst of writes: cursor row
//                             and column, then 25x80 cells of CP437 character and attribute
//   watcher -> door  kKey     one sysop key, as its scan code
// A frame of a type the reader does not know is skipped, so either side can grow new ones; a
// change to an existing frame's layout takes a new version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace dankmire::watch {

inline constexpr std::uint8_t kVersion = 1;

enum class FrameType : std::uint8_t { kHello = 1, kScreen = 2, kKey = 3, kFull = 4 };

inline constexpr std::size_t kHeaderSize = 3;
inline constexpr std::size_t kMaxPayload = 0xFFFF;
inline constexpr std::size_t kScreenPayload = 2 + 2 * Screen::kRows * Screen::kCols;
// A caller's name longer than any drop file field is cut here.
inline constexpr std::size_t kMaxCallerName = 255;

// What `dankmire-watch --list` shows of a node.
struct Status {
  int node = 0;  // 0: local mode
  int level = 0;
  int minutes_left = 0;
  std::string caller;
  bool operator==(const Status&) const = default;
};

struct Frame {
  FrameType type{};
  std::string payload;
};

std::string EncodeFrame(FrameType type, std::string_view payload);
std::string EncodeHello(const Status& status);
std::string EncodeScreen(const Screen& screen);
std::string EncodeKey(int scan);
std::string EncodeFull(int most_watchers);

// Each nullopt when the payload is not one of its kind (or, for hello, of another version).
std::optional<Status> DecodeHello(std::string_view payload);
std::optional<Screen> DecodeScreen(std::string_view payload);
std::optional<int> DecodeKey(std::string_view payload);
std::optional<int> DecodeFull(std::string_view payload);

// The version a hello frame gives, so an old watcher can say what it met; nullopt when empty.
std::optional<int> HelloVersion(std::string_view payload);

// Collects whole frames from a byte stream that arrives in any pieces. Holds at most one frame
// beyond what has been taken.
class FrameReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole frame, or nullopt when it is not all there yet.
  std::optional<Frame> Next();
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
};

// Whether a watcher may send the key: those marked so in the sysop keys' table
// (platform/sysop_keys.h). The watcher sends no other, and the door takes no other.
bool IsSysopKey(int scan);

// Where a door of game_dir offers its screen. In $XDG_RUNTIME_DIR/dankmire, when that is set,
// each game directory has a directory of its own, named by GameKey, so two games of one user
// never share a node's socket; else run/ in the game directory.
std::string SocketDirectory(const std::string& game_dir);
// run/ in the game directory, the empty name standing for the current one.
std::string GameRunDirectory(const std::string& game_dir);
// $XDG_RUNTIME_DIR/dankmire, when XDG_RUNTIME_DIR holds an absolute path.
std::optional<std::string> RuntimeDirectory();
// The game directory's device and inode numbers in hex ("fd01-2a3b4c"): the same for every
// path to it, and short, since a socket's whole path must fit in 107 bytes. nullopt when the
// directory cannot be looked at.
std::optional<std::string> GameKey(const std::string& game_dir);
// node<N>.sock, or local.sock for local mode (node 0); the lock file beside it likewise.
std::string SocketName(int node);
std::string LockName(int node);
// The node a socket's file name stands for: 0 for local.sock, nullopt for anything else.
std::optional<int> NodeOfSocketName(std::string_view name);

}  // namespace dankmire::watch
