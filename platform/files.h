// File services with DOS names: '\' and '/' separate directories, a drive prefix is dropped,
// and each component matches exactly first, then case-insensitively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace dankmire {

// Lines of a DOS text file: CR LF, LF or a lone CR end a line, a Ctrl-Z ends the file, and a
// last line without a line end still counts.
class TextReader {
 public:
  // Longer lines keep their first kMaxLine bytes; the rest of the line is skipped.
  static constexpr std::size_t kMaxLine = 64 * 1024;
  // Drop files and the configuration are read up to this size, which no real one comes near,
  // so one without line ends (a sparse file of gigabytes) is not read to its end.
  static constexpr std::size_t kMaxSettingsText = 1024 * 1024;
  // Screen files likewise: the game's own are under 4 KB, so this bound shows any real one
  // whole, and one of gigabytes (a sparse file, a log written over it) cannot hold the call or
  // flood the caller.
  static constexpr std::size_t kMaxScreenText = 1024 * 1024;
  virtual ~TextReader() = default;
  // False at the end of the file.
  virtual bool ReadLine(std::string& line) = 0;
  // The text ends after its first `bytes` bytes; what follows is never read.
  virtual void LimitTo(std::size_t bytes) = 0;
};

// A file found in the current directory.
struct FoundFile {
  std::string name;        // as the directory spells it
  bool plain = false;      // a regular file with one link: replacing it affects nothing else
  std::string first_line;  // its first line, when plain and readable
};

// Where a DOS name leads on this system, for a message that tells the sysop where the door
// looked: an absolute path, the directories that exist as the system spells them and the rest
// as written, and what is there.
struct Whereabouts {
  std::string path;
  bool exists = false;
  bool regular = false;  // a regular file (or a link to one)
  bool directory = false;
  std::uint64_t size = 0;  // of a regular file
};

// Every operation that can fail says so in a Status: missing when the thing is not there,
// failed with the system's reason (and whether descriptors ran out) when it is there but cannot
// be used.
class Files {
 public:
  virtual ~Files() = default;
  // The file's lines. Missing when there is no such file, or the name is a directory, a FIFO or
  // a device (only a regular file has an end to read to).
  virtual Result<std::unique_ptr<TextReader>> OpenText(std::string_view dos_name) = 0;
  // FileExists: '*' and '?' wildcards in the last component, hidden files found, directories
  // never match.
  virtual bool Exists(std::string_view dos_pattern) = 0;
  // Record `record` (from 1) of `length` bytes; bytes beyond the end of the file, and every
  // byte of a record number below 1, read as blanks. Missing when there is no such file or the
  // name is a directory; failed when the file cannot be opened. Read under a shared lock when
  // one comes within a moment, so a tool that rewrites the file under an exclusive one is not
  // read halfway.
  virtual Result<std::string> ReadRecord(std::string_view dos_name, long record,
                                         std::size_t length) = 0;
  // Makes `plain_name` in the current directory hold the bytes: written to a temporary file
  // beside it, flushed to the disk, then renamed over it, so a failed write leaves what was
  // there before. Failed, with nothing changed, when the write fails or the name stands for
  // anything but a regular file with one link (a directory, a symlink, a hard link).
  virtual Status WriteFile(std::string_view plain_name, std::string_view bytes) = 0;
  // The file that `plain_name` names in the current directory, found as DOS names are
  // (exactly, else without regard to case); missing when there is none.
  virtual Result<FoundFile> FindFile(std::string_view plain_name) = 0;
  // Adds `line` and a line end to `plain_name` in the current directory, created when missing,
  // in one write, so that lines from processes appending at once stay whole; a line goes in
  // whole or not at all.
  virtual Status AppendLine(std::string_view plain_name, std::string_view line) = 0;
  // Where dos_name leads, resolved as every other service here resolves it; a name that leads
  // nowhere still has a place, which `exists` tells apart.
  virtual Whereabouts Locate(std::string_view dos_name) = 0;
};

}  // namespace dankmire
