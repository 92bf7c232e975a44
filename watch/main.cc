// dankmire-watch: watches and steers a running door's node from the sysop's terminal.
#include <iostream>
#include <string>
#include <vector>

#include "watch/watch_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return dankmire::watch::RunWatchTool(args, std::cout, std::cerr);
}
