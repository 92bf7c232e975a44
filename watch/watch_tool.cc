// The command line of dankmire-watch: options, --list and the usage text.
#include "watch/watch_tool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "platform/cp437.h"
#include "platform/sysop_keys.h"
#include "watch/watch_session.h"

namespace dankmire::watch {
namespace {

constexpr std::string_view kUsageCommands =
    "usage: dankmire-watch N [--dir DIR] [--view-only]   watch node N (0 or local: the local "
    "game)\n"
    "       dankmire-watch --list [--dir DIR]            list the running nodes\n";

// The keys named are the ones the door takes from a watcher.
std::string Usage() {
  return std::string(kUsageCommands) + "Keys: " + WatcherKeyNames() +
         " as on the door's local keyboard; Ctrl-] detaches.\n";
}

// ParseNode also limits the text to two characters, so raising this above 99 has no effect unless
// that length test changes with it.
constexpr int kMaxNode = 99;

// Both "local" and "0" give node 0. The length and digit tests run before std::stoi, so it can
// neither throw nor overflow: "07" gives 7, while "100", "-1" and the empty string give nullopt.
std::optional<int> ParseNode(const std::string& text) {
  if (text == "local") return 0;
  if (text.empty() || text.size() > 2 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int node = std::stoi(text);
  return node <= kMaxNode ? std::optional<int>(node) : std::nullopt;
}

// Failed when the combination of options given makes no command.
dankmire::Status CheckCombination(const Options& options, bool node_given) {
  // kWatch is the default mode, so an empty command line ends here. The separate flag is needed
  // because node 0 is a valid choice and also the value Options starts with.
  if (options.mode == Options::Mode::kWatch && !node_given) {
    return dankmire::Status::Failed("which node? give its number, or --list");
  }
  if (options.mode == Options::Mode::kList && (node_given || options.view_only)) {
    return dankmire::Status::Failed("--list takes no node and no --view-only");
  }
  return dankmire::Status::Done();
}

// Problems go to err even when some nodes are listed, and the status is then still 0. It is 1 only
// when no door answered and at least one problem was met.
int List(const Options& options, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> dirs = SocketDirectories(options.game_dir);
  // A node offered by two directories is kept once, so it is contacted and listed once, and the
  // list comes out in ascending order.
  std::set<int> nodes;
  // What kept a door from being seen; with nothing listed, these are the answer.
  std::vector<std::string> problems;
  for (const std::string& dir : dirs) {
    // A directory that is not there has no door in it; one that cannot be read may.
    if (const Result<std::set<int>> offered = NodesOffered(dir); offered.ok()) {
      nodes.insert(offered->begin(), offered->end());
    } else if (offered.status().failed()) {
      problems.push_back(offered.status().reason());
    }
  }
  std::vector<Status> running;
  for (const int node : nodes) {
    const Result<Connection> connection = ConnectToNode(dirs, node);
    if (!connection.ok()) {
      // A missing result is passed over in silence, since a socket left by a door that is gone is
      // no problem to report.
      if (connection.status().failed()) problems.push_back(connection.status().reason());
      continue;
    }
    // Each connection gets its own reader, so bytes buffered from one door cannot be taken for the
    // next door's hello.
    FrameReader reader;
    if (const Result<Status> hello = ReadHello(connection->fd.get(), reader); hello.ok()) {
      running.push_back(*hello);
    } else {
      problems.push_back(NodeText(node) + ": " + hello.status().reason());
    }
  }
  for (const std::string& problem : problems) err << "dankmire-watch: " << problem << "\n";
  if (running.empty()) {
    if (!problems.empty()) return 1;
    out << "No door is running (looked in " << Places(dirs) << ").\n";
    return 0;
  }
  out << ListHeader();
  for (const Status& status : running) out << ListLine(status);
  return 0;
}

// A game directory that is not there cannot have a door running in it.
bool GameDirectoryThere(const Options& options, std::ostream& err) {
  const std::string dir = options.game_dir.empty() ? "." : options.game_dir;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    err << "dankmire-watch: " << ShownPath(dir) << ": " << std::strerror(errno) << "\n";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    err << "dankmire-watch: " << ShownPath(dir) << ": not a directory\n";
    return false;
  }
  return true;
}

}  // namespace

// Arguments are taken left to right and the first error ends the parse. --help returns at once, so
// it skips the later arguments and the combination check, but not an error that came before it.
Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  bool node_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.mode = Options::Mode::kHelp;
      return options;
    }
    if (arg == "--list") {
      options.mode = Options::Mode::kList;
    } else if (arg == "--view-only") {
      options.view_only = true;
    } else if (arg == "--dir") {
      if (i + 1 == args.size()) return dankmire::Status::Failed("--dir needs the game directory");
      // The next argument is taken whatever it looks like, so "--dir --list" names a directory
      // called "--list". If --dir is repeated, the last one counts.
      options.game_dir = args[++i];
    } else if (!arg.empty() && arg[0] != '-' && !node_given) {
      const std::optional<int> node = ParseNode(arg);
      if (!node) return dankmire::Status::Failed("not a node number: " + arg);
      options.node = *node;
      node_given = true;
    } else {
      // A second node lands here too: "3 4" fails with "unknown argument: 4", as does "-1",
      // because of its dash.
      return dankmire::Status::Failed("unknown argument: " + arg);
    }
  }
  // This has to wait for the end of the loop, because options may come in any order, as in
  // "--view-only 3".
  if (dankmire::Status whole = CheckCombination(options, node_given); !whole.ok()) return whole;
  return options;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, bytes from 128 up are negative and would pass the test for control
    // bytes without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      // Room for the backslash, the x, two hex digits and the terminating NUL: byte 27 becomes
      // \x1B.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else if (byte >= 128) {
      out += Cp437ToUtf8(byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string ListHeader() { return "node   caller                            level  time left\n"; }

std::string ListLine(const Status& status) {
  const std::string node = status.node == 0 ? "local" : std::to_string(status.node);
  // The name may be long and grows when made printable: it is padded, never cut, so the level
  // and time always follow it.
  std::string caller = Printable(status.caller);
  if (caller.size() < 32) caller.resize(32, ' ');
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, " %6d  %d min\n", status.level, status.minutes_left);
  std::string line = node;
  // Six columns and the joining space put the caller in the eighth column, under its heading. The
  // max keeps resize from cutting a longer node text.
  line.resize(std::max<std::size_t>(node.size(), 6), ' ');
  return line + " " + caller + numbers;
}

// Returns 2 for a bad command line and 1 for an unusable game directory; otherwise the status is
// that of List or Watch, or 0 for help.
int RunWatchTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Result<Options> options = ParseOptions(args);
  if (!options.ok()) {
    err << "dankmire-watch: " << options.status().reason() << "\n" << Usage();
    return 2;
  }
  // Help is exempt, so the usage text can be had even where the game directory is not there.
  if (options->mode != Options::Mode::kHelp && !GameDirectoryThere(*options, err)) return 1;
  switch (options->mode) {
    case Options::Mode::kHelp:
      out << Usage();
      return 0;
    case Options::Mode::kList:
      return List(*options, out, err);
    case Options::Mode::kWatch:
      break;
  }
  return Watch(WatchTarget{options->node, options->game_dir, options->view_only}, out, err);
}

}  // namespace dankmire::watch
