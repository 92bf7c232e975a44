/*
 * Runs a program as a child process on pseudo-terminals and lets tests type to it, read it and
 * time it. A test makes a GameDir and one or more Ptys, puts slave descriptors into StartOptions
 * and hands that to DoorProcess, which forks and execs. Nothing reads in the background: terminal
 * output moves into a Pty, and standard error into DoorProcess, when a test calls a method that
 * drains them. Running collects the exit status once and keeps it for later calls.
 */
#include "pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace dankmire::e2e {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Pty::Pty(unsigned short rows, unsigned short cols) {
  char name[256] = {};
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, name, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  master_.reset(master);
  slave_.reset(slave);
  slave_path_ = name;
  // Drain reads until read fails, so the master must not block. The slave has its own flags and
  // stays blocking.
  fcntl(master_.get(), F_SETFL, fcntl(master_.get(), F_GETFL) | O_NONBLOCK);
  // A child gets its terminal through dup2 copies, which lack this flag. Were the master to pass
  // through exec, the child would hold its own line open and CloseMaster would cause no hang-up.
  fcntl(master_.get(), F_SETFD, FD_CLOEXEC);
  fcntl(slave_.get(), F_SETFD, FD_CLOEXEC);
}

void Pty::Drain() {
  if (!master_) return;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(master_.get(), buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    return;  // EAGAIN, EIO once the other side is gone, or end of file
  }
}

// Drains and searches before it looks at the clock, so a zero timeout still checks what has
// arrived. Text that came before the call counts too, unless `from` skips it.
bool Pty::WaitFor(const std::string& text, std::chrono::milliseconds timeout, std::size_t from) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Drain();
    if (output_.find(text, std::min(from, output_.size())) != std::string::npos) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master_.get(), POLLIN, 0};
    // Sleeps until bytes arrive, at most 50 ms at a time: with 2000 ms left it waits up to 50,
    // with 30 left up to 30.
    poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50)));
  }
}

// Growth of output_ restarts the quiet clock. With `quiet` at 200 ms and bytes at 0 and 150 ms, it
// returns near 350 ms. Reaching `limit` returns the same way, so the caller cannot tell the two
// apart.
void Pty::WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto last_size = output_.size();
  auto last_change = Clock::now();
  while (Clock::now() < deadline) {
    pollfd p{master_.get(), POLLIN, 0};
    poll(&p, 1, 20);
    Drain();
    if (output_.size() != last_size) {
      last_size = output_.size();
      last_change = Clock::now();
    } else if (Clock::now() - last_change >= quiet) {
      return;
    }
  }
}

// A write to the non-blocking master may take some of the bytes or none; `done` keeps the place.
// After 10 seconds it returns with whatever has been sent.
void Pty::Send(const std::string& bytes) {
  std::size_t done = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (done < bytes.size() && Clock::now() < deadline) {
    const ssize_t n = write(master_.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      Drain();  // make room: the door may be waiting to write to us
      pollfd p{master_.get(), POLLOUT, 0};
      poll(&p, 1, 20);
    }
  }
}

