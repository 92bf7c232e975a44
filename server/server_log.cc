#include "server/server_log.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "server/caller_name.h"

namespace dankmire::server {

std::string CallLogLine(std::string_view time, const LogSubject& who, std::string_view what) {
  std::string line(time);
  line += ' ';
  line += who.address.empty() ? "-" : who.address;
  line += " node ";
  line += who.node > 0 ? std::to_string(who.node) : "-";
  line += ' ';
  line += who.name.empty() ? "-" : LogText(who.name);
  line += ": ";
  line += what;
  return line;
}

std::string ServerLogLine(std::string_view time, std::string_view what) {
  return std::string(time) + " dankmire-server: " + std::string(what);
}

std::string LogTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "?";
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  }
  return text;
}

void WriteLogLine(std::string line) {
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // no log to write to: the calls go on all the same
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace dankmire::server
