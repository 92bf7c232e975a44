// The server process's own set-up at its start: its standard descriptors, the user it becomes,
// and its descriptor limit.
#pragma once

#include <string>

#include "platform/result.h"
#include "server/options.h"

namespace dankmire::server {

// Standard input, output and error kept open, on /dev/null when they were closed, so no
// socket or file of the server's ever becomes one of them.
void KeepStandardDescriptors();

// The server become user `name` for good, when it was started as root; done at once when it
// runs as that user already. Failed when it may not become that user, or is not.
Status BecomeUser(const std::string& name);

// As many descriptors as the system lets this user have: each connection holds one, each
// call two. Said in the log when even that is too few for the limits given.
void RaiseDescriptorLimit(const ServerOptions& options);

}  // namespace dankmire::server
