// Runs the real program the way a BBS or a sysop does: its terminals are ptys that the test
// holds the other ends of, its game directory a fresh copy of data/.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace dankmire::e2e {

// A pty pair; the test keeps the master.
class Pty {
 public:
  // The window size the slave reports; 80x25 unless a test wants another.
  explicit Pty(unsigned short rows = 25, unsigned short cols = 80);
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_.get(); }
  int slave() const { return slave_.get(); }
  const std::string& slave_path() const { return slave_path_; }
  // Everything read from the master so far.
  const std::string& output() const { return output_; }
  void ClearOutput() { output_.clear(); }

  // Reads what is there now, without waiting.
  void Drain();
  // Reads until text has appeared in the output (after `from`) or the time is up.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout, std::size_t from = 0);
  // Reads until nothing more arrives for `quiet`.
  void WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
  void Send(const std::string& bytes);
  // Closes the master: a hang-up for whoever holds the slave.
  void CloseMaster() { master_.reset(); }
  void CloseSlave() { slave_.reset(); }

 private:
  UniqueFd master_;
  UniqueFd slave_;
  std::string slave_path_;
  std::string output_;
};

// A temporary game directory that the test may change; removed at the end. It holds the game's
// own files from data/ (never what a game played there left behind) and, unless asked
// otherwise, data/'s sample nodes 1 to 3: their node records and drop files.
class GameDir {
 public:
  enum class Contents {
    kWithSampleNodes,
    kShippedOnly,  // as installed: no node records, no node directories
  };
  // `from` stands for data/, for a test of the copy itself.
  explicit GameDir(Contents contents = Contents::kWithSampleNodes,
                   const std::filesystem::path& from = {});
  GameDir(const GameDir&) = delete;
  GameDir& operator=(const GameDir&) = delete;
  ~GameDir();
  const std::filesystem::path& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::optional<std::string> Read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// A copy of a program in a scratch directory that every user may enter, for a test that runs
// it as another user (nobody): the build tree may lie in a home no other user can enter.
// Removed at the end.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::filesystem::path& program);
  ~ProgramCopy();
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

struct StartOptions {
  std::string binary;  // empty: the program under test, DoorBinary()
  std::vector<std::string> args;
  std::filesystem::path cwd;
  std::map<std::string, std::string> env;  // added to the environment
  int stdin_fd = -1;                       // each -1: /dev/null
  int stdout_fd = -1;
  bool stderr_to_pipe = true;
  int stderr_fd = -1;  // a terminal of the test's for standard error, instead of the pipe
  // The child's controlling terminal, as a BBS would make the caller's pty (-1: none).
  int controlling_tty = -1;
  // Above 0: the child's descriptor limit, as `ulimit -n` sets it.
  int open_files = 0;
};

class DoorProcess {
 public:
  explicit DoorProcess(const StartOptions& options);
  ~DoorProcess();  // kills what is still running
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signo) const;
  // The exit status, or nullopt when it has not ended in time (or ended by a signal: -signo).
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  bool Running();
  // What it wrote on standard error so far.
  const std::string& stderr_text();

 private:
  void DrainStderr();
  pid_t pid_ = -1;
  UniqueFd stderr_fd_;
  std::optional<int> status_;
  std::string stderr_;
};

// Waits for the door to end while reading what it writes to the ptys, as their terminals would:
// a terminal nobody reads holds the door up in its writes.
std::optional<int> WaitReading(DoorProcess& door, std::chrono::milliseconds timeout,
                               std::initializer_list<Pty*> ptys);

// The caller on stdin and stdout, that pty the door's controlling terminal: how Linux BBS
// software starts a door.
void CallerOnStdio(StartOptions& options, const Pty& line);

// The sysop's terminal on stdin and stdout, as `make play` starts the door.
void SysopOnStdio(StartOptions& options, const Pty& terminal);

// A terminal in its cooked state: echo and line editing on, as a shell leaves it.
bool IsCooked(int fd);

// A terminal in the raw state a door sets: no line editing, echo, signal keys or output
// processing.
bool IsRaw(int fd);

// A field of /proc/PID/status in KB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
long StatusKb(pid_t pid, const std::string& key);

// A counter of /proc/PID/io ("syscw:" counts write system calls); -1 when it cannot be read.
long IoCounter(pid_t pid, const std::string& key);

// Nanoseconds the process has run on a CPU (/proc/PID/schedstat); 0 when it cannot be read.
long long CpuNanos(pid_t pid);

// True in the AddressSanitizer build, whose runtime needs room a test may not give it.
bool Sanitized();

// Bytes without the ANSI sequences in them, for looking for text on a terminal.
std::string StripAnsi(const std::string& bytes);

// The path of the program under test.
std::string DoorBinary();

}  // namespace dankmire::e2e
