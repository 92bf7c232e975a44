// DOS names over a Linux file system, and the file services the door and the game use.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"

namespace dankmire {

// The path that `dos_name` names: '\' and '/' separate directories, a leading drive prefix is
// dropped, a name starting with a separator is absolute, and each component is matched exactly
// first, then ASCII case-insensitively (the smallest match in byte order when several fit).
// Missing when some component matches nothing; failed when a directory cannot be listed.
Result<std::string> ResolveDosPath(std::string_view dos_name);

// True when a regular file (or a symlink to one) matches the last component of `dos_pattern`,
// which may hold '*' and '?'; hidden files count, directories never do. As on DOS, "NAME.*"
// also covers "NAME" and "*.*" covers everything.
bool DosFileExists(std::string_view dos_pattern);

// Whether `name` fits the wildcard `pattern`, ASCII case-insensitively, with the DOS rule that a
// final ".*" may also match nothing.
bool DosNameMatches(std::string_view pattern, std::string_view name);

// Lines of an in-memory text, split as a DOS text file is.
std::unique_ptr<TextReader> TextReaderFromString(std::string bytes);

// Lines of the regular file at `path` (a Linux path), read in chunks. Missing when there is no
// such file or it is not a regular file; failed when it cannot be opened.
Result<std::unique_ptr<TextReader>> OpenTextFile(const std::string& path);

// Adds `line` and a line end to the regular file at `path` (created when missing, never
// through a symbolic link), whole or not at all: in one write, so lines that processes append
// at once never mix; within the file size limit; and a write the disk cuts short is taken
// back. Failed, with the reason, when the line is not there.
Status AppendWholeLine(const std::string& path, std::string_view line);

class DosFiles : public Files {
 public:
  Result<std::unique_ptr<TextReader>> OpenText(std::string_view dos_name) override;
  bool Exists(std::string_view dos_pattern) override;
  Result<std::string> ReadRecord(std::string_view dos_name, long record,
                                 std::size_t length) override;
  Status WriteFile(std::string_view plain_name, std::string_view bytes) override;
  Result<FoundFile> FindFile(std::string_view plain_name) override;
  Status AppendLine(std::string_view plain_name, std::string_view line) override;
  Whereabouts Locate(std::string_view dos_name) override;
};

}  // namespace dankmire
