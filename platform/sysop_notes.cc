/*
 * Carries messages to the sysop by stderr or the call log. Note asks stderr_free_ which one to
 * use, and Log turns to stderr only when the append fails and stderr is free.
 */
#include "platform/sysop_notes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/dos_files.h"

namespace dankmire {

void NoteOnStderr(std::string_view message) {
  const std::string line = "dankmire: " + std::string(message) + "\n";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
}

bool SameOpenFile(int a, int b) {
  struct stat sa {
  }, sb{};
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // Inode numbers are unique only within one device, so both must match.
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  // One device may have several names, each its own inode.
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

SysopNotes::SysopNotes(std::string log_path, std::function<bool()> stderr_free,
                       std::function<std::string(std::string_view)> log_line)
    : log_path_(std::move(log_path)),
      stderr_free_(std::move(stderr_free)),
      log_line_(std::move(log_line)) {}

void SysopNotes::Note(std::string_view message) {
  if (stderr_free_()) {
    NoteOnStderr(message);
  } else {
    // Log writes its argument as given, so the message is made a log line first.
    Log(log_line_(message));
  }
}

void SysopNotes::Log(std::string_view line) {
  const Status logged = AppendWholeLine(log_path_, line);
  // Asked again because Log can also be called directly, without Note's check.
  if (!logged.ok() && stderr_free_()) NoteOnStderr(log_path_ + ": " + logged.reason());
}

}  // namespace dankmire
