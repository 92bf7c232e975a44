// The file services the door and the game use, over DOS names (platform/dos_names.h): DOS text
// files, fixed-length records, and files written whole or added to a line at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"

namespace dankmire {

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
