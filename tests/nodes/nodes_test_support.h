// What the tests of dankmire-nodes share: records that differ in every field, the tool run in
// process, and a file read whole.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nodes/node_records.h"
#include "nodes/nodes_tool.h"

namespace dankmire::testing {

using nodes::NodeRecord;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline NodeRecord Sample(std::string path, std::string drop, std::string irq = "",
                         std::string fossil = "N", std::string speed = "0") {
  NodeRecord r;
  r.drop_path = std::move(path);
  r.drop_file = std::move(drop);
  r.irq = std::move(irq);
  r.fossil = std::move(fossil);
  r.speed = std::move(speed);
  return r;
}

// Three records that differ in every field, so a write that strays shows up.
inline std::string ThreeRecords() {
  return nodes::FormatRecord(Sample("/srv/bbs/node1", "DOOR.SYS", "4", "Y", "38400")) +
         nodes::FormatRecord(Sample("/srv/bbs/node2", "DORINFO1.DEF", "", "N", "0")) +
         nodes::FormatRecord(Sample("/srv/bbs/node3", "TRIBBS.SYS", "11", "N", "2400"));
}

struct Tool {
  int status = -1;
  std::string out;
  std::string err;
};

inline Tool RunTool(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  Tool t;
  t.status = nodes::RunNodesTool(args, out, err);
  t.out = out.str();
  t.err = err.str();
  return t;
}

}  // namespace dankmire::testing
