#include "server/server.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/result.h"
#include "platform/unique_fd.h"
#include "server/door_launch.h"
#include "server/listeners.h"
#include "server/node_setup.h"
#include "server/options.h"
#include "server/process_setup.h"
#include "server/server_log.h"
#include "server/server_loop.h"
#include "server/system_failure.h"

namespace dankmire::server {
namespace {

int CannotStart(const Status& why) {
  LogServer("cannot start: " + why.reason());
  return 1;
}

int CommandLineError(const Status& why) {
  std::fprintf(stderr, "dankmire-server: %s\n%.*s", why.reason().c_str(),
               static_cast<int>(kServerUsage.size()), kServerUsage.data());
  return 2;
}

int ShowAbout(ServerOptions::Mode mode) {
  if (mode == ServerOptions::Mode::kHelp) {
    std::printf("%.*s%.*s", static_cast<int>(kServerUsage.size()), kServerUsage.data(),
                static_cast<int>(kServerHelp.size()), kServerHelp.data());
  } else {
    std::printf("dankmire-server %s\n", DANKMIRE_VERSION);
  }
  return 0;
}

// The game directory made ready for the doors: the drop directory locked for this server (the
// lock is held as long as the descriptor), the node records pointing at it, no drop file left
// from before.
Result<UniqueFd> PrepareGameDirectory(const ServerOptions& options, const std::string& node_file) {
  Result<UniqueFd> lock = PrepareDropDirectory(options.drop_dir, options.nodes);
  if (!lock.ok()) return lock;
  const Result<NodeClaim> claim = ClaimNodeRecords(node_file, options.drop_dir, options.nodes);
  if (!claim.ok()) return claim.status();
  for (const std::string& written : claim->written) LogServer(written);
  if (!claim->refused.empty()) {
    const std::vector<std::string>& refused = claim->refused;
    for (std::size_t i = 0; i + 1 < refused.size(); ++i) LogServer(refused[i]);
    return Status::Failed(refused.back());
  }
  for (int node = 1; node <= options.nodes; ++node) RemoveDropFile(options.drop_dir, node);
  if (access(".", W_OK) != 0) {
    LogServer(
        "warning: the game directory is not writable by this user: the doors cannot "
        "write DANKMIRE.LOG, the player file or their watch sockets there");
  }
  return lock;
}

// Binds, gives up root, prepares the game directory and serves, in that order: the ports may
// need root, and nothing after them does.
int StartAndServe(const ServerOptions& options) {
  // Found before the change of directory, so a relative --door is taken from where the sysop
  // typed it.
  const Result<std::string> door = FindDoor(options.door);
  if (!door.ok()) return CannotStart(door.status());
  if (!options.game_dir.empty() && chdir(options.game_dir.c_str()) != 0) {
    return CannotStart(SystemFailure("--dir " + options.game_dir));
  }
  const Result<std::string> node_file = NodeRecordFile();
  if (!node_file.ok()) return CannotStart(node_file.status());
  if (geteuid() == 0 && options.user.empty()) {
    return CannotStart(Status::Failed(
        "started as root: give --user NAME, the user the doors are to run as (the server binds "
        "its ports first, then becomes that user)"));
  }
  Listeners listeners;
  if (const Status listening = listeners.Listen(options); !listening.ok()) {
    return CannotStart(listening);
  }
  if (!options.user.empty()) {
    if (const Status became = BecomeUser(options.user); !became.ok()) return CannotStart(became);
  }
  if (access(door->c_str(), X_OK) != 0) {
    return CannotStart(Status::Failed("the door " + *door + " cannot be run by this user"));
  }
  RaiseDescriptorLimit(options);
  const Result<UniqueFd> lock = PrepareGameDirectory(options, *node_file);
  if (!lock.ok()) return CannotStart(lock.status());
  ServerLoop loop(options, *door, std::move(listeners));
  if (const Status opened = loop.Open(); !opened.ok()) return CannotStart(opened);
  return loop.Serve();
}

}  // namespace

int RunServer(const std::vector<std::string>& args) {
  const Result<ServerOptions> options = ParseServerOptions(args);
  if (!options.ok()) return CommandLineError(options.status());
  if (options->mode != ServerOptions::Mode::kServe) return ShowAbout(options->mode);
  KeepStandardDescriptors();
  return StartAndServe(*options);
}

}  // namespace dankmire::server
