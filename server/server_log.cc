/*
 * Builds log lines and writes them to standard error. LogServer and LogCall take the time, have
 * ServerLogLine or CallLogLine join the parts, and hand the result to WriteLogLine. CallLogLine
 * escapes the caller's name itself but copies the address and the message as given, so outside
 * text in a message has to go through LogText or DoorLogText first.
 */
#include "server/server_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/cp437.h"

namespace dankmire::server {
namespace {

// Control bytes as \x1b; bytes from 0x80 as CP437 characters or as they are.
enum class HighBytes { kCp437, kKept };

std::string Escaped(std::string_view text, HighBytes high) {
  std::string out;
  for (const char ch : text) {
    // Without the cast a signed char such as 0xe9 would be negative and pass for a control byte. A
    // newline comes out as \x0a, so escaped text cannot begin a log line of its own.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else if (c >= 0x80 && high == HighBytes::kCp437) {
      out += Cp437ToUtf8(static_cast<std::uint8_t>(c));
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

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
  // Stays "?" when the local time cannot be worked out.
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
    // After a partial write only the remainder is written, so nothing appears twice.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void LogServer(std::string_view what) { WriteLogLine(ServerLogLine(LogTime(), what)); }

void LogCall(const LogSubject& who, std::string_view what) {
  WriteLogLine(CallLogLine(LogTime(), who, what));
}

std::string LogText(std::string_view cp437) { return Escaped(cp437, HighBytes::kCp437); }

std::string DoorLogText(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return Escaped(line, HighBytes::kKept);
}

}  // namespace dankmire::server
