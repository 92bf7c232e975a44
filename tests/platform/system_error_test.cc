// errno made a Status: which errors are missing things, which are descriptors run out, and that
// every one keeps the system's words.
#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace dankmire {
namespace {

TEST(ErrnoStatus, SaysMissingOutOfDescriptorsOrFailedInTheSystemsWords) {
  const struct {
    int error;
    Status::Code code;
    bool out_of_descriptors;
    const char* reason;
  } cases[] = {
      {ENOENT, Status::Code::kMissing, false, "No such file or directory"},
      {EMFILE, Status::Code::kFailed, true, "Too many open files"},
      {ENFILE, Status::Code::kFailed, true, "Too many open files in system"},
      {EACCES, Status::Code::kFailed, false, "Permission denied"},
      {ENOTDIR, Status::Code::kFailed, false, "Not a directory"},
      {EIO, Status::Code::kFailed, false, "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const Status status = ErrnoStatus(c.error);
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.out_of_descriptors(), c.out_of_descriptors);
    EXPECT_EQ(status.reason(), c.reason);
  }
}

}  // namespace
}  // namespace dankmire
