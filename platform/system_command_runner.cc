#include "platform/system_command_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/dos_names.h"
#include "platform/process_signals.h"
#include "platform/terminal_mode.h"
#include "platform/unique_fd.h"

namespace dankmire {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kBadCommand = "Bad command or file name\r\n";
constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
// What DOS tries after the bare name, in the order a sysop's add-ons are most likely named.
constexpr std::array<std::string_view, 4> kProgramSuffixes = {"", ".exe", ".com", ".bat"};
constexpr std::size_t kTypeChunk = 4096;
constexpr char kCtrlZ = '\x1a';

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(kBlanks, at)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find_first_of(kBlanks, at), text.size());
    words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(std::string_view name) {
  const char* env = std::getenv("PATH");
  const std::string_view path = env != nullptr ? env : kDefaultPath;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = std::min(path.find(':', at), path.size());
    const std::string_view dir = path.substr(at, end - at);
    const std::string candidate =
        (dir.empty() ? std::string(".") : std::string(dir)) + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return candidate;
    if (end == path.size()) return {};
    at = end + 1;
  }
}

// Only async-signal-safe calls between fork and exec: the door may hold locks in other
// libraries' state at the fork.
[[noreturn]] void ExecChild(const char* path, char* const argv[], int stdio_fd, int line_fd,
                            int report_fd) {
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  // Ignored dispositions would survive exec; the add-on gets the usual ones.
  for (const int number : kIgnoredSignals) sigaction(number, &deflt, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int fd = 0; fd <= 2; ++fd) dup2(stdio_fd, fd);
  // The caller's line is the door's, never the program's: it goes at the exec. Only this
  // process's copy is marked; the door's stays as it is.
  if (line_fd > 2 && line_fd != stdio_fd) fcntl(line_fd, F_SETFD, FD_CLOEXEC);
  execv(path, argv);
  const int error = errno;
  [[maybe_unused]] const ssize_t n = write(report_fd, &error, sizeof error);
  _exit(127);
}

}  // namespace

ParsedCommand ParseCommand(std::string_view command_line) {
  ParsedCommand parsed;
  const std::string_view line = TrimBlanks(command_line);
  if (line.empty()) return parsed;
  const std::size_t blank = line.find_first_of(kBlanks);
  if (blank != std::string_view::npos && EqualsIgnoringCase(line.substr(0, blank), "type")) {
    parsed.kind = ParsedCommand::kType;
    parsed.file = std::string(TrimBlanks(line.substr(blank)));
    return parsed;
  }
  parsed.kind = ParsedCommand::kProgram;
  parsed.words = SplitWords(line);
  return parsed;
}

std::string FindProgram(std::string_view name) {
  if (name.empty()) return {};
  for (const std::string_view suffix : kProgramSuffixes) {
    const Result<std::string> path = ResolveDosPath(std::string(name) + std::string(suffix));
    if (path.ok() && IsExecutableFile(*path)) return *path;
  }
  // A name with a directory or a drive in it means that place only.
  if (name.find_first_of("/\\:") != std::string_view::npos) return {};
  return FindOnPath(name);
}

void SystemCommandRunner::RunCommand(std::string_view command_line) {
  const ParsedCommand parsed = ParseCommand(command_line);
  if (parsed.kind == ParsedCommand::kType) {
    TypeFile(parsed.file);
    return;
  }
  std::vector<std::string> words = parsed.words;
  std::string path;
  if (parsed.kind == ParsedCommand::kShell) {
    if (!ShellRefusal().empty()) return;
    const char* env = std::getenv("SHELL");
    const std::string shell = env != nullptr && *env != '\0' ? env : "/bin/sh";
    path = shell.find('/') == std::string::npos ? FindOnPath(shell) : shell;
    words = {shell};
  } else {
    path = FindProgram(words.front());
  }
  bool started = false;
  if (!path.empty()) {
    console_.Flush();
    console_.Suspend();
    started = RunChild(path, words);
    console_.Resume();
  }
  if (!started) console_.Write(kBadCommand);
}

std::string SystemCommandRunner::ShellRefusal() const {
  if (shell_rule_ != nullptr) return shell_rule_->ShellRefusal();
  return "F5 is off: no rule says where the sysop's shell may run.";
}

void SystemCommandRunner::TypeFile(const std::string& name) {
  const Result<std::string> path = ResolveDosPath(name);
  // Non-blocking open, so a name that turns out to be a FIFO cannot hang the door.
  const UniqueFd fd(path.ok() ? open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)
                              : -1);
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    console_.Write("File not found - " + name + "\r\n");
    return;
  }
  char buffer[kTypeChunk];
  // A screen file is typed to the bound the game shows screens to, and not past a hang-up or
  // SIGTERM, which the door's next wait acts on.
  for (std::size_t typed = 0; typed < TextReader::kMaxScreenText;) {
    if (signals_.HangupSeen() || signals_.TerminateSeen()) break;
    const ssize_t n =
        read(fd.get(), buffer, std::min(sizeof buffer, TextReader::kMaxScreenText - typed));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    typed += static_cast<std::size_t>(n);
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    const std::size_t end = chunk.find(kCtrlZ);
    console_.Write(chunk.substr(0, end));
    if (end != std::string_view::npos) break;
  }
  console_.Flush();
}

bool SystemCommandRunner::RunChild(const std::string& path, const std::vector<std::string>& words) {
  std::vector<std::string> args = words;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  UniqueFd null_fd;
  int stdio_fd = console_.TerminalFd();
  if (stdio_fd < 0) {
    null_fd.reset(open("/dev/null", O_RDWR | O_CLOEXEC));
    stdio_fd = null_fd.get();
  }
  int report[2];
  if (stdio_fd < 0 || pipe2(report, O_CLOEXEC) != 0) return false;
  // The child tells a failed exec through the pipe; the exec itself closes the child's end.
  UniqueFd report_read(report[0]);
  UniqueFd report_write(report[1]);
  // The child's standard streams block as a program expects; the door does nothing meanwhile,
  // so its own non-blocking use of the terminal resumes afterwards.
  BlockingMode blocking(stdio_fd, Blocking::kBlocking);

  const int pid = fork();
  if (pid == 0) ExecChild(path.c_str(), argv.data(), stdio_fd, line_.LineFd(), report[1]);
  // Without the door's copy of the writing end, the read below ends when the child's goes.
  report_write.reset();
  bool exec_failed = pid < 0;
  if (pid > 0) {
    int error = 0;
    ssize_t n;
    while ((n = read(report_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    exec_failed = n > 0;
    WaitForChild(pid);
  }
  blocking.Restore();
  return !exec_failed;
}

void SystemCommandRunner::WaitForChild(int pid) {
  // Only what arrives while the child runs is passed on, once each.
  bool hangup_passed = signals_.HangupSeen();
  bool terminate_passed = signals_.TerminateSeen();
  for (;;) {
    if (!hangup_passed && signals_.HangupSeen()) {
      kill(pid, SIGHUP);
      hangup_passed = true;
    }
    if (!terminate_passed && signals_.TerminateSeen()) {
      kill(pid, SIGTERM);
      terminate_passed = true;
    }
    int status = 0;
    const pid_t done = waitpid(pid, &status, 0);
    if (done == pid || (done < 0 && errno != EINTR)) return;
  }
}

}  // namespace dankmire
