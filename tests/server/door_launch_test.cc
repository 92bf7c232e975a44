// Starting the door: what it is given, and nothing more. `sleep N` stands in for `dankmire N`,
// so the child can be looked at through /proc while it waits.
#include "server/door_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/unique_fd.h"
#include "server/node_setup.h"

namespace dankmire::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks what a door takes over from the server that starts it. The environment is tested as a
// list alone; the rest is read from /proc of a real child. That test first gives the server
// blocked signals, an ignored SIGHUP and a descriptor open across exec, starts the child, restores
// its own signals, and looks only once the child sleeps, since before the exec /proc would still
// show the server's program. The child is killed and reaped at the end.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Link(const std::string& path) {
  std::error_code ec;
  // With the error code a missing link gives an empty string instead of an exception, which the
  // wait for the child relies on.
  return fs::read_symlink(path, ec).string();
}

// A field of /proc/PID/status, such as "SigBlk:".
std::string StatusField(pid_t pid, const std::string& key) {
  std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    // rfind from position 0 tests for a prefix; the blanks after the key are skipped, leaving the
    // value alone.
    if (line.rfind(key, 0) == 0) return line.substr(line.find_first_not_of(" \t", key.size()));
  }
  return "";
}

// The door FindDoor finds, or none with `error` set.
std::optional<std::string> Found(std::string_view given, std::string& error) {
  const Result<std::string> door = FindDoor(given);
  if (!door.ok()) error = door.status().reason();
  return door.ok() ? std::optional<std::string>(*door) : std::nullopt;
}

TEST(DoorLaunch, TheEnvironmentSaysWhatTheSocketSpeaksAndNamesNoOtherLine) {
  // DANKMIRE_COM12 is there so that a line with two digits is dropped as well as one with a single
  // digit.
  std::string e1 = "PATH=/usr/bin", e2 = "DANKMIRE_COM1=/dev/ttyS0", e3 = "DANKMIRE_COM12=stdio",
              e4 = "DANKMIRE_CONSOLE=/dev/pts/3",
              e5 = "DANKMIRE_TELNET=will: do:", e6 = "DANKMIRE_CHARSET=utf-8",
              e7 = "DANKMIRE_SYSOP_SHELL=1", e8 = "TZ=UTC";
  char* server_environment[] = {e1.data(), e2.data(), e3.data(), e4.data(), e5.data(),
                                e6.data(), e7.data(), e8.data(), nullptr};
  // What is kept stays in order, DANKMIRE_SYSOP_SHELL included, and the two settings for this line
  // come last, replacing the inherited ones instead of standing beside them.
  EXPECT_EQ(DoorEnvironment(server_environment, "off", Charset::kCp437),
            (std::vector<std::string>{"PATH=/usr/bin", "DANKMIRE_SYSOP_SHELL=1", "TZ=UTC",
                                      "DANKMIRE_TELNET=off", "DANKMIRE_CHARSET=cp437"}));
}

