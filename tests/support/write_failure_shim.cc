// Preloaded into the program under test: on any file inside the directory DANKMIRE_FAIL_DIR
// names, write and pwrite fail with ENOSPC as on a full disk; with DANKMIRE_FAIL_ON=fsync, the
// writes go through and fsync fails with EIO as on a failing disk; with DANKMIRE_FAIL_ON=short,
// the first write takes half its bytes and every later one fails with ENOSPC, as on a disk that
// fills up during a write. Everything else (the ptys, standard error, files elsewhere) goes
// through untouched.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether fd is an open file under the directory; /proc names it by its full path.
bool Doomed(int fd) {
  const char* dir = std::getenv("DANKMIRE_FAIL_DIR");
  if (dir == nullptr || *dir == '\0') return false;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const std::size_t len = std::strlen(dir);
  return std::strncmp(path, dir, len) == 0 && path[len] == '/';
}

bool FailOn(const char* what) {
  const char* on = std::getenv("DANKMIRE_FAIL_ON");
  return on != nullptr && std::strcmp(on, what) == 0;
}

bool FsyncFails() { return FailOn("fsync"); }

// In short mode, whether the disk has filled up.
bool filled = false;

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (FailOn("short") && !filled && count > 1 && Doomed(fd)) {
    filled = true;
    return real(fd, buf, count / 2);
  }
  if (!FsyncFails() && Doomed(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (!FsyncFails() && Doomed(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, buf, count, offset);
}

int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  if (Doomed(fd)) {
    errno = FsyncFails() ? EIO : ENOSPC;
    return -1;
  }
  return real(fd);
}

}  // extern "C"
