// DOS names over a Linux file system: '\' and '/' separate directories, a leading drive prefix
// is dropped, a name starting with a separator is absolute, and each component is matched
// exactly first, then ASCII case-insensitively (the smallest match in byte order when several
// fit); and the DOS wildcards.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"

namespace dankmire {

// The path that `dos_name` names. Missing when some component matches nothing; failed when a
// directory cannot be listed.
Result<std::string> ResolveDosPath(std::string_view dos_name);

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
