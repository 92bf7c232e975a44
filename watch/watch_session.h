// dankmire-watch's side of a door's node: finding and reaching the door's socket, its hello,
// and the session that shows the door's screen on the sysop's terminal and sends the sysop keys
// back.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"
#include "platform/watch_protocol.h"

namespace dankmire::watch {

// "node N", or "the local game" for node 0.
std::string NodeText(int node);

// A path as the sysop is shown it: absolute, so a message says where, wherever it was run.
std::string ShownPath(const std::string& path);
// "A and B", each place shown whole.
std::string Places(const std::vector<std::string>& dirs);

// The directories a door of game_dir may have its sockets in, most likely first.
std::vector<std::string> SocketDirectories(const std::string& game_dir);

// The nodes that have a socket in dir. Missing when dir is not there, which has no door in
// it; failed, with why (and how to get in), when it cannot be read.
Result<std::set<int>> NodesOffered(const std::string& dir);

// A connection to a node's door.
struct Connection {
  UniqueFd fd;
  std::string path;
};
// Missing when no door is there (no socket, or one left by a door that is gone); failed when
// something stood in the way (another user's directory, a path too long for a socket). Either
// way the reason says where it looked.
Result<Connection> ConnectToNode(const std::vector<std::string>& dirs, int node);

// Reads from the door until its first frame is there: the hello of a version this watcher
// understands, or failed with what came instead (the door is full, it refused, it speaks
// another version, it did not answer).
Result<watch::Status> ReadHello(int fd, FrameReader& reader);

// What to watch.
struct WatchTarget {
  int node = 0;          // 0: the local game
  std::string game_dir;  // empty: the current directory
  bool view_only = false;
};

// Shows the node's screen on this terminal until the sysop detaches, the call ends, the
// terminal goes or a signal ends it; how it ended goes to out, why it could not start to err.
// The exit status.
int Watch(const WatchTarget& target, std::ostream& out, std::ostream& err);

}  // namespace dankmire::watch
