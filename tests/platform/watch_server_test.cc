// The watch service in process: its frames, its socket names and directory, the door's server
// over a real socket in a scratch directory, and the keyboard that merges the watchers' keys.
#include "platform/watch_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fakes.h"
#include "platform/keyboard.h"
#include "platform/watch_keyboard.h"
#include "platform/watch_protocol.h"
#include "temp_dir.h"

namespace dankmire {
namespace {

namespace fs = std::filesystem;
using watch::FrameReader;
using watch::FrameType;

// Tests the watch service from its frames up to the keyboard that takes the watchers' keys. The
// protocol tests work on strings, names and paths; the server tests offer a real socket, connect
// to it as a watcher would and play both ends from one thread. The server takes connections and
// keys in when ServeOnce polls and calls Serve, while Publish sends at once, so a test connects or
// sends, then serves, then looks. A FrameReader keeps a partial frame between reads, so one reader
// stays with one connection.
Screen SampleScreen(char fill) {
  Screen screen;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      // Row and column both go into the values, so cells moved in encoding compare unequal: with
      // fill 'A', row 2 and column 5 give 'C' and 11, column 6 gives 'C' and 12.
      screen.at(row, col) =
          Cell{static_cast<std::uint8_t>(fill + row % 7), static_cast<std::uint8_t>(row * 3 + col)};
    }
  }
  screen.cursor_row = 24;
  screen.cursor_col = 80;
  return screen;
}

TEST(WatchProtocol, FramesComeWholeFromAStreamCutAnywhere) {
  // The name ends in a byte above 0x7f, which has to come through unchanged.
  const watch::Status status{3, 50, 999, "Bud \xE9"};
  const Screen screen = SampleScreen('A');
  const std::string stream = watch::EncodeHello(status) + watch::EncodeFrame(FrameType{9}, "?") +
                             watch::EncodeScreen(screen) + watch::EncodeKey(scan::kPgUp);
  FrameReader reader;
  std::vector<watch::Frame> frames;
  // One byte at a time is the finest cut there is: Next is asked after each and must give nothing
  // until a frame is whole.
  for (const char byte : stream) {
    reader.Feed(std::string_view(&byte, 1));
    while (std::optional<watch::Frame> frame = reader.Next()) frames.push_back(*frame);
  }
  ASSERT_EQ(frames.size(), 4u);
  // Nothing left over means the reader took exactly the bytes the four encoders wrote.
  EXPECT_EQ(reader.buffered(), 0u);
  EXPECT_EQ(watch::DecodeHello(frames[0].payload), status);
  EXPECT_EQ(frames[1].type, FrameType{9});  // unknown to this reader, and skipped over whole
  EXPECT_EQ(watch::DecodeScreen(frames[2].payload), screen);
  EXPECT_EQ(watch::DecodeKey(frames[3].payload), scan::kPgUp);
}

TEST(WatchProtocol, PayloadsOfTheWrongShapeAreRefused) {
  // Without the frame header the payload is left, and its first byte is the version.
  std::string other_version = watch::EncodeHello({}).substr(watch::kHeaderSize);
  other_version[0] = static_cast<char>(watch::kVersion + 1);
  EXPECT_EQ(watch::DecodeHello(other_version), std::nullopt);
  // The version can still be read from a hello that DecodeHello refuses, so a mismatch can be told
  // from garbage.
  EXPECT_EQ(watch::HelloVersion(other_version), watch::kVersion + 1);
  EXPECT_EQ(watch::DecodeHello("\x01"), std::nullopt);
  EXPECT_EQ(watch::DecodeScreen(std::string(watch::kScreenPayload - 1, 'x')), std::nullopt);
  // A key is a payload of exactly one byte, so none and two are both refused.
  EXPECT_EQ(watch::DecodeKey(""), std::nullopt);
  EXPECT_EQ(watch::DecodeKey("ab"), std::nullopt);
  // A cursor out of the screen is put back on it.
  std::string payload(watch::kScreenPayload, '\0');
  // Byte 0 is the cursor's row. 200 comes down to the last row, and the column left at 0 goes up
  // to 1, since both count from 1.
  payload[0] = static_cast<char>(200);
  const std::optional<Screen> screen = watch::DecodeScreen(payload);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->cursor_row, Screen::kRows);
  EXPECT_EQ(screen->cursor_col, 1);
  // A name longer than any drop file's is cut.
  const std::string long_name(400, 'n');
  const std::string hello = watch::EncodeHello({1, 1, 1, long_name});
  EXPECT_EQ(watch::DecodeHello(hello.substr(watch::kHeaderSize))->caller.size(),
            watch::kMaxCallerName);
}

