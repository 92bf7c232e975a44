// A system call's failure as the server reports it: what it was doing, then the system's reason.
#pragma once

#include <string_view>

#include "platform/result.h"

namespace dankmire::server {

// "cannot listen on 0.0.0.0:23: Permission denied", from the errno the failed call left.
Status SystemFailure(std::string_view what);

}  // namespace dankmire::server