GameDir::GameDir(Contents contents, const fs::path& from) {
  std::random_device rd;
  path_ = fs::temp_directory_path() /
          ("dankmire-e2e-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(path_);
  const fs::path data = from.empty() ? fs::path(DANKMIRE_SOURCE_DIR) / "data" : from;
  // The names the build gives, blank-separated; a call log or a player file that a game left
  // in data/ is not among them, so it cannot collide with one a test's call writes.
  std::istringstream names(DANKMIRE_GAME_FILES);
  // copy_file throws when the source is missing or the target exists, so a name may stand in the
  // list only once.
  for (std::string name; names >> name;) fs::copy_file(data / name, path_ / name);
  if (contents == Contents::kShippedOnly) {
    // data/'s node record file holds the sample nodes' records; the one the build installs in
    // its place holds none.
    const fs::path shipped = DANKMIRE_SHIPPED_NODE_FILE;
    // The loop above may have put a file of this name here already, and a plain copy_file would
    // throw on it.
    fs::copy_file(shipped, path_ / shipped.filename(), fs::copy_options::overwrite_existing);
    return;
  }
  std::istringstream samples(DANKMIRE_SAMPLE_NODES);
  for (std::string name; samples >> name;) {
    fs::create_directories((path_ / name).parent_path());
    fs::copy_file(data / name, path_ / name);
  }
}

GameDir::~GameDir() {
  // The error_code form reports a failed removal without throwing, which in a destructor would end
  // the test program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ProgramCopy::ProgramCopy(const fs::path& program) {
  // mkdtemp writes the chosen name over the six X's in place. It makes the directory with mode
  // 0700, so the permissions call below is what lets other users in.
  std::string pattern = (fs::temp_directory_path() / "dankmire-program-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  dir_ = pattern;
  const fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
  fs::permissions(dir_, open_to_all);
  const fs::path copy = dir_ / program.filename();
  fs::copy_file(program, copy);
  fs::permissions(copy, open_to_all);
  path_ = copy.string();
}

ProgramCopy::~ProgramCopy() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void GameDir::Write(const std::string& name, const std::string& bytes) const {
  const fs::path p = path_ / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be opened gives nullopt, an empty one an empty string.
std::optional<std::string> GameDir::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

DoorProcess::DoorProcess(const StartOptions& o) {
  int err_pipe[2] = {-1, -1};
  if (o.stderr_to_pipe && pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  UniqueFd err_read(err_pipe[0]);
  UniqueFd err_write(err_pipe[1]);
  std::vector<std::string> argv_s = {o.binary.empty() ? DoorBinary() : o.binary};
  argv_s.insert(argv_s.end(), o.args.begin(), o.args.end());
  std::vector<std::string> env_s;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    const std::string key = kv.substr(0, kv.find('='));
    // Settings of the tester's own shell must not reach the child, so inherited DANKMIRE_
    // variables are dropped; those in o.env still go in below. Keys that o.env replaces are
    // skipped too, or the child would see them twice.
    if (key.rfind("DANKMIRE_", 0) == 0 || o.env.count(key)) continue;
    env_s.push_back(kv);
  }
  for (const auto& [k, v] : o.env) env_s.push_back(k + "=" + v);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // TIOCSCTTY works for a session leader that has no controlling terminal yet, so setsid must
    // come first.
    setsid();
    if (o.controlling_tty >= 0) ioctl(o.controlling_tty, TIOCSCTTY, 0);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(o.stdin_fd >= 0 ? o.stdin_fd : null_fd, 0);
    dup2(o.stdout_fd >= 0 ? o.stdout_fd : null_fd, 1);
    // A given stderr_fd wins over the pipe, and the pipe over /dev/null.
    dup2(o.stderr_fd >= 0 ? o.stderr_fd : o.stderr_to_pipe ? err_pipe[1] : null_fd, 2);
    // _exit leaves out the exit handlers and buffered output inherited from the test program.
    // Status 126 means the directory could not be entered, 127 that execve failed.
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    // An ignored signal stays ignored across execve, so a test program that ignores SIGPIPE would
    // pass that on.
    signal(SIGPIPE, SIG_DFL);
    // Set last, so that a small limit cannot make the opens and dup2 calls above fail.
    if (o.open_files > 0) {
      const rlimit limit{static_cast<rlim_t>(o.open_files), static_cast<rlim_t>(o.open_files)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (o.stderr_to_pipe) {
    // While the parent held a write end, the pipe would not report end of file after the child is
    // gone.
    err_write.reset();
    stderr_fd_ = std::move(err_read);
    fcntl(stderr_fd_.get(), F_SETFL, O_NONBLOCK);
  }
}

// An empty status_ means the child has not been reaped, so pid_ is still its own. The waitpid
// after the kill leaves no zombie.
DoorProcess::~DoorProcess() {
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
}

void DoorProcess::Signal(int signo) const { kill(pid_, signo); }

bool DoorProcess::Running() {
  if (status_) return false;
  int st = 0;
  const pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    // Exit code 3 gives 3; death by SIGKILL, signal 9, gives -9.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    return false;
  }
  return true;
}

// Empties the stderr pipe on each turn, since a child blocked on a full pipe would not end. A zero
// timeout still checks once.
std::optional<int> DoorProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Running()) {
    DrainStderr();
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Picks up what the child wrote between the last drain and its end.
  DrainStderr();
  return status_;
}

void DoorProcess::DrainStderr() {
  if (!stderr_fd_) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(stderr_fd_.get(), buf, sizeof buf);
    if (n <= 0) return;
    stderr_.append(buf, static_cast<std::size_t>(n));
  }
}

const std::string& DoorProcess::stderr_text() {
  DrainStderr();
  return stderr_;
}

// Waits in slices of 20 ms to get back to the ptys between them. Output from the last slice may
// still be unread on return, so drain once more before looking at it.
std::optional<int> WaitReading(DoorProcess& door, std::chrono::milliseconds timeout,
                               std::initializer_list<Pty*> ptys) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    for (Pty* pty : ptys) pty->Drain();
    if (const std::optional<int> status = door.Wait(std::chrono::milliseconds(20))) return status;
    if (Clock::now() >= deadline) return std::nullopt;
  }
}

// Only descriptor numbers are stored, so the Pty must keep its slave open until DoorProcess has
// been constructed.
void CallerOnStdio(StartOptions& options, const Pty& line) {
  options.stdin_fd = line.slave();
  options.stdout_fd = line.slave();
  options.controlling_tty = line.slave();
}

void SysopOnStdio(StartOptions& options, const Pty& terminal) {
  options.stdin_fd = terminal.slave();
  options.stdout_fd = terminal.slave();
}

bool IsCooked(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
}

// Not the opposite of IsCooked: a terminal with echo off but line editing on is neither.
bool IsRaw(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_oflag & OPOST) == 0;
}

namespace {

// The number after `key` on its line of /proc/PID/<file>; -1 when there is none.
long ProcField(pid_t pid, const char* file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    // The key needs its colon, as strtol starts right behind it. For "VmRSS:" and a line "VmRSS:
    // 1234 kB" it skips the blanks and stops at " kB", giving 1234.
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

}  // namespace

long StatusKb(pid_t pid, const std::string& key) { return ProcField(pid, "status", key); }

long IoCounter(pid_t pid, const std::string& key) { return ProcField(pid, "io", key); }

long long CpuNanos(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

// GCC defines the macro, Clang answers through __has_feature. The second test is nested because a
// compiler without __has_feature could not parse it in the same condition.
bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

std::string StripAnsi(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      out += bytes[i];
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // Skips parameters up to the final byte, 0x40 to 0x7e, which the for loop then steps over:
      // ESC [1;31mHi leaves Hi. A sequence cut off at the end is dropped.
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
    } else {
      // Any other escape is taken as two bytes long.
      ++i;
    }
  }
  return out;
}

std::string DoorBinary() {
  if (const char* b = std::getenv("DANKMIRE_TEST_BINARY")) return b;
  return DANKMIRE_BINARY;
}

}  // namespace dankmire::e2e