TEST(WatchProtocol, OnlyTheSysopKeysPass) {
  for (const int key : {scan::kF1, scan::kF2, scan::kF5, scan::kF8, scan::kPgUp, scan::kPgDn}) {
    EXPECT_TRUE(watch::IsSysopKey(key)) << key;
  }
  // 0 is what TakeKey gives when no key waits, so it must never pass as a key itself.
  for (const int key : {0, scan::kF3, scan::kF10, scan::kUp, scan::kHome, 0x10, 255}) {
    EXPECT_FALSE(watch::IsSysopKey(key)) << key;
  }
}

TEST(WatchProtocol, SocketNames) {
  EXPECT_EQ(watch::SocketName(0), "local.sock");
  EXPECT_EQ(watch::SocketName(2), "node2.sock");
  // Only the names SocketName would write are taken: no leading zero, no third digit, nothing
  // before or after. Empty braces stand for no node.
  const struct {
    const char* name;
    std::optional<int> node;
  } cases[] = {
      {"local.sock", 0},   {"node1.sock", 1},   {"node99.sock", 99}, {"node100.sock", {}},
      {"node01.sock", {}}, {"node.sock", {}},   {"node1.lock", {}},  {"node1x.sock", {}},
      {"local.lock", {}},  {"xnode1.sock", {}}, {".sock", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(watch::NodeOfSocketName(c.name), c.node) << c.name;
}

// Sets XDG_RUNTIME_DIR for one test and puts it back.
class RuntimeDirSetting {
 public:
  explicit RuntimeDirSetting(const char* value) {
    // Copied into a string of its own, since the setenv below may change or free what getenv
    // points to.
    if (const char* old = getenv("XDG_RUNTIME_DIR")) old_ = old;
    if (value == nullptr) {
      // Null means no variable at all, which is a different case from one set to the empty string.
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", value, 1);
    }
  }
  ~RuntimeDirSetting() {
    // The destructor also runs when a failed ASSERT leaves the test early, so later tests see the
    // old value, or none if there was none.
    if (old_) {
      setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(WatchProtocol, TheSocketDirectory) {
  testing::TempDir game;
  struct stat st {};
  ASSERT_EQ(stat(game.path().c_str(), &st), 0);
  char key[64];
  // The key is the game directory's device and inode in hex: device 0x801 and inode 0x1a2b give
  // "801-1a2b". Two 64-bit numbers need at most 33 characters and the terminator, so 64 is enough.
  std::snprintf(key, sizeof key, "%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  const struct {
    const char* runtime;
    std::string expected;
  } cases[] = {
      {nullptr, game.path() + "/run"},
      {"", game.path() + "/run"},
      {"relative/dir", game.path() + "/run"},  // would move with the working directory
      {"/run/user/1000", "/run/user/1000/dankmire/" + std::string(key)},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so each case starts from the environment the test began
    // with.
    RuntimeDirSetting setting(c.runtime);
    EXPECT_EQ(watch::SocketDirectory(game.path()), c.expected) << (c.runtime ? c.runtime : "unset");
  }
  // Without this, a runtime directory set on the machine running the test would be used instead of
  // ./run.
  RuntimeDirSetting unset(nullptr);
  EXPECT_EQ(watch::SocketDirectory(""), "./run");
}

// Two game directories of one user each have their own place in $XDG_RUNTIME_DIR, whatever
// path names them; the place of the one is the same by any path to it.
TEST(WatchProtocol, EachGameDirectoryHasItsOwnRuntimePlace) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "a");
  fs::create_directories(tmp / "b");
  fs::create_directory_symlink(tmp / "a", tmp / "link");
  RuntimeDirSetting setting("/run/user/1000");
  EXPECT_NE(watch::SocketDirectory(tmp / "a"), watch::SocketDirectory(tmp / "b"));
  EXPECT_EQ(watch::SocketDirectory(tmp / "a"), watch::SocketDirectory(tmp / "link"));
  // The path goes through b and back, yet ends at the same inode; a key made from the path's text
  // would differ here.
  EXPECT_EQ(watch::SocketDirectory(tmp / "a"), watch::SocketDirectory(tmp / "b/../a"));
  // Short enough for any node's socket below a usual runtime directory.
  EXPECT_LE((watch::SocketDirectory(tmp / "a") + "/" + watch::SocketName(99)).size(), 107u);
}

int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts as zeros and the copy stops one byte short of the end, so the path is
  // always terminated.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  // Succeeds as soon as the connection is queued, before the server accepts it, which lets one
  // thread connect first and serve afterwards. The caller closes the descriptor; -1 means no
  // connection.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One pass of the door's wait over the server alone.
void ServeOnce(WatchServer& server, int timeout_ms = 100) {
  // Built anew for each pass, because the set of descriptors changes as watchers come and go.
  std::vector<pollfd> fds;
  server.AddPollFds(fds);
  poll(fds.data(), fds.size(), timeout_ms);
  // Serve gets the same entries in the same order, now with what poll found in them.
  server.Serve(fds.data(), fds.size());
}

// Everything the door has sent the watcher by now, as frames.
std::vector<watch::Frame> Received(int fd, FrameReader& reader) {
  char buffer[65536];
  // Ends both when nothing more is waiting (-1) and when the server has closed (0); a test that
  // needs to tell them apart calls recv itself.
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
    reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  std::vector<watch::Frame> frames;
  while (std::optional<watch::Frame> frame = reader.Next()) frames.push_back(*frame);
  return frames;
}

class WatchServerTest : public ::testing::Test {
 protected:
  std::string dir() const { return tmp_.path() + "/run"; }
  testing::TempDir tmp_;
};

TEST_F(WatchServerTest, OffersThePrivateSocketAndTakesItAwayAtTheEnd) {
  std::unique_ptr<WatchServer> server = WatchServer::Offer(dir(), 2);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->socket_path(), dir() + "/node2.sock");
  struct stat st {};
  ASSERT_EQ(stat(dir().c_str(), &st), 0);
  // The mask takes in the setuid, setgid and sticky bits too, so the mode must be 0700 exactly.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(server->socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A second door on the node is turned away, and the first keeps its socket.
  EXPECT_EQ(WatchServer::Offer(dir(), 2), nullptr);
  EXPECT_TRUE(fs::exists(server->socket_path()));
  // Another node beside it is its own.
  EXPECT_TRUE(WatchServer::Offer(dir(), 3));

  // Kept now, because the server cannot be asked for its path once it is gone.
  const std::string path = server->socket_path();
  server.reset();
  EXPECT_FALSE(fs::exists(path));
}

// In $XDG_RUNTIME_DIR the directory of all games is made with the game's own below it, both
// private.
TEST_F(WatchServerTest, TheRuntimePlaceIsMadeWithItsParent) {
  RuntimeDirSetting setting(tmp_.path().c_str());
  const std::string dir = watch::SocketDirectory(tmp_.path());
  // Neither this parent nor the directory below it exists yet, so Offer has two levels to make.
  ASSERT_EQ(fs::path(dir).parent_path(), fs::path(tmp_.path()) / "dankmire");
  std::unique_ptr<WatchServer> server = WatchServer::Offer(dir, 1);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->socket_path(), dir + "/node1.sock");
  EXPECT_EQ(fs::status(tmp_.path() + "/dankmire").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
}

// A watcher past the most a door takes is told so, then let go; it is sent no screen.
TEST_F(WatchServerTest, AWatcherPastTheMostIsToldTheDoorIsFull) {
  std::unique_ptr<WatchServer> server = WatchServer::Offer(dir(), 1);
  ASSERT_TRUE(server);
  std::vector<int> fds;
  // One more than the limit, by the <=. Each is served before the next connects, so the last one
  // is surely the one too many.
  for (std::size_t i = 0; i <= WatchServer::kMaxWatchers; ++i) {
    fds.push_back(Connect(server->socket_path()));
    ASSERT_GE(fds.back(), 0);
    ServeOnce(*server);
  }
  EXPECT_EQ(server->watchers(), WatchServer::kMaxWatchers);
  FrameReader reader;
  const std::vector<watch::Frame> frames = Received(fds.back(), reader);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].type, FrameType::kFull);
  EXPECT_EQ(watch::DecodeFull(frames[0].payload), static_cast<int>(WatchServer::kMaxWatchers));
  char byte = 0;
  // 0 is the end of the stream; a connection still open with nothing to read would give -1.
  EXPECT_EQ(recv(fds.back(), &byte, 1, MSG_DONTWAIT), 0) << "and closed";
  for (const int fd : fds) close(fd);
}

