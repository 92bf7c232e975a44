// The blocking-mode guard: what it changes, and that every way out puts the flags back.
#include "platform/terminal_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace dankmire {
namespace {

bool NonBlocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

struct Pipe {
  explicit Pipe(bool non_blocking) {
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | (non_blocking ? O_NONBLOCK : 0)), 0);
  }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2];
};

TEST(BlockingModeTest, ChangesOnlyONonblockAndPutsTheFlagsBackAtEveryEnd) {
  struct Case {
    const char* name;
    bool non_blocking_before;
    Blocking wanted;
  } cases[] = {
      {"blocking made non-blocking", false, Blocking::kNonBlocking},
      {"non-blocking made blocking", true, Blocking::kBlocking},
      {"already as wanted", true, Blocking::kNonBlocking},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe(c.non_blocking_before);
    const int fd = pipe.fds[1];
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
    const int before = fcntl(fd, F_GETFL);
    const bool wanted = c.wanted == Blocking::kNonBlocking;
    {
      BlockingMode mode(fd, c.wanted);
      EXPECT_EQ(NonBlocking(fd), wanted);
      EXPECT_TRUE(fcntl(fd, F_GETFL) & O_APPEND);
      mode.Restore();
      EXPECT_EQ(fcntl(fd, F_GETFL), before);
      mode.Restore();  // twice is once
      EXPECT_EQ(fcntl(fd, F_GETFL), before);
      mode.Reenter();
      EXPECT_EQ(NonBlocking(fd), wanted);
      mode.Reenter();  // does not take the changed flags for the ones from before
    }
    EXPECT_EQ(fcntl(fd, F_GETFL), before);
  }
}

// stdin and stdout on one terminal share their flags: ended in reverse, the first guard's
// record from before wins.
TEST(BlockingModeTest, TwoGuardsOnOneOpenFileEndedInReverseLeaveItAsItWas) {
  Pipe pipe(false);
  const int copy = dup(pipe.fds[0]);
  ASSERT_GE(copy, 0);
  {
    BlockingMode in(pipe.fds[0], Blocking::kNonBlocking);
    BlockingMode out(copy, Blocking::kNonBlocking);
    EXPECT_TRUE(NonBlocking(copy));
  }
  EXPECT_FALSE(NonBlocking(pipe.fds[0]));
  close(copy);
}

TEST(BlockingModeTest, AClosedOrMissingDescriptorIsLeftAlone) {
  for (const int fd : {-1, 1000}) {
    BlockingMode mode(fd, Blocking::kNonBlocking);
    mode.Restore();
    mode.Reenter();
  }
}

}  // namespace
}  // namespace dankmire
