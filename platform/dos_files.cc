// DOS text files, fixed records, and files written whole or a line at a time.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/dos_names.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace dankmire {
namespace {

// Where the first CR, LF or Ctrl-Z of text is (npos: none), each byte looked for over what is
// left before the ones found already.
std::size_t LineStop(std::string_view text) {
  std::size_t stop = text.size();
  for (const char c : {'\n', '\r', '\x1a'}) {
    const void* hit = std::memchr(text.data(), c, stop);
    if (hit != nullptr)
      stop = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
  }
  return stop == text.size() ? std::string_view::npos : stop;
}

// Splits a text into DOS lines; the source hands out the bytes a chunk at a time.
class ChunkedTextReader : public TextReader {
 public:
  bool ReadLine(std::string& line) override {
    line.clear();
    if (ended_) return false;
    bool started = false;
    for (;;) {
      if (chunk_.empty()) {
        chunk_ = taken_ < limit_ ? NextChunk(limit_ - taken_) : std::string_view();
        chunk_ = chunk_.substr(0, limit_ - taken_);
        taken_ += chunk_.size();
        if (chunk_.empty()) {
          ended_ = true;
          return started;
        }
      }
      if (after_cr_) {
        // The LF of a CR LF pair that straddled two reads.
        after_cr_ = false;
        if (chunk_.front() == '\n') {
          chunk_.remove_prefix(1);
          continue;
        }
      }
      const std::size_t stop = LineStop(chunk_);
      const std::string_view text = chunk_.substr(0, stop);
      if (!text.empty()) started = true;
      if (line.size() < kMaxLine) line.append(text.substr(0, kMaxLine - line.size()));
      if (stop == std::string_view::npos) {
        chunk_ = {};
        continue;
      }
      const char end = chunk_[stop];
      chunk_.remove_prefix(stop + 1);
      if (end == '\x1a') {
        ended_ = true;
        return started;
      }
      after_cr_ = end == '\r';
      return true;
    }
  }

  void LimitTo(std::size_t bytes) override { limit_ = bytes; }

 protected:
  // The next bytes of the text, of which no more than `wanted` are used; empty at its end.
  virtual std::string_view NextChunk(std::size_t wanted) = 0;

 private:
  std::string_view chunk_;
  std::size_t taken_ = 0;  // bytes of the text handed out so far
  std::size_t limit_ = std::numeric_limits<std::size_t>::max();
  bool ended_ = false;
  bool after_cr_ = false;
};

class StringTextReader : public ChunkedTextReader {
 public:
  explicit StringTextReader(std::string bytes) : bytes_(std::move(bytes)) {}

 protected:
  std::string_view NextChunk(std::size_t) override {
    if (given_) return {};
    given_ = true;
    return bytes_;
  }

 private:
  std::string bytes_;
  bool given_ = false;
};

// A file read in as few calls as its size allows: until the size its fstat gave is read, each
// read asks for one byte more than is left, so a read that comes back short of that byte has
// met the end and no read of nothing is needed to see it. A file that has grown since is read
// on, a chunk at a time.
class FileTextReader : public ChunkedTextReader {
 public:
  FileTextReader(UniqueFd fd, std::size_t size) : fd_(std::move(fd)), size_(size) {}

 protected:
  std::string_view NextChunk(std::size_t wanted) override {
    if (at_end_) return {};
    const std::size_t rest = read_ <= size_ ? size_ - read_ + 1 : kChunk;
    const std::size_t ask = std::min({wanted, rest, kChunk});
    if (room_ < ask) {
      // Sized for what the file holds, so a small screen takes a small buffer.
      buffer_ = std::make_unique_for_overwrite<char[]>(ask);
      room_ = ask;
    }
    for (;;) {
      const ssize_t n = read(fd_.get(), buffer_.get(), ask);
      if (n > 0) {
        const auto got = static_cast<std::size_t>(n);
        read_ += got;
        at_end_ = got < ask && read_ == size_;
        return std::string_view(buffer_.get(), got);
      }
      if (n < 0 && errno == EINTR) continue;
      // A read error ends the text like its end does: the readers take what came so far.
      at_end_ = true;
      return {};
    }
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  UniqueFd fd_;
  std::size_t size_;      // as fstat gave it at the open
  std::size_t read_ = 0;  // bytes read so far
  bool at_end_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t room_ = 0;
};

// O_NONBLOCK keeps a FIFO or a device under a DOS name from blocking the open; regular files
// ignore it.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// A writer of the file holds its exclusive lock for one short write; the call waits that
// long at most and then reads without the lock rather than be held up.
void LockSharedBriefly(int fd) {
  constexpr int kTries = 20;
  constexpr auto kPause = std::chrono::milliseconds(10);
  for (int i = 0; i < kTries; ++i) {
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    std::this_thread::sleep_for(kPause);
  }
}

// One file in the current directory: no directory part, no way up, no NUL to cut it short.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// A regular file that no other name shares: replacing it changes nothing else.
bool IsPlainFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// Done when `name` may be replaced: nothing is there, or a plain file is.
Status MayReplace(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return errno == ENOENT ? Status::Done() : LastErrnoStatus();
  if (!IsPlainFile(st)) return Status::Failed("not a regular file of one link");
  return Status::Done();
}

Status WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 ? LastErrnoStatus() : ErrnoStatus(ENOSPC);
    }
  }
  return Status::Done();
}

