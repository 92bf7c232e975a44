// One call on the real services: built in the order they stand on each other, taken down in
// the reverse order, which leaves the terminals as the call found them.
#pragma once

#include <string>

#include "platform/line_claim.h"

namespace dankmire {

// Runs the call the command-line tail names (a node number, or nothing for a local game) and
// writes its line in the call log. inherited: what was open when the program started, so only
// those can be the caller's line. Always 0: the sysop is told of any trouble.
int RunCall(const std::string& tail, const StartDescriptors& inherited);

}  // namespace dankmire
