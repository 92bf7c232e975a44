// The real sysop's reports: stderr, and main's notes, which go to stderr while it is a place of
// its own and to the call log otherwise.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/sysop_report.h"

namespace dankmire {

// "dankmire: ", the message and a line end on stderr, in one write.
void NoteOnStderr(std::string_view message);

// Whether two descriptors are one file, terminal or socket; false when either is not open.
bool SameOpenFile(int a, int b);

// Every note on stderr: for a reporter whose caller has already made sure stderr is the sysop's.
class StderrReport : public SysopReport {
 public:
  void Note(std::string_view message) override { NoteOnStderr(message); }
};

// The door's report: stderr while it is a place of its own, else a line in the call log.
class SysopNotes : public SysopReport {
 public:
  // stderr_free is asked at each message, since where the caller is becomes known during the
  // start; log_line makes a message the log's line.
  SysopNotes(std::string log_path, std::function<bool()> stderr_free,
             std::function<std::string(std::string_view message)> log_line);

  void Note(std::string_view message) override;
  // A line for the log whatever stderr is. A log that cannot take it is told on stderr when
  // that is free; otherwise nothing is left that the sysop reads and the caller does not.
  void Log(std::string_view line);

 private:
  std::string log_path_;
  std::function<bool()> stderr_free_;
  std::function<std::string(std::string_view)> log_line_;
};

}  // namespace dankmire
