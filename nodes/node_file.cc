// The locked write of one node record, and the reading of them all.
#include "nodes/node_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/unique_fd.h"

namespace dankmire::nodes {
namespace {

// A node record file holds at most 99 records; anything far larger was named by mistake.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// What went wrong with the file, in the system's words.
Status Refusal(const std::string& what, const std::string& path) {
  return Status::Failed(what + " " + path + ": " + std::strerror(errno));
}

bool WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// The bytes at [offset, offset + size) that exist before the write, to put back if it fails.
std::string ReadAt(int fd, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Why the file could not be opened and locked, from the errno the failing step left: a lock
// that did not come in time is another writer's.
Status OpenRefusal(const std::string& path) {
  if (errno == EWOULDBLOCK) return Status::Failed(path + " is held by another program; try again");
  return Refusal("cannot open", path);
}

// The file open for writing, and whether this writer created it.
struct OpenFile {
  UniqueFd fd;
  bool created = false;
};

OpenFile OpenForWrite(const std::string& path) {
  OpenFile file{UniqueFd(open(path.c_str(), O_RDWR | O_CLOEXEC))};
  if (!file.fd && errno == ENOENT) {
    file.fd.reset(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    file.created = static_cast<bool>(file.fd);
  }
  return file;
}

// Another writer holds the lock for one record's write; waits for it, but not forever.
bool LockExclusive(int fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  auto pause = std::chrono::milliseconds(1);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file opened for writing and locked against every other writer. A file that another
// writer removed or replaced while this one waited is opened again, so that the lock is on the
// file the path names.
Result<OpenFile> OpenLocked(const std::string& path) {
  constexpr int kTries = 10;
  for (int i = 0; i < kTries; ++i) {
    OpenFile file = OpenForWrite(path);
    if (!file.fd) {
      if (errno == EEXIST) continue;  // created by another writer just now
      return OpenRefusal(path);
    }
    if (!LockExclusive(file.fd.get())) return OpenRefusal(path);
    struct stat held {};
    struct stat named {};
    if (fstat(file.fd.get(), &held) != 0) return OpenRefusal(path);
    if (stat(path.c_str(), &named) == 0 && SameFile(held, named)) return file;
  }
  errno = EAGAIN;  // the file kept changing hands
  return OpenRefusal(path);
}

// The contents of the locked file, when they are a node record file's.
Result<std::string> ReadRecordFile(int fd, const std::string& path) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Refusal("cannot read", path);
  if (!S_ISREG(st.st_mode)) return Status::Failed(path + " is not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxFileBytes) {
    return Status::Failed(path +
                          " is not a node record file (far larger than one); nothing was written");
  }
  std::string contents = ReadAt(fd, 0, static_cast<std::size_t>(size));
  if (contents.size() != size) return Refusal("cannot read", path);
  if (const Status shape = CheckRecordFile(contents); !shape.ok()) {
    return Status::Failed(path + " is not a node record file: " + shape.reason() +
                          "; nothing was written");
  }
  return contents;
}

}  // namespace

RecordWrite PlanWrite(std::uint64_t file_size, int node, std::string_view record_bytes) {
  const std::uint64_t offset = static_cast<std::uint64_t>(node - 1) * kNodeRecordLength;
  if (file_size >= offset) return {offset, std::string(record_bytes)};
  return {file_size, std::string(offset - file_size, ' ') + std::string(record_bytes)};
}

Status WriteRecord(const std::string& path, int node, const NodeRecord& record) {
  if (Status checked = CheckRecord(record); !checked.ok()) return checked;
  if (node < 1 || node > kMaxNode) return ParseNodeNumber(std::to_string(node)).status();
  // Held to the end: a writer that read the file's size while another grew it would blank the
  // other's record.
  Result<OpenFile> file = OpenLocked(path);
  if (!file.ok()) return file.status();
  const int fd = file->fd.get();
  const Result<std::string> contents = ReadRecordFile(fd, path);
  if (!contents.ok()) return contents.status();
  const RecordWrite plan = PlanWrite(contents->size(), node, FormatRecord(record));
  const std::string before = ReadAt(fd, plan.offset, plan.bytes.size());
  if (!WriteAllAt(fd, plan.bytes, plan.offset) || fsync(fd) != 0) {
    const Status why = Refusal("cannot write", path);
    // Put back what was there, so a full disk or a failing device leaves the old file.
    WriteAllAt(fd, before, plan.offset);
    [[maybe_unused]] const int ignored = ftruncate(fd, static_cast<off_t>(contents->size()));
    if (file->created) unlink(path.c_str());
    return why;
  }
  if (!file->fd.Close()) return Refusal("cannot write", path);
  return Status::Done();
}

Result<std::vector<NodeRecord>> ReadRecords(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0) return Refusal("cannot read", path);
  if (!S_ISREG(st.st_mode)) return Status::Failed(path + " is not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    return Status::Failed(path + " is far larger than a node record file; is it the right file?");
  }
  return ParseRecords(ReadAt(fd.get(), 0, static_cast<std::size_t>(st.st_size)));
}

}  // namespace dankmire::nodes
