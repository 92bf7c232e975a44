// The command line of dankmire-nodes: `list` and `set`, their messages and exit statuses.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "nodes/node_records.h"

namespace dankmire::nodes {

// The listing of `dankmire-nodes list`: one line per node.
std::string FormatListing(const std::vector<NodeRecord>& records);

// The whole tool: args without the program name; its output and messages go to out and err.
// Returns the exit status: 0 done, 1 refused or failed, 2 a command line it does not understand.
int RunNodesTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dankmire::nodes
