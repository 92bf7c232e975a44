#include "server/door_launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/system_error.h"
#include "platform/telnet_setting.h"
#include "server/node_setup.h"

namespace dankmire::server {
namespace {

// The variables the server decides for each door, and those that would make every door use the
// same line (DANKMIRE_COM1 overrides the drop file's socket) or the same console.
constexpr std::array<std::string_view, 4> kDecided = {kTelnetVariable, kCharsetVariable,
                                                      "DANKMIRE_CONSOLE", "DANKMIRE_COM"};

bool Decided(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  for (const std::string_view d : kDecided) {
    if (name == d) return true;
    // DANKMIRE_COM1, DANKMIRE_COM2, ...: every port's line.
    if (d == "DANKMIRE_COM" && name.starts_with(d)) return true;
  }
  return false;
}

// Descriptors the child moves its three out of the way to, clear of 0 to kDoorSocketFd.
constexpr int kScratchFloor = 10;

[[noreturn]] void StartFailed() { _exit(127); }

void CloseFrom(unsigned first) {
  if (close_range(first, UINT_MAX, 0) == 0) return;
  // A kernel older than close_range: every descriptor the limit allows.
  const long most = sysconf(_SC_OPEN_MAX);
  for (long fd = first; fd < (most > 0 ? most : 65536); ++fd) close(static_cast<int>(fd));
}

// The child's side of the fork: it sets up the door's descriptors and signals and becomes it.
[[noreturn]] void BecomeDoor(const DoorCommand& command, const sigset_t& mask, char* const* argv,
                             char* const* envp) {
  // A session of its own: the server's terminal's Ctrl-C and hang-up are not the door's, and
  // a group to end with all it started.
  setsid();
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  signal(SIGHUP, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  const int socket_fd = fcntl(command.socket_fd, F_DUPFD, kScratchFloor);
  const int null_fd = fcntl(command.null_fd, F_DUPFD, kScratchFloor);
  const int stderr_fd = fcntl(command.stderr_fd, F_DUPFD, kScratchFloor);
  if (socket_fd < 0 || null_fd < 0 || stderr_fd < 0) StartFailed();
  if (dup2(null_fd, STDIN_FILENO) < 0 || dup2(null_fd, STDOUT_FILENO) < 0 ||
      dup2(stderr_fd, STDERR_FILENO) < 0 || dup2(socket_fd, kDoorSocketFd) < 0) {
    StartFailed();
  }
  CloseFrom(kDoorSocketFd + 1);
  // The door gets its line as a BBS hands one over, blocking; it sets what it wants itself.
  const int flags = fcntl(kDoorSocketFd, F_GETFL);
  if (flags >= 0) fcntl(kDoorSocketFd, F_SETFL, flags & ~O_NONBLOCK);
  execve(argv[0], argv, envp);
  StartFailed();
}

bool Executable(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> DoorEnvironment(char* const* server_environment,
                                         std::string_view telnet_setting, Charset charset) {
  std::vector<std::string> environment;
  for (char* const* e = server_environment; e != nullptr && *e != nullptr; ++e) {
    if (!Decided(*e)) environment.emplace_back(*e);
  }
  environment.push_back(std::string(kTelnetVariable) + "=" + std::string(telnet_setting));
  environment.push_back(std::string(kCharsetVariable) + "=" + std::string(CharsetName(charset)));
  return environment;
}

Result<pid_t> StartDoor(const DoorCommand& command, const sigset_t& mask) {
  // Everything the child needs is made before the fork: between fork and exec it only moves
  // descriptors.
  std::string node = std::to_string(command.node);
  std::string binary = command.binary;
  char* argv[] = {binary.data(), node.data(), nullptr};
  std::vector<std::string> environment = command.environment;
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) return LastErrnoStatus();
  if (pid == 0) BecomeDoor(command, mask, argv, envp.data());
  return pid;
}

Result<std::string> FindDoor(std::string_view given) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!given.empty()) {
    const std::string path = fs::absolute(std::string(given), ec).string();
    if (ec || !Executable(path)) {
      return Status::Failed("--door " + std::string(given) + " is not a program that can be run");
    }
    return path;
  }
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::string beside = (self.parent_path() / "dankmire").string();
    if (Executable(beside)) return beside;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      const std::string candidate = std::string(dir) + "/dankmire";
      if (Executable(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return Status::Failed(
      "no door to run: dankmire is neither beside dankmire-server nor on PATH; give --door");
}

}  // namespace dankmire::server
