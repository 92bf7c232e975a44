// errno made a Status: the one place that says which system errors mean "missing" and which
// mean "out of descriptors". For the platform's implementations and the tools' system code;
// the door and the game see only the Status.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/result.h"

namespace dankmire {

inline Status ErrnoStatus(int error) {
  std::string reason = std::strerror(error);
  if (error == ENOENT) return Status::Missing(std::move(reason));
  if (error == EMFILE || error == ENFILE) return Status::OutOfDescriptors(std::move(reason));
  return Status::Failed(std::move(reason));
}

// The Status of the errno the last failed call left.
inline Status LastErrnoStatus() { return ErrnoStatus(errno); }

}  // namespace dankmire
