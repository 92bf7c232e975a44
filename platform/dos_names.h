// DOS names over a Linux file system: '\' and '/' separate directories, a leading drive prefix
// is dropped, a name starting with a separator is absolute, and each component is matched
// exactly first, then ASCII case-insensitively (the smallest match in byte order when several
// fit); and the DOS wildcards.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace dankmire {

// The path that `dos_name` names. Missing when some component matches nothing; failed when a
// directory cannot be listed.
Result<std::string> ResolveDosPath(std::string_view dos_name);

// The file `dos_name` names, opened with open(2)'s `flags`. The name as written is tried first,
// so a name spelt as on the disk costs one open; only when that finds nothing are the
// directories listed to match it without regard to case (what ResolveDosPath finds). Missing
// when nothing matches; failed, with the reason, when the file cannot be opened.
Result<UniqueFd> OpenDosFile(std::string_view dos_name, int flags);

// The entry of directory `dir` (the empty string: the current one) that `name` names: itself
// when it exists as written, else the smallest case-insensitive match; missing when none does.
Result<std::string> MatchDosEntry(const std::string& dir, std::string_view name);

// True when a regular file (or a symlink to one) matches the last component of `dos_pattern`,
// which may hold '*' and '?'; hidden files count, directories never do. As on DOS, "NAME.*"
// also covers "NAME" and "*.*" covers everything.
bool DosFileExists(std::string_view dos_pattern);

// Whether `name` fits the wildcard `pattern`, ASCII case-insensitively, with the DOS rule that a
// final ".*" may also match nothing.
bool DosNameMatches(std::string_view pattern, std::string_view name);

// Where `dos_name` leads from the current directory, for a message: the components that exist
// as the directories spell them, the rest as written, and what is there.
Whereabouts LocateDosName(std::string_view dos_name);

}  // namespace dankmire
