// dankmire-server's command line.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "server/net_address.h"

namespace dankmire::server {

struct ServerOptions {
  enum class Mode { kServe, kHelp, kVersion };
  Mode mode = Mode::kServe;
  std::vector<Endpoint> telnet;
  std::vector<Endpoint> rlogin;
  int nodes = 8;
  int minutes = 60;
  int per_address = 2;
  int max_pending = 64;
  int handshake_seconds = 10;
  bool ask_name = false;
  bool proxy_protocol = false;
  std::vector<AddressRange> proxy_from;
  std::string user;      // empty: stay the user it was started as (never root)
  std::string game_dir;  // empty: the current directory
  std::string door;      // empty: `dankmire` beside the server, else on PATH
  std::string drop_dir = "drop";
};

// Refused connections that may linger at once, their callers' last bytes read and dropped;
// past it, one is closed as soon as its message is sent.
inline int MostLingering(const ServerOptions& options) { return std::max(options.max_pending, 64); }

// The options, or failed with what is wrong.
Result<ServerOptions> ParseServerOptions(const std::vector<std::string>& args);

extern const std::string_view kServerUsage;
extern const std::string_view kServerHelp;

}  // namespace dankmire::server