// A new file in the current directory that nobody else has open, its name in `name`. Hidden,
// and named for what left it there should the machine stop before the rename.
UniqueFd CreateTemporary(std::string& name) {
  static unsigned serial = 0;
  constexpr int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    name = ".dankmire-";
    name += std::to_string(getpid());
    name += '-';
    name += std::to_string(serial++);
    name += ".tmp";
    const int fd =
        open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd >= 0 || errno != EEXIST) return UniqueFd(fd);
  }
  return UniqueFd(-1);
}

// So that the rename, too, survives a crash; a directory that cannot be synced is no reason
// to call the write failed.
void SyncCurrentDirectory() {
  UniqueFd dir(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());
}

// The first line of an open file, from its first bytes only.
std::string FirstLine(int fd) {
  constexpr std::size_t kEnough = 4096;
  std::string bytes(kEnough, '\0');
  ssize_t n;
  do {
    n = pread(fd, bytes.data(), bytes.size(), 0);
  } while (n < 0 && errno == EINTR);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::size_t end = bytes.find_first_of(std::string_view("\r\n\x1a", 3));
  if (end != std::string::npos) bytes.resize(end);
  return bytes;
}

// Waits a moment at most for a lock of `kind`, as one holder keeps it for a single short write;
// false when it did not come, and the caller goes on without it.
bool LockBriefly(int fd, int kind) {
  constexpr int kTries = 200;
  constexpr auto kPause = std::chrono::milliseconds(1);
  for (int i = 0; i < kTries; ++i) {
    if (flock(fd, kind | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    std::this_thread::sleep_for(kPause);
  }
  return false;
}

// Whether `bytes` more after offset `end` stay within the process's file size limit.
bool FitsSizeLimit(off_t end, std::size_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return static_cast<rlim_t>(end) + bytes <= limit.rlim_cur;
}

// Removes the `written` bytes of a line cut short from the end of the file, where they began at
// `start`; when something else has been appended since, only ends the torn line instead.
void TakeBack(int fd, off_t start, std::size_t written) {
  struct stat st;
  if (start >= 0 && fstat(fd, &st) == 0 && st.st_size == start + static_cast<off_t>(written) &&
      ftruncate(fd, start) == 0) {
    return;
  }
  [[maybe_unused]] const ssize_t n = write(fd, "\n", 1);
}

// Record `record` of `length` bytes from the open file, blank where the file has no bytes.
std::string RecordAt(int fd, long record, std::size_t length) {
  std::string out(length, ' ');
  if (record < 1 || length == 0) return out;
  // A record whose end lies past the largest offset lies past the end of any file.
  constexpr auto kMaxOffset = static_cast<unsigned long long>(std::numeric_limits<off_t>::max());
  const auto index = static_cast<unsigned long long>(record - 1);
  if (length > kMaxOffset || index > (kMaxOffset - length) / length) return out;
  const auto offset = static_cast<off_t>(index * length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = pread(fd, out.data() + got, length - got, offset + static_cast<off_t>(got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the end of the file (or an unreadable stretch): the rest stays blank
    }
  }
  return out;
}

// How much of a line went into the file, and the errno when not all of it did.
struct Appended {
  std::size_t bytes = 0;
  int error = 0;
};

// One write per line: with O_APPEND, lines of nodes that end at once cannot mix. Only under the
// lock may the rest of a short write follow it.
Appended AppendText(int fd, std::string_view text, bool locked) {
  Appended appended;
  while (appended.bytes < text.size()) {
    const ssize_t n = write(fd, text.data() + appended.bytes, text.size() - appended.bytes);
    if (n > 0) {
      appended.bytes += static_cast<std::size_t>(n);
      if (locked) continue;
      if (appended.bytes < text.size()) appended.error = ENOSPC;
      break;
    }
    if (n < 0 && errno == EINTR) continue;
    appended.error = n < 0 ? errno : ENOSPC;
    break;
  }
  return appended;
}

}  // namespace

std::unique_ptr<TextReader> TextReaderFromString(std::string bytes) {
  return std::make_unique<StringTextReader>(std::move(bytes));
}

namespace {

// The lines of an open file; missing unless it is a regular file: a device or FIFO could feed
// one endless line.
Result<std::unique_ptr<TextReader>> TextOfOpenFile(UniqueFd fd) {
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return LastErrnoStatus();
  if (!S_ISREG(st.st_mode)) return ErrnoStatus(ENOENT);
  return std::unique_ptr<TextReader>(
      std::make_unique<FileTextReader>(std::move(fd), static_cast<std::size_t>(st.st_size)));
}

}  // namespace

Result<std::unique_ptr<TextReader>> OpenTextFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), kReadFlags));
  if (!fd) return LastErrnoStatus();
  return TextOfOpenFile(std::move(fd));
}

