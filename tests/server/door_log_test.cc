// A door's standard error into the server's log: one line each, bounded, escaped, and what the
// door left at its end.
#include "server/door_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace dankmire::server {
namespace {

TEST(DoorLog, LinesAreCutAtTheirEndOrTheirBoundAndTheLastComesAtTheEnd) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  DoorLog log;
  log.Open(UniqueFd(ends[0]));
  UniqueFd writer(ends[1]);
  const std::string written = "one\r\ntwo \x1b[2J\n" + std::string(DoorLog::kMaxLine + 88, 'x');
  ASSERT_EQ(write(writer.get(), written.data(), written.size()),
            static_cast<ssize_t>(written.size()));

  std::vector<std::string> lines;
  const DoorLog::Lines collect = [&lines](std::string_view line) { lines.emplace_back(line); };
  log.Read(false, collect);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two \\x1b[2J", std::string(512, 'x')}));
  lines.clear();
  log.Read(false, collect);  // nothing more has come
  EXPECT_TRUE(lines.empty());

  writer.reset();
  log.Read(true, collect);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(88, 'x')}));
  EXPECT_LT(log.fd(), 0);  // the door's end of the pipe is gone: so is the server's
}

}  // namespace
}  // namespace dankmire::server
