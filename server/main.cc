// dankmire-server: serves the door to telnet and rlogin callers with no BBS in between.
#include <string>
#include <vector>

#include "server/server.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return dankmire::server::RunServer(args);
}
