// The sysop's terminal: the device named by DANKMIRE_CONSOLE, or stdin and stdout. Raw while
// the door runs, non-blocking both ways, and given up as gone at the first sign of a hang-up.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/terminal_mode.h"

namespace dankmire {

class LocalTerminal {
 public:
  // A write that has not gone out after this long is given up.
  static constexpr double kWriteTimeoutSeconds = 2.0;
  // Once a write has been given up, later ones wait only this long, until one gets through.
  static constexpr double kStalledWriteSeconds = 0.05;

  // Rows and columns as the kernel knows them; 0x0 when the terminal does not say.
  struct Size {
    int rows = 0;
    int cols = 0;
    bool operator==(const Size&) const = default;
  };

  enum class WriteResult {
    kWritten,  // every byte went out
    kDropped,  // the terminal took too long; some bytes were lost
    kClosed,   // the terminal is gone (or was never there)
  };

  // The terminal named by DANKMIRE_CONSOLE; else stdin/stdout when stdio_allowed and both are
  // terminals; else nullptr (headless). A named device that cannot be opened is reported on
  // stderr and gives nullptr too.
  static std::unique_ptr<LocalTerminal> Open(bool stdio_allowed);
  // The device at path, as DANKMIRE_CONSOLE names it. nullptr, with errno set, when it cannot
  // be opened.
  static std::unique_ptr<LocalTerminal> OpenDevice(const std::string& path);
  // stdin and stdout, when both are terminals; nullptr otherwise.
  static std::unique_ptr<LocalTerminal> OpenStdio();

  ~LocalTerminal();
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;

  // Writes all of bytes, waiting for a slow terminal at most kWriteTimeoutSeconds in all.
  WriteResult Write(std::string_view bytes);
  // Reads what is there without blocking; 0 when nothing is (or the terminal is gone).
  std::size_t Read(char* buffer, std::size_t size);

  // Gives the terminal to a child in its normal mode, and takes it back into raw mode.
  void Suspend();
  void Resume();
  // Lets go of stdin and stdout for the caller's line: their settings are restored and this
  // terminal counts as closed from now on. Does nothing for a named device.
  void DetachStdio();

  // The size of the window the screen is drawn in (TIOCGWINSZ); 0x0 once closed.
  Size WindowSize() const;
  // Whether fd is this terminal too, so a message written here need not go there again.
  bool IsSameTerminal(int fd) const;

  bool closed() const { return closed_; }
  bool on_stdio() const { return on_stdio_; }
  // The descriptor to read and poll, and to give a child as its standard streams; -1 once closed.
  int fd() const { return closed_ ? -1 : in_fd_; }

 private:
  LocalTerminal(int in_fd, int out_fd, bool owned, bool on_stdio);
  // Puts everything back and stops using the descriptors.
  void Close();
  void SetNonBlocking();
  void RestoreFlags();

  int in_fd_;
  int out_fd_;
  bool owned_;  // the descriptor was opened here (and is closed here)
  bool on_stdio_;
  bool closed_ = false;
  bool stalled_ = false;
  // File status flags of stdin and stdout from before, when they are used directly.
  int in_flags_ = -1;
  int out_flags_ = -1;
  std::unique_ptr<RawMode> raw_in_;
  std::unique_ptr<RawMode> raw_out_;  // only when stdout is another terminal than stdin
};

}  // namespace dankmire
