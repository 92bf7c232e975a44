// The sysop's terminal: the device named by DANKMIRE_CONSOLE, or stdin and stdout. Raw while
// the door runs, non-blocking both ways, and given up as gone at the first sign of a hang-up.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/terminal_mode.h"
#include "platform/unique_fd.h"

namespace dankmire {

// The device behind a terminal's descriptor; /dev/tty counts as the terminal it stands for.
dev_t TerminalDevice(int fd);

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

  // The terminal at path, as DANKMIRE_CONSOLE names it, held under an exclusive lock for the
  // call. nullptr when it is no terminal (a file or a FIFO is not even opened for use), cannot
  // be opened, belongs to another user than the door's real one (root included: F5 would give
  // that terminal the door's shell), or another door holds it; *why then says which.
  static std::unique_ptr<LocalTerminal> OpenDevice(const std::string& path,
                                                   std::string* why = nullptr);
  // stdin and stdout, when both are terminals; nullptr otherwise.
  static std::unique_ptr<LocalTerminal> OpenStdio();

  ~LocalTerminal();
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;

  // Writes all of bytes, waiting for a slow terminal at most kWriteTimeoutSeconds in all.
  WriteResult Write(std::string_view bytes);
  // Writes what the terminal takes now, never waiting: the number of bytes that went out, the
  // rest being the caller's to keep or drop. Closes the terminal at a hang-up.
  std::size_t WriteNow(std::string_view bytes);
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
  // Whether fd is this terminal too (/dev/tty counting as the terminal it stands for), so a
  // message written here need not go there again.
  bool IsSameTerminal(int fd) const;

  bool closed() const { return closed_; }
  bool on_stdio() const { return on_stdio_; }
  // Whether fd is stdin's or stdout's terminal (whether or not this is the console).
  static bool IsStdioTerminal(int fd);
  // The descriptor to read and poll, and to give a child as its standard streams; -1 once closed.
  int fd() const { return closed_ ? -1 : in_fd_; }
  // The descriptor the screen is written to (stdout may be another terminal than stdin).
  int output_fd() const { return closed_ ? -1 : out_fd_; }

 private:
  // owned: the descriptor opened here, closed here; none for stdin and stdout used directly.
  LocalTerminal(UniqueFd owned, int in_fd, int out_fd, bool on_stdio);
  // Puts everything back and stops using the descriptors.
  void Close();

  UniqueFd owned_;
  int in_fd_;
  int out_fd_;
  bool on_stdio_;
  bool closed_ = false;
  bool stalled_ = false;
  std::unique_ptr<RawMode> raw_in_;
  std::unique_ptr<RawMode> raw_out_;  // only when stdout is another terminal than stdin
  // Only for stdin and stdout used directly: they go back to blocking when the door lets go.
  std::unique_ptr<BlockingMode> in_blocking_;
  std::unique_ptr<BlockingMode> out_blocking_;
};

}  // namespace dankmire
