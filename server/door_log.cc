#include "server/door_log.h"

#include <unistd.h>

#include <cerrno>

#include "server/server_log.h"

namespace dankmire::server {
namespace {

constexpr std::size_t kReadChunk = 4096;
// At the door's end, the reads of what it left: as much as it could write in its last moments.
constexpr int kReadsAtTheEnd = 64;

}  // namespace

void DoorLog::Read(bool to_the_end, const Lines& lines) {
  for (int reads = 0; pipe_ && reads < (to_the_end ? kReadsAtTheEnd : 1); ++reads) {
    char buffer[kReadChunk];
    const ssize_t n = read(pipe_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      pipe_.reset();
      break;
    }
    Take(std::string_view(buffer, static_cast<std::size_t>(n)), lines);
  }
  if (to_the_end && !line_.empty()) {
    lines(DoorLogText(line_));
    line_.clear();
  }
}

void DoorLog::Take(std::string_view bytes, const Lines& lines) {
  for (const char ch : bytes) {
    if (ch == '\n' || line_.size() >= kMaxLine) {
      lines(DoorLogText(line_));
      line_.clear();
      if (ch == '\n') continue;
    }
    line_ += ch;
  }
}

}  // namespace dankmire::server
