// DOS names resolved against a case-sensitive file system, and the DOS wildcards.
#include "platform/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "platform/text_number.h"
#include "platform/unique_fd.h"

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

// A directory listing, which a child started later never inherits (exec closes directory
// streams, and opendir opens them close-on-exec); opendir makes two system calls fewer than an
// open and fdopendir.
class DirStream {
 public:
  explicit DirStream(const std::string& path) : dir_(opendir(path.c_str())) {
    if (dir_ == nullptr) status_ = LastErrnoStatus();
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream() {
    if (dir_ != nullptr) closedir(dir_);
  }
  bool ok() const { return dir_ != nullptr; }
  // Why the listing could not be made (EMFILE is not a missing directory).
  const Status& status() const { return status_; }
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
  Status status_;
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

// The entry of `dir` that `part` names, from its listing: `part` itself when listed, else the
// smallest of the case-insensitive matches.
Result<std::string> MatchInListing(const std::string& dir, std::string_view part) {
  DirStream listing(ListingPath(dir));
  if (!listing.ok()) return listing.status();
  std::optional<std::string> best;
  while (const char* entry = listing.Next()) {
    const std::string_view name = entry;
    if (name == part) return std::string(name);
    if (EqualsFolded(name, part) && (!best || name < *best)) best = std::string(name);
  }
  if (!best) return ErrnoStatus(ENOENT);
  return *best;
}

}  // namespace

Result<std::string> MatchDosEntry(const std::string& dir, std::string_view part) {
  if (part == "." || part == "..") return std::string(part);
  struct stat st;
  if (fstatat(AT_FDCWD, JoinPath(ListingPath(dir), part).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::string(part);
  }
  return MatchInListing(dir, part);
}

namespace {

// The Linux path of the directories in `parts`, the empty string for the current one; missing
// when one is not there.
Result<std::string> ResolveDirectories(bool absolute, const std::vector<std::string_view>& parts) {
  std::string path = absolute ? "/" : "";
  for (const std::string_view part : parts) {
    const Result<std::string> match = MatchDosEntry(path, part);
    if (!match.ok()) return match.status();
    path = JoinPath(path, *match);
  }
  return path;
}

// As ResolveDirectories, with "." for the current directory.
Result<std::string> ResolveParts(bool absolute, const std::vector<std::string_view>& parts) {
  Result<std::string> path = ResolveDirectories(absolute, parts);
  if (path.ok() && path->empty()) return std::string(".");
  return path;
}

// The path of a DOS name with every component as written: where an exact match of each leads.
std::string LiteralPath(const DosName& name) {
  std::string path = name.absolute ? "/" : "";
  for (const std::string_view part : name.parts) path = JoinPath(path, part);
  return path.empty() ? std::string(".") : path;
}

// An open(2) that failed because some component of the path is not there as written, which a
// match without regard to case may still find.
bool NotThereAsWritten(int error) { return error == ENOENT || error == ENOTDIR; }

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

std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string(".") : here.string();
}

}  // namespace

Result<std::string> ResolveDosPath(std::string_view dos_name) {
  if (HasNul(dos_name)) return ErrnoStatus(ENOENT);
  const DosName name = SplitDosName(dos_name);
  return ResolveParts(name.absolute, name.parts);
}

Result<UniqueFd> OpenDosFile(std::string_view dos_name, int flags) {
  if (HasNul(dos_name)) return ErrnoStatus(ENOENT);
  const DosName name = SplitDosName(dos_name);
  // A name spelt as the disk spells it, the usual case, costs this one call.
  const std::string literal = LiteralPath(name);
  UniqueFd fd(open(literal.c_str(), flags));
  if (fd) return fd;
  if (!NotThereAsWritten(errno) || name.parts.empty()) return LastErrnoStatus();
  std::vector<std::string_view> dirs = name.parts;
  const std::string_view last = dirs.back();
  dirs.pop_back();
  const Result<std::string> dir = ResolveDirectories(name.absolute, dirs);
  if (!dir.ok()) return dir.status();
  // The exact last component wins as in MatchDosEntry; in a directory found under another
  // spelling it has not been tried yet.
  if (const std::string path = JoinPath(*dir, last); path != literal) {
    fd = UniqueFd(open(path.c_str(), flags));
    if (fd) return fd;
    if (!NotThereAsWritten(errno)) return LastErrnoStatus();
  }
  const Result<std::string> match =
      last == "." || last == ".." ? std::string(last) : MatchInListing(*dir, last);
  if (!match.ok()) return match.status();
  fd = UniqueFd(open(JoinPath(*dir, *match).c_str(), flags));
  if (!fd) return LastErrnoStatus();
  return fd;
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
  // A name without wildcards that is a regular file as written needs no listing, which could
  // only say yes too.
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    struct stat st;
    if (stat(LiteralPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  }
  name.parts.pop_back();
  const Result<std::string> dir = ResolveParts(name.absolute, name.parts);
  if (!dir.ok()) return false;
  DirStream listing(*dir);
  if (!listing.ok()) return false;
  while (const char* entry = listing.Next()) {
    if (!DosNameMatches(pattern, entry)) continue;
    struct stat st;
    if (fstatat(listing.fd(), entry, &st, 0) == 0 && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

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
    const Result<std::string> match = found ? MatchDosEntry(path, part) : Status::Missing();
    found = match.ok();
    path = JoinPath(path, found ? *match : part);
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

}  // namespace dankmire
