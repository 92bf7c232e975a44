// DOS names resolved against a case-sensitive file system, DOS text files and fixed records.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text_number.h"

namespace dankmire {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Closes the descriptor on every way out.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A directory listing opened close-on-exec, so a child started later never inherits it.
class DirStream {
 public:
  explicit DirStream(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    dir_ = fdopendir(fd);
    if (dir_ == nullptr) close(fd);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream() {
    if (dir_ != nullptr) closedir(dir_);
  }
  bool ok() const { return dir_ != nullptr; }
  int fd() const { return dirfd(dir_); }
  // The next entry's name other than "." and ".."; nullptr at the end.
  const char* Next() {
    for (;;) {
      const dirent* entry = readdir(dir_);
      if (entry == nullptr) return nullptr;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") return entry->d_name;
    }
  }

 private:
  DIR* dir_ = nullptr;
};

// A DOS name taken apart: drive prefix gone, empty components dropped.
struct DosName {
  bool absolute = false;
  bool trailing_separator = false;
  std::vector<std::string_view> parts;
};

DosName SplitDosName(std::string_view name) {
  DosName out;
  if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) name.remove_prefix(2);
  out.absolute = !name.empty() && IsSeparator(name.front());
  out.trailing_separator = !name.empty() && IsSeparator(name.back());
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (end > start) out.parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string JoinPath(const std::string& dir, std::string_view part) {
  if (dir.empty()) return std::string(part);
  if (dir == "/") return std::string("/").append(part);
  return dir + "/" + std::string(part);
}

// The directory to list for `dir`, where the empty string stands for the current directory.
std::string ListingPath(const std::string& dir) { return dir.empty() ? "." : dir; }

// The entry of `dir` that `part` names: itself when it exists as written, else the smallest
// case-insensitive match.
std::optional<std::string> MatchComponent(const std::string& dir, std::string_view part) {
  if (part == "." || part == "..") return std::string(part);
  struct stat st;
  if (fstatat(AT_FDCWD, JoinPath(ListingPath(dir), part).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::string(part);
  }
  // A listing that cannot be made leaves its errno (EMFILE is not a missing file).
  DirStream listing(ListingPath(dir));
  if (!listing.ok()) return std::nullopt;
  std::optional<std::string> best;
  while (const char* entry = listing.Next()) {
    const std::string_view name = entry;
    if (EqualsFolded(name, part) && (!best || name < *best)) best = std::string(name);
  }
  if (!best) errno = ENOENT;
  return best;
}

// The Linux path of the directories in `parts`, or nullopt when one is missing.
std::optional<std::string> ResolveParts(bool absolute, const std::vector<std::string_view>& parts) {
  std::string path = absolute ? "/" : "";
  for (const std::string_view part : parts) {
    const std::optional<std::string> match = MatchComponent(path, part);
    if (!match) return std::nullopt;
    path = JoinPath(path, *match);
  }
  return path.empty() ? "." : path;
}

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// '*' takes any run and '?' any one byte; letters compare without case. Backtracks only to the
// last '*', so the cost stays at pattern times name.
bool GlobMatches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Splits a text into DOS lines; the source hands out the bytes a chunk at a time.
class ChunkedTextReader : public TextReader {
 public:
  bool ReadLine(std::string& line) override {
    static constexpr std::string_view kStops("\r\n\x1a", 3);
    line.clear();
    if (ended_) return false;
    bool started = false;
    for (;;) {
      if (chunk_.empty()) {
        chunk_ = taken_ < limit_ ? NextChunk() : std::string_view();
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
      const std::size_t stop = chunk_.find_first_of(kStops);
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
  // The next bytes of the text; empty at its end.
  virtual std::string_view NextChunk() = 0;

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
  std::string_view NextChunk() override {
    if (given_) return {};
    given_ = true;
    return bytes_;
  }

 private:
  std::string bytes_;
  bool given_ = false;
};

class FileTextReader : public ChunkedTextReader {
 public:
  explicit FileTextReader(int fd) : fd_(fd) {}

 protected:
  std::string_view NextChunk() override {
    for (;;) {
      const ssize_t n = read(fd_.get(), buffer_.data(), buffer_.size());
      if (n > 0) return std::string_view(buffer_.data(), static_cast<std::size_t>(n));
      if (n < 0 && errno == EINTR) continue;
      // A read error ends the text like its end does: the readers take what came so far.
      return {};
    }
  }

 private:
  UniqueFd fd_;
  std::array<char, 16 * 1024> buffer_;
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

// Whether `name` may be replaced: nothing is there, or a plain file is.
bool MayReplace(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return errno == ENOENT;
  return IsPlainFile(st);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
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

std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string(".") : here.string();
}

// Where `dos_name` leads from the current directory: the components that exist as the
// directories spell them, the rest as written.
Whereabouts LocateDosName(std::string_view dos_name) {
  Whereabouts where;
  if (HasNul(dos_name)) {
    where.path = std::string(dos_name.substr(0, dos_name.find('\0')));
    return where;
  }
  const DosName name = SplitDosName(dos_name);
  std::string path = name.absolute ? "/" : CurrentDirectory();
  bool found = true;
  for (const std::string_view part : name.parts) {
    const std::optional<std::string> match = found ? MatchComponent(path, part) : std::nullopt;
    found = match.has_value();
    path = JoinPath(path, match ? *match : part);
  }
  where.path = std::filesystem::path(path).lexically_normal().string();
  if (where.path.size() > 1 && where.path.back() == '/') where.path.pop_back();
  struct stat st;
  if (found && stat(path.c_str(), &st) == 0) {
    where.exists = true;
    where.regular = S_ISREG(st.st_mode);
    where.directory = S_ISDIR(st.st_mode);
    if (where.regular) where.size = static_cast<std::uint64_t>(st.st_size);
  }
  return where;
}

}  // namespace

std::optional<std::string> ResolveDosPath(std::string_view dos_name) {
  if (HasNul(dos_name)) return std::nullopt;
  const DosName name = SplitDosName(dos_name);
  return ResolveParts(name.absolute, name.parts);
}

bool DosNameMatches(std::string_view pattern, std::string_view name) {
  if (GlobMatches(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         GlobMatches(pattern.substr(0, pattern.size() - 2), name);
}

bool DosFileExists(std::string_view dos_pattern) {
  if (HasNul(dos_pattern)) return false;
  DosName name = SplitDosName(dos_pattern);
  // "DIR\" names a directory, and a directory never matches.
  if (name.parts.empty() || name.trailing_separator) return false;
  const std::string_view pattern = name.parts.back();
  name.parts.pop_back();
  const std::optional<std::string> dir = ResolveParts(name.absolute, name.parts);
  if (!dir) return false;
  DirStream listing(*dir);
  if (!listing.ok()) return false;
  while (const char* entry = listing.Next()) {
    if (!DosNameMatches(pattern, entry)) continue;
    struct stat st;
    if (fstatat(listing.fd(), entry, &st, 0) == 0 && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

std::unique_ptr<TextReader> TextReaderFromString(std::string bytes) {
  return std::make_unique<StringTextReader>(std::move(bytes));
}

std::unique_ptr<TextReader> OpenTextFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), kReadFlags));
  if (fd.get() < 0) return nullptr;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return nullptr;
  // Only a regular file has an end: a device or FIFO could feed one endless line.
  if (!S_ISREG(st.st_mode)) {
    errno = ENOENT;
    return nullptr;
  }
  return std::make_unique<FileTextReader>(fd.release());
}

std::unique_ptr<TextReader> DosFiles::OpenText(std::string_view dos_name) {
  errno = ENOENT;
  const std::optional<std::string> path = ResolveDosPath(dos_name);
  std::unique_ptr<TextReader> reader = path ? OpenTextFile(*path) : nullptr;
  if (!reader) last_error_ = errno;
  return reader;
}

int DosFiles::LastError() const { return last_error_; }

bool DosFiles::Exists(std::string_view dos_pattern) { return DosFileExists(dos_pattern); }

std::optional<std::string> DosFiles::ReadRecord(std::string_view dos_name, long record,
                                                std::size_t length) {
  errno = ENOENT;
  std::optional<std::string> out = ReadRecordAt(dos_name, record, length);
  if (!out) last_error_ = errno;
  return out;
}

std::optional<std::string> DosFiles::ReadRecordAt(std::string_view dos_name, long record,
                                                  std::size_t length) {
  const std::optional<std::string> path = ResolveDosPath(dos_name);
  if (!path) return std::nullopt;
  UniqueFd fd(open(path->c_str(), kReadFlags));
  if (fd.get() < 0) return std::nullopt;
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) {
    errno = ENOENT;
    return std::nullopt;
  }
  LockSharedBriefly(fd.get());

  std::string out(length, ' ');
  if (record < 1 || length == 0) return out;
  // A record whose end lies past the largest offset lies past the end of any file.
  constexpr auto kMaxOffset = static_cast<unsigned long long>(std::numeric_limits<off_t>::max());
  const auto index = static_cast<unsigned long long>(record - 1);
  if (length > kMaxOffset || index > (kMaxOffset - length) / length) return out;
  const auto offset = static_cast<off_t>(index * length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n =
        pread(fd.get(), out.data() + got, length - got, offset + static_cast<off_t>(got));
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

bool DosFiles::WriteFile(std::string_view plain_name, std::string_view bytes) {
  if (!IsPlainName(plain_name)) return false;
  const std::string name(plain_name);
  // A symlink or a hard link under the name must not carry the write to another file, and a
  // directory, FIFO or device is nothing to replace.
  if (!MayReplace(name)) return false;
  std::string temp;
  UniqueFd fd = CreateTemporary(temp);
  if (fd.get() < 0) return false;
  // The old file stays whole until the new one is on the disk; looked at again just before
  // the rename, in case the name changed hands meanwhile.
  const bool done = WriteAll(fd.get(), bytes) && fsync(fd.get()) == 0 && close(fd.release()) == 0 &&
                    MayReplace(name) && rename(temp.c_str(), name.c_str()) == 0;
  if (!done) {
    unlink(temp.c_str());
    return false;
  }
  SyncCurrentDirectory();
  return true;
}

std::optional<FoundFile> DosFiles::FindFile(std::string_view plain_name) {
  if (!IsPlainName(plain_name)) return std::nullopt;
  const std::optional<std::string> name = MatchComponent("", plain_name);
  if (!name) return std::nullopt;
  FoundFile found{*name, false, ""};
  struct stat st;
  if (lstat(name->c_str(), &st) != 0 || !IsPlainFile(st)) return found;
  found.plain = true;
  UniqueFd fd(open(name->c_str(), kReadFlags | O_NOFOLLOW));
  struct stat opened;
  if (fd.get() >= 0 && fstat(fd.get(), &opened) == 0 && opened.st_ino == st.st_ino &&
      opened.st_dev == st.st_dev) {
    found.first_line = FirstLine(fd.get());
  }
  return found;
}

bool DosFiles::AppendLine(std::string_view plain_name, std::string_view line) {
  if (plain_name.empty() || plain_name.find('/') != std::string_view::npos || HasNul(plain_name)) {
    return false;
  }
  return AppendWholeLine(std::string(plain_name), line).empty();
}

Whereabouts DosFiles::Locate(std::string_view dos_name) { return LocateDosName(dos_name); }

std::string AppendWholeLine(const std::string& path, std::string_view line) {
  UniqueFd fd(open(path.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                   0644));
  if (fd.get() < 0) {
    return errno == ELOOP ? "a symbolic link, which is not written through" : std::strerror(errno);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const std::string text = std::string(line) + "\n";
  // Appenders take turns, so the end read here is where this line starts, and a line cut short
  // can be taken back without cutting into another one.
  const bool locked = LockBriefly(fd.get(), LOCK_EX);
  const off_t start = fstat(fd.get(), &st) == 0 ? st.st_size : -1;
  if (start >= 0 && !FitsSizeLimit(start, text.size())) {
    return "the file size limit (ulimit -f) leaves no room for the line";
  }
  // One write per line: with O_APPEND, lines of nodes that end at once cannot mix. Only under
  // the lock may the rest of a short write follow it.
  std::size_t written = 0;
  int error = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd.get(), text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      if (locked) continue;
      if (written < text.size()) error = ENOSPC;
      break;
    }
    if (n < 0 && errno == EINTR) continue;
    error = n < 0 ? errno : ENOSPC;
    break;
  }
  if (written == text.size()) return close(fd.release()) == 0 ? "" : std::strerror(errno);
  if (written > 0) TakeBack(fd.get(), start, written);
  return std::strerror(error);
}

}  // namespace dankmire