TEST(DoorLaunch, TheDoorHasTheSocketAsDescriptorThreeAndNothingElseOfTheServers) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets), 0);
  // Owners for the raw numbers, so both ends are closed even when an ASSERT leaves early.
  const UniqueFd socket_ends[] = {UniqueFd(sockets[0]), UniqueFd(sockets[1])};
  int log_pipe[2];
  ASSERT_EQ(pipe2(log_pipe, O_CLOEXEC), 0);
  const UniqueFd pipe_ends[] = {UniqueFd(log_pipe[0]), UniqueFd(log_pipe[1])};
  const UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  const int null_fd = null.get();
  // Something of the server's that is not close-on-exec must not reach the door either.
  const UniqueFd leaked(open("/dev/null", O_RDONLY));
  // The server blocks these and ignores SIGHUP; the door must start with neither.
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGCHLD);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &before);
  const auto old_hup = signal(SIGHUP, SIG_IGN);

  DoorCommand command;
  std::string error;
  command.binary = Found("/bin/sleep", error).value_or("");
  ASSERT_FALSE(command.binary.empty()) << error;
  // Becomes the child's only argument, so sleep stays for 30 seconds, longer than the 10 the wait
  // below allows.
  command.node = 30;
  command.socket_fd = sockets[0];
  command.stderr_fd = log_pipe[1];
  command.null_fd = null_fd;
  command.environment = {"DANKMIRE_TELNET=off"};
  // Gets the mask from before the blocking, which the child is to start with.
  const Result<pid_t> started = StartDoor(command, before);
  const pid_t pid = started.ok() ? *started : -1;
  // Restored ahead of the ASSERT, so a failed start leaves no signal blocked or ignored for the
  // tests that follow.
  sigprocmask(SIG_SETMASK, &before, nullptr);
  signal(SIGHUP, old_hup);
  ASSERT_GT(pid, 0);

  const std::string proc = "/proc/" + std::to_string(pid);
  // Until sleep sleeps: the exec is over, its arguments and environment in place.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  const auto asleep = [&] {
    const std::string stat = ReadAll(proc + "/stat");
    // The line reads "pid (name) S ...". The name may hold brackets itself, so the last one is
    // sought, and the state follows it.
    const std::size_t close = stat.rfind(')');
    return fs::path(Link(proc + "/exe")).filename() == "sleep" && close != std::string::npos &&
           stat.compare(close, 3, ") S") == 0 && !ReadAll(proc + "/cmdline").empty();
  };
  while (!asleep() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  std::map<int, std::string> open;
  for (const auto& entry : fs::directory_iterator(proc + "/fd")) {
    open[std::stoi(entry.path().filename().string())] = Link(entry.path().string());
  }
  struct stat st {};
  fstat(sockets[0], &st);
  EXPECT_EQ(open,
            (std::map<int, std::string>{{0, "/dev/null"},
                                        {1, "/dev/null"},
                                        {2, Link("/proc/self/fd/" + std::to_string(log_pipe[1]))},
                                        {3, "socket:[" + std::to_string(st.st_ino) + "]"}}));
  // Eleven bytes for the path and its zero, three for "30" and its zero. The literal is in two
  // parts because "\030" would be read as one octal character.
  EXPECT_EQ(ReadAll(proc + "/cmdline"), std::string("/bin/sleep\0"
                                                    "30\0",
                                                    14));
  EXPECT_EQ(ReadAll(proc + "/environ"), std::string("DANKMIRE_TELNET=off\0", 20));
  // A session leader's session number is its own pid, so the door is cut off from the server's
  // session.
  EXPECT_EQ(getsid(pid), pid);
  EXPECT_EQ(StatusField(pid, "SigBlk:"), "0000000000000000");
  // The mask is in hex with signal n at bit n - 1, so SIGHUP, which is 1, is the lowest bit.
  EXPECT_EQ(std::stoull(StatusField(pid, "SigIgn:"), nullptr, 16) & (1ull << (SIGHUP - 1)), 0u);
  // The door's line blocks, as a BBS hands it over.
  const std::string flags = ReadAll(proc + "/fdinfo/3");
  // The flags are printed in octal, hence base 8; the 6 steps over "flags:". The socket was made
  // non-blocking above, so the start must have changed it.
  EXPECT_EQ(std::stoi(flags.substr(flags.find("flags:") + 6), nullptr, 8) & O_NONBLOCK, 0);

  kill(pid, SIGKILL);
  int status = 0;
  // Reaps the child, so no zombie stays behind in the test process.
  waitpid(pid, &status, 0);
}

TEST(DoorLaunch, AGivenDoorMustBeAProgram) {
  std::string error;
  EXPECT_FALSE(Found("/nonexistent/dankmire", error));
  EXPECT_NE(error.find("--door"), std::string::npos);
  EXPECT_FALSE(Found("/etc/passwd", error));  // there, but no program
}

}  // namespace
}  // namespace dankmire::server
