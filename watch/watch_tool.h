// dankmire-watch's command line: its options, --list, and the usage text; the session on the
// sysop's terminal is watch/watch_session.h.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/watch_protocol.h"

namespace dankmire::watch {

struct Options {
  enum class Mode { kWatch, kList, kHelp };
  Mode mode = Mode::kWatch;
  int node = 0;          // 0: the local game
  std::string game_dir;  // empty: the current directory
  bool view_only = false;
};

// The options, or failed with what is wrong with the command line.
Result<Options> ParseOptions(const std::vector<std::string>& args);

// Text of a drop file as the sysop's terminal can show it: CP437 in UTF-8, control bytes as
// \xNN.
std::string Printable(std::string_view text);

// One line of --list for a node.
std::string ListLine(const Status& status);
std::string ListHeader();

// Runs the tool; the exit status.
int RunWatchTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dankmire::watch