TEST_F(WatchServerTest, AnOpenDirectoryIsClosedAndAStaleSocketReplaced) {
  fs::create_directory(dir());
  // Set apart from the creation, since the umask would take bits from a mode given there.
  fs::permissions(dir(), fs::perms::all);
  // A plain file under the socket's name is enough to be in the way; the temporary stream is
  // closed at the end of the statement, before Offer runs.
  std::ofstream(dir() + "/node1.sock") << "left by a door that was killed";
  std::unique_ptr<WatchServer> server = WatchServer::Offer(dir(), 1);
  ASSERT_TRUE(server);
  EXPECT_EQ(fs::status(dir()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(server->socket_path()).type(), fs::file_type::socket);
}

TEST_F(WatchServerTest, AWatcherGetsHelloThenTheScreenAndSendsOnlySysopKeys) {
  std::unique_ptr<WatchServer> server = WatchServer::Offer(dir(), 1);
  ASSERT_TRUE(server);
  // The source says node 0, but the hello below carries 1: the server puts in the node it was
  // offered for.
  server->SetStatusSource([] { return watch::Status{0, 50, 42, "Bud"}; });
  const Screen menu = SampleScreen('M');
  // Published before anyone watches, so the server has to keep it for the watcher that comes
  // later.
  server->Publish(menu);
  const int fd = Connect(server->socket_path());
  ASSERT_GE(fd, 0);
  ServeOnce(*server);
  ASSERT_EQ(server->watchers(), 1u);
  FrameReader reader;
  std::vector<watch::Frame> frames = Received(fd, reader);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(watch::DecodeHello(frames[0].payload), (watch::Status{1, 50, 42, "Bud"}));
  EXPECT_EQ(watch::DecodeScreen(frames[1].payload), menu);

  // The same screen again costs nothing; a new one is sent.
  server->Publish(menu);
  EXPECT_TRUE(Received(fd, reader).empty());
  const Screen next = SampleScreen('N');
  server->Publish(next);
  frames = Received(fd, reader);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(watch::DecodeScreen(frames[0].payload), next);

  // Five frames in one send: 0x10, F3 and the hello are passed over, and F8 behind them still
  // arrives, so a frame that is not wanted costs the watcher neither its connection nor its later
  // keys.
  const std::string keys = watch::EncodeKey(scan::kPgUp) + watch::EncodeKey(0x10) +
                           watch::EncodeKey(scan::kF3) + watch::EncodeFrame(FrameType::kHello, "") +
                           watch::EncodeKey(scan::kF8);
  ASSERT_EQ(send(fd, keys.data(), keys.size(), 0), static_cast<ssize_t>(keys.size()));
  ServeOnce(*server);
  // A peek leaves the key queued, so the take after it gets the same one.
  EXPECT_EQ(server->PeekKey(), scan::kPgUp);
  EXPECT_EQ(server->TakeKey(), scan::kPgUp);
  EXPECT_EQ(server->TakeKey(), scan::kF8);
  EXPECT_EQ(server->TakeKey(), 0);

  // A watcher that leaves is let go.
  close(fd);
  // The closed end makes the poll return, and Serve then finds the watcher gone.
  ServeOnce(*server);
  EXPECT_EQ(server->watchers(), 0u);
}

TEST_F(WatchServerTest, AWatcherThatNeverReadsIsDroppedAndNeverBlocksTheDoor) {
  std::unique_ptr<WatchServer> server = WatchServer::Offer(dir(), 1);
  ASSERT_TRUE(server);
  const int silent = Connect(server->socket_path());
  const int reading = Connect(server->socket_path());
  ServeOnce(*server);
  // A second pass in case the first took only one of the two; it does not wait, as there may be
  // nothing left to take.
  ServeOnce(*server, 0);
  ASSERT_EQ(server->watchers(), 2u);
  FrameReader reader;
  int published = 0;
  // Far more screens than any socket buffer holds; Publish returning at all shows it never
  // waits for the silent one.
  for (; published < 2000 && server->watchers() == 2; ++published) {
    // 'A' and 'B' take turns because a screen equal to the last one is not sent and would never
    // fill the silent watcher's buffer.
    server->Publish(SampleScreen(static_cast<char>('A' + published % 2)));
    // Read and thrown away, only to keep this watcher's buffer from filling as well.
    Received(reading, reader);
  }
  EXPECT_EQ(server->watchers(), 1u) << "after " << published << " screens";
  server->Publish(SampleScreen('Z'));
  const std::vector<watch::Frame> frames = Received(reading, reader);
  ASSERT_FALSE(frames.empty());
  // Dropping the silent watcher must not have cut the other's stream: its last frame is still
  // whole and the newest.
  EXPECT_EQ(watch::DecodeScreen(frames.back().payload), SampleScreen('Z'));
  close(silent);
  close(reading);
}

TEST(WatchKeyboard, LocalKeysFirstAndTheWatchersKeysMarked) {
  testing::TempDir tmp;
  std::unique_ptr<WatchServer> server = WatchServer::Offer(tmp.path() + "/run", 1);
  ASSERT_TRUE(server);
  const int fd = Connect(server->socket_path());
  ServeOnce(*server);
  const std::string keys = watch::EncodeKey(scan::kF5) + watch::EncodeKey(scan::kPgDn);
  ASSERT_EQ(send(fd, keys.data(), keys.size(), 0), static_cast<ssize_t>(keys.size()));
  ServeOnce(*server);

  testing::FakeKeyboard local;
  // The same key as the watcher's first, so only LastKeyFromWatcher can tell the two apart.
  local.PressExtended(scan::kF5);
  WatchKeyboard keyboard(local, server.get());
  // Peek gives an extended key as its negated scan code, Poll as a zero byte and the code. The
  // strings below state their length, 2, since a literal starting with a zero byte would otherwise
  // be empty.
  EXPECT_EQ(keyboard.Peek(), -scan::kF5);
  EXPECT_FALSE(keyboard.LastKeyFromWatcher());
  EXPECT_EQ(keyboard.Poll(), std::string("\0\x3F", 2));
  EXPECT_FALSE(keyboard.LastKeyFromWatcher());
  // The local F5 has been taken, so the look moves on to the watcher's and the mark changes with
  // it.
  EXPECT_EQ(keyboard.Peek(), -scan::kF5);
  EXPECT_TRUE(keyboard.LastKeyFromWatcher());
  EXPECT_EQ(keyboard.Poll(), std::string("\0\x3F", 2));
  EXPECT_TRUE(keyboard.LastKeyFromWatcher());
  EXPECT_EQ(keyboard.Poll(), std::string("\0\x51", 2));
  EXPECT_EQ(keyboard.Poll(), "");
  // A poll that finds no key clears the mark, so it does not linger from the key before.
  EXPECT_FALSE(keyboard.LastKeyFromWatcher());

  // A key shown by a look is the one the next poll takes, though a local key came since.
  ASSERT_EQ(send(fd, keys.data(), keys.size(), 0), static_cast<ssize_t>(keys.size()));
  ServeOnce(*server);
  EXPECT_EQ(keyboard.Peek(), -scan::kF5);
  local.Press("x");
  EXPECT_EQ(keyboard.Poll(), std::string("\0\x3F", 2));
  EXPECT_TRUE(keyboard.LastKeyFromWatcher());
  EXPECT_EQ(keyboard.Poll(), "x");
  EXPECT_EQ(keyboard.Poll(), std::string("\0\x51", 2));
  close(fd);

  // Without a server only the local keyboard is asked, and the polls above have emptied it.
  WatchKeyboard alone(local, nullptr);
  EXPECT_EQ(alone.Poll(), "");
  EXPECT_EQ(alone.Peek(), 0);
}

}  // namespace
}  // namespace dankmire
