// dankmire-server's command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The options, or nullopt with error set to what is wrong.
std::optional<ServerOptions> ParseServerOptions(const std::vector<std::string>& args,
                                                std::string& error);

extern const std::string_view kServerUsage;
extern const std::string_view kServerHelp;

}  // namespace dankmire::server
