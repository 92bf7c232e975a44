// The watcher's side of a node's socket: the door's hello, or what came instead; a door there,
// none, or a socket left behind; the nodes a directory offers.
#include "watch/watch_session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "temp_dir.h"

namespace dankmire::watch {
namespace {

namespace fs = std::filesystem;

TEST(WatchSessionHello, TheFirstFrameIsAHelloOrSaysWhyNot) {
  const Status bud{2, 50, 42, "Bud"};
  std::string other_version = EncodeHello(bud);
  other_version[kHeaderSize] = static_cast<char>(kVersion + 1);
  const struct {
    const char* label;
    std::string sent;     // then the door's end closes
    std::string refusal;  // empty: the hello is read
  } cases[] = {
      {"a hello", EncodeHello(bud), ""},
      {"a hello, a screen behind it", EncodeHello(bud) + EncodeScreen(Screen{}), ""},
      {"the door is full", EncodeFull(8),
       "the door already has 8 watchers, as many as it takes; one of them must detach first"},
      {"a screen first", EncodeScreen(Screen{}), "the door did not greet"},
      {"another version", other_version,
       "the door speaks version 2, this dankmire-watch version 1"},
      {"closed at once", "", "the door refused the connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd watcher(pair[0]);
    UniqueFd door(pair[1]);
    // In two writes, the first cut inside the first frame's header.
    for (const std::string_view piece :
         {std::string_view(c.sent).substr(0, 2),
          std::string_view(c.sent).substr(std::min<std::size_t>(2, c.sent.size()))}) {
      ASSERT_EQ(send(door.get(), piece.data(), piece.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(piece.size()));
    }
    door.reset();
    FrameReader reader;
    const Result<Status> hello = ReadHello(watcher.get(), reader);
    if (c.refusal.empty()) {
      ASSERT_TRUE(hello.ok()) << hello.status().reason();
      EXPECT_EQ(*hello, bud);
    } else {
      EXPECT_TRUE(hello.status().failed());
      EXPECT_EQ(hello.status().reason(), c.refusal);
    }
  }
}

// A socket bound at path; listening, or closed again as a door that is gone leaves it.
UniqueFd BindAt(const std::string& path, bool listening) {
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  if (listening && listen(fd.get(), 1) != 0) return {};
  if (!listening) fd.reset();
  return fd;
}

TEST(WatchSessionConnect, ADoorIsReachedAndNoDoorIsMissing) {
  testing::TempDir dir;
  const UniqueFd door = BindAt(dir / "node1.sock", true);
  ASSERT_TRUE(door);
  BindAt(dir / "node2.sock", false);
  const Result<Connection> one = ConnectToNode({dir.path()}, 1);
  ASSERT_TRUE(one.ok()) << one.status().reason();
  EXPECT_EQ(one->path, dir / "node1.sock");
  for (const int node : {2, 3}) {  // a socket left behind, and none
    SCOPED_TRACE(node);
    const Result<Connection> none = ConnectToNode({dir.path()}, node);
    EXPECT_TRUE(none.status().missing());
    EXPECT_EQ(none.status().reason(), "no door is running as node " + std::to_string(node) +
                                          " (looked in " + dir.path() + ")");
  }
}

TEST(WatchSessionConnect, ADirectoryOffersTheNodesOfItsSockets) {
  testing::TempDir dir;
  for (const char* name :
       {"node2.sock", "local.sock", "node12.sock", "node2.lock", "node02.sock", "notes.txt"}) {
    dir.Write(name, "");
  }
  const Result<std::set<int>> offered = NodesOffered(dir.path());
  ASSERT_TRUE(offered.ok()) << offered.status().reason();
  EXPECT_EQ(*offered, (std::set<int>{0, 2, 12}));
  EXPECT_TRUE(NodesOffered(dir / "run").status().missing());
}

}  // namespace
}  // namespace dankmire::watch
