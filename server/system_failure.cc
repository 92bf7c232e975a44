/*
 * Turns the current errno into a failed Status, prefixed with what was being attempted.
 */
#include "server/system_failure.h"

#include <string>

#include "platform/system_error.h"

namespace dankmire::server {

Status SystemFailure(std::string_view what) {
  return Status::Failed(std::string(what) + ": " + LastErrnoStatus().reason());
}

}  // namespace dankmire::server