// Opened afresh at every call, so a screen changed between two draws is drawn as it is now.
Result<std::unique_ptr<TextReader>> DosFiles::OpenText(std::string_view dos_name) {
  Result<UniqueFd> fd = OpenDosFile(dos_name, kReadFlags);
  if (!fd.ok()) return fd.status();
  return TextOfOpenFile(std::move(*fd));
}

bool DosFiles::Exists(std::string_view dos_pattern) { return DosFileExists(dos_pattern); }

Result<std::string> DosFiles::ReadRecord(std::string_view dos_name, long record,
                                         std::size_t length) {
  Result<UniqueFd> fd = OpenDosFile(dos_name, kReadFlags);
  if (!fd.ok()) return fd.status();
  struct stat st;
  if (fstat(fd->get(), &st) != 0) return LastErrnoStatus();
  if (S_ISDIR(st.st_mode)) return ErrnoStatus(ENOENT);
  LockSharedBriefly(fd->get());
  return RecordAt(fd->get(), record, length);
}

Status DosFiles::WriteFile(std::string_view plain_name, std::string_view bytes) {
  if (!IsPlainName(plain_name)) return Status::Failed("not a file name of this directory");
  const std::string name(plain_name);
  // A symlink or a hard link under the name must not carry the write to another file, and a
  // directory, FIFO or device is nothing to replace.
  if (Status replaceable = MayReplace(name); !replaceable.ok()) return replaceable;
  std::string temp;
  UniqueFd fd = CreateTemporary(temp);
  if (!fd) return LastErrnoStatus();
  // The old file stays whole until the new one is on the disk; looked at again just before
  // the rename, in case the name changed hands meanwhile.
  Status done = WriteAll(fd.get(), bytes);
  if (done.ok() && (fsync(fd.get()) != 0 || !fd.Close())) done = LastErrnoStatus();
  if (done.ok()) done = MayReplace(name);
  if (done.ok() && rename(temp.c_str(), name.c_str()) != 0) done = LastErrnoStatus();
  if (!done.ok()) {
    unlink(temp.c_str());
    return done;
  }
  SyncCurrentDirectory();
  return done;
}

Result<FoundFile> DosFiles::FindFile(std::string_view plain_name) {
  if (!IsPlainName(plain_name)) return Status::Failed("not a file name of this directory");
  const Result<std::string> name = MatchDosEntry("", plain_name);
  if (!name.ok()) return name.status();
  FoundFile found{*name, false, ""};
  struct stat st;
  if (lstat(name->c_str(), &st) != 0 || !IsPlainFile(st)) return found;
  found.plain = true;
  UniqueFd fd(open(name->c_str(), kReadFlags | O_NOFOLLOW));
  struct stat opened;
  if (fd && fstat(fd.get(), &opened) == 0 && opened.st_ino == st.st_ino &&
      opened.st_dev == st.st_dev) {
    found.first_line = FirstLine(fd.get());
  }
  return found;
}

Status DosFiles::AppendLine(std::string_view plain_name, std::string_view line) {
  if (plain_name.empty() ||
      plain_name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return Status::Failed("not a file name of this directory");
  }
  return AppendWholeLine(std::string(plain_name), line);
}

Whereabouts DosFiles::Locate(std::string_view dos_name) { return LocateDosName(dos_name); }

Status AppendWholeLine(const std::string& path, std::string_view line) {
  UniqueFd fd(open(path.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                   0644));
  if (!fd) {
    if (errno == ELOOP) return Status::Failed("a symbolic link, which is not written through");
    return LastErrnoStatus();
  }
  const std::string text = std::string(line) + "\n";
  // Appenders take turns, so the end read here is where this line starts, and a line cut short
  // can be taken back without cutting into another one.
  const bool locked = LockBriefly(fd.get(), LOCK_EX);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return LastErrnoStatus();
  if (!S_ISREG(st.st_mode)) return Status::Failed("not a regular file");
  const off_t start = st.st_size;
  if (!FitsSizeLimit(start, text.size())) {
    return Status::Failed("the file size limit (ulimit -f) leaves no room for the line");
  }
  const Appended appended = AppendText(fd.get(), text, locked);
  if (appended.bytes == text.size()) return fd.Close() ? Status::Done() : LastErrnoStatus();
  if (appended.bytes > 0) TakeBack(fd.get(), start, appended.bytes);
  return ErrnoStatus(appended.error);
}

}  // namespace dankmire
