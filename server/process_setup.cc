#include "server/process_setup.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/unique_fd.h"
#include "server/server_log.h"
#include "server/system_failure.h"

namespace dankmire::server {
namespace {

// The user's login environment, as a login would set it.
void SetLoginEnvironment(const std::string& name, const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("USER", name.c_str(), 1);
  setenv("LOGNAME", name.c_str(), 1);
}

}  // namespace

void KeepStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    UniqueFd null(open("/dev/null", O_RDWR));
    // The lowest free descriptor is this one: kept open as it is.
    if (null.get() == fd) {
      null.release();
    } else if (null) {
      dup2(null.get(), fd);
    }
  }
}

Status BecomeUser(const std::string& name) {
  errno = 0;
  const passwd* pw = getpwnam(name.c_str());
  if (pw == nullptr) return Status::Failed("--user " + name + ": no such user");
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  if (uid == 0) {
    return Status::Failed("--user " + name + " is root: name the user the doors are to run as");
  }
  const std::string home = pw->pw_dir != nullptr ? pw->pw_dir : "/";
  if (geteuid() != 0) {
    if (geteuid() == uid) return Status::Done();
    return Status::Failed("--user " + name + " needs the server to be started as root");
  }
  if (initgroups(name.c_str(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    return SystemFailure("cannot become user " + name);
  }
  // Taken once and for all: there must be no way back.
  if (setuid(0) == 0 || geteuid() == 0) return Status::Failed("could not give up root");
  SetLoginEnvironment(name, home);
  return Status::Done();
}

void RaiseDescriptorLimit(const ServerOptions& options) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  // Handshakes, as many refused ones closing, two for each call, and the server's own.
  const rlim_t needed =
      2 * static_cast<rlim_t>(MostLingering(options)) + 2 * static_cast<rlim_t>(options.nodes) + 64;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    LogServer("warning: " + std::to_string(limit.rlim_cur) +
              " descriptors are too few for --max-pending " + std::to_string(options.max_pending) +
              " and --nodes " + std::to_string(options.nodes) + "; raise the limit (ulimit -n)");
  }
}

}  // namespace dankmire::server
