// A door's standard error, the read end of a pipe: its lines, as the server's log can hold them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace dankmire::server {

class DoorLog {
 public:
  // A line longer than this is logged in pieces of this length.
  static constexpr std::size_t kMaxLine = 512;
  // Each line, its line end taken off and made fit for the log.
  using Lines = std::function<void(std::string_view line)>;

  void Open(UniqueFd pipe) { pipe_ = std::move(pipe); }
  int fd() const { return pipe_.get(); }
  // One read of what has come, each line ended in it given to `lines`. At the door's end
  // (`to_the_end`), what it left in the pipe and the last line without its line end. A program
  // the door started may still hold the pipe open, so the reading stops once the pipe is empty.
  void Read(bool to_the_end, const Lines& lines);
  void Close() { pipe_.reset(); }

 private:
  void Take(std::string_view bytes, const Lines& lines);

  UniqueFd pipe_;
  std::string line_;
};

}  // namespace dankmire::server
