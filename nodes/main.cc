// dankmire-nodes: lists and writes the records of the door's node record file.
#include <iostream>
#include <string>
#include <vector>

#include "nodes/nodes_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return dankmire::nodes::RunNodesTool(args, std::cout, std::cerr);
}
