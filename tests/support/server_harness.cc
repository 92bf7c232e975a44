/*
 * Runs dankmire-server as a DoorProcess and learns what it does from its log on standard error.
 * ServerRun prepares the arguments, the environment and, as root, the ownership of the game
 * directory before the process starts. WaitReady then reads the chosen ports from the log, so
 * telnet_port and rlogin_port are 0 until it has seen them. The other queries search the whole log
 * again on each call and keep no position in it.
 */
#include "server_harness.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr const char* kNobody = "nobody";

// The programs' copies, removed when the test program ends.
class ProgramDir {
 public:
  ProgramDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("dankmire-server-bin-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
    // The server may run as another user, who must be able to enter the directory and start the
    // programs.
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    Place(DANKMIRE_SERVER_BINARY, "dankmire-server");
    Place(DANKMIRE_BINARY, "dankmire");
  }
  ~ProgramDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  // A hard link where the file system allows one (quick), a copy where it does not.
  void Place(const fs::path& from, const std::string& name) {
    // Linking fails, for one, when the temporary directory is on another file system; the copy
    // then takes over. A link shares its mode and owner with the build's file, so changing them
    // here would change that file too.
    std::error_code ec;
    fs::create_hard_link(from, path_ / name, ec);
    if (ec) fs::copy_file(from, path_ / name, fs::copy_options::overwrite_existing);
  }
  fs::path path_;
};

void GiveTo(const fs::path& dir, uid_t uid, gid_t gid) {
  std::error_code ec;
  // The iterator below yields what is inside dir but not dir itself. lchown changes a symbolic
  // link rather than the file it points to.
  lchown(dir.c_str(), uid, gid);
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    lchown(entry.path().c_str(), uid, gid);
  }
}

}  // namespace

std::string ServerUnavailable() {
  if (geteuid() == 0 && getpwnam(kNobody) == nullptr) {
    return "run as root, and there is no user nobody for the server to become";
  }
  return "";
}

std::string ServerProgramDir() {
  // Built on the first call, shared by later ones and removed at program exit, so servers must not
  // be started after that.
  static const ProgramDir dir;
  return dir.path().string();
}

std::string ServerUser() { return geteuid() == 0 ? kNobody : ""; }

ServerRun::ServerRun(const GameDir& dir, std::vector<std::string> args, bool listen,
                     std::map<std::string, std::string> env, int open_files) {
  StartOptions o;
  o.open_files = open_files;
  o.binary = ServerProgramDir() + "/dankmire-server";
  o.cwd = dir.path();
  if (listen) {
    // Port 0 makes the kernel pick a free port, so test programs can run side by side.
    o.args = {"--telnet", "127.0.0.1:0", "--rlogin", "127.0.0.1:0"};
  }
  o.args.insert(o.args.end(), args.begin(), args.end());
  const std::string user = ServerUser();
  if (!user.empty()) {
    const passwd* pw = getpwnam(user.c_str());
    // Must come before the start: once the server is no longer root, it could not write to files
    // that root owns.
    if (pw != nullptr) GiveTo(dir.path(), pw->pw_uid, pw->pw_gid);
    o.args.push_back("--user");
    o.args.push_back(user);
  }
  // The doors' watch sockets in the game directory's run/, where dankmire-watch looks.
  o.env["XDG_RUNTIME_DIR"] = "";
  // Comes after the default above, so a test can set its own XDG_RUNTIME_DIR.
  for (const auto& [key, value] : env) o.env[key] = value;
  process_ = std::make_unique<DoorProcess>(o);
}

bool ServerRun::WaitReady(std::chrono::milliseconds timeout) {
  const auto deadline = Steady::now() + timeout;
  static const std::regex kListening("listening for (telnet|rlogin) on 127\\.0\\.0\\.1:([0-9]+)");
  for (;;) {
    // Asked before the log is read: if the server has ended, the log read next holds its last
    // lines. The other way round, a line written in between would be missed.
    const bool running = process_->Running();
    const std::string& text = log();
    for (std::sregex_iterator m(text.begin(), text.end(), kListening), end; m != end; ++m) {
      const int port = std::stoi((*m)[2]);
      ((*m)[1] == "telnet" ? telnet_port_ : rlogin_port_) = port;
    }
    if (text.find("dankmire-server: serving nodes") != std::string::npos) return true;
    if (!running || Steady::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A line counts once however often it holds `text`, and so does a last line still without its
// newline.
int ServerRun::LogLines(const std::string& text) {
  std::istringstream lines(log());
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

// Satisfied by `count` lines or more, including those logged before the call. It does not look at
// whether the server still runs, so after an early end it waits out the timeout.
bool ServerRun::WaitLog(const std::string& text, std::chrono::milliseconds timeout, int count) {
  const auto deadline = Steady::now() + timeout;
  while (LogLines(text) < count) {
    if (Steady::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<pid_t> ServerRun::DoorPids() {
  static const std::regex kStarted("door started, pid ([0-9]+)");
  std::vector<pid_t> pids;
  const std::string& text = log();
  // The match iterators point into the log's own string, which log() may grow, so do not call
  // log() inside the loop.
  for (std::sregex_iterator m(text.begin(), text.end(), kStarted), end; m != end; ++m) {
    pids.push_back(static_cast<pid_t>(std::stol((*m)[1])));
  }
  return pids;
}

std::vector<int> ServerRun::DoorNodes() {
  // [^\n]* keeps the match on one line, so a node number is not paired with a later line's door.
  static const std::regex kStarted(" node ([0-9]+) [^\n]*: door started");
  std::vector<int> nodes;
  const std::string& text = log();
  for (std::sregex_iterator m(text.begin(), text.end(), kStarted), end; m != end; ++m) {
    nodes.push_back(std::stoi((*m)[1]));
  }
  return nodes;
}

}  // namespace dankmire::e2e
