// dankmire-watch: shows a running door's local screen on the sysop's own terminal and passes
// the sysop keys back, or lists the nodes that are running.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/watch_protocol.h"

namespace dankmire::watch {

struct Options {
  enum class Mode { kWatch, kList, kHelp };
  Mode mode = Mode::kWatch;
  int node = 0;          // 0: the local game
  std::string game_dir;  // empty: the current directory
  bool view_only = false;
};

// The options, or nullopt with error set to what is wrong.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// The directories a door of game_dir may have its sockets in, most likely first.
std::vector<std::string> SocketDirectories(const std::string& game_dir);

// A connection to a node's door, or why there is none.
struct Connection {
  int fd = -1;
  std::string path;
  std::string error;
  // No door is there: no socket, or one left by a door that is gone. Otherwise the error says
  // what stood in the way (another user's directory, a path too long for a socket).
  bool no_door = false;
};
Connection ConnectToNode(const std::vector<std::string>& dirs, int node);

// A path as the sysop is shown it: absolute, so a message says where, wherever it was run.
std::string ShownPath(const std::string& path);

// Text of a drop file as the sysop's terminal can show it: CP437 in UTF-8, control bytes as
// \xNN.
std::string Printable(std::string_view text);

// One line of --list for a node.
std::string ListLine(const Status& status);
std::string ListHeader();

// Runs the tool; the exit status.
int RunWatchTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dankmire::watch
