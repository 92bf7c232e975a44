#include "app/start_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>

#include "door/door.h"
#include "game/console_check.h"
#include "game/local_start.h"

namespace dankmire {
namespace {

std::string LogTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char time[32] = "?";
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &local);
  }
  return time;
}

// A standard stream that is no terminal, as the sysop knows it: its kind, or its path.
std::string StreamWhat(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "closed";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return "no terminal";
  return EscapedText(std::string_view(path, static_cast<std::size_t>(n)));
}

// A message for the sysop before anything is drawn: on the local screen when there is one,
// and on stderr unless that is the same terminal.
void TellSysop(const CallPlaces& places, const std::string& message) {
  if (LocalTerminal* terminal = places.terminal()) terminal->Write(message + "\r\n");
  if (!places.StderrIsConsole() && !places.StderrIsCallers()) {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

}  // namespace

CallLog CallLogOf(int node) {
  return {kCallLogPath,
          [node](std::string_view message) { return CallLogLine(LogTime(), node, "", message); }};
}

void LogCall(CallPlaces& places, int node, std::string_view caller, std::string_view how) {
  places.Log(CallLogLine(LogTime(), node, caller, how));
}

bool LocalGameCanStart(CallPlaces& places, Files& files) {
  char cwd[PATH_MAX];
  const std::string here = getcwd(cwd, sizeof cwd) != nullptr ? EscapedText(cwd) : ".";
  if (const std::string problem = NotAGameDirectory(files, here); !problem.empty()) {
    TellSysop(places, problem);
    return false;
  }
  if (places.terminal() != nullptr) return true;
  const bool out_is_terminal = isatty(STDOUT_FILENO) == 1;
  const int fd = out_is_terminal ? STDIN_FILENO : STDOUT_FILENO;
  const std::string message =
      places.ConsoleNamed()
          ? NoTerminalMessage("", "")
          : NoTerminalMessage(out_is_terminal ? "standard input" : "standard output",
                              StreamWhat(fd));
  std::fprintf(stderr, "%s\n", message.c_str());
  LogCall(places, 0, "", "could not start: no terminal to play on");
  return false;
}

bool ConsoleFits(CallPlaces& places, bool local_call) {
  LocalTerminal* terminal = places.terminal();
  if (terminal == nullptr) return true;
  const LocalTerminal::Size size = terminal->WindowSize();
  const ConsoleVerdict verdict = CheckConsoleSize(local_call, size.rows, size.cols);
  if (verdict.action == ConsoleVerdict::kGoOn) return true;
  // A local game ends before drawing; in a caller's game the console shows a note in place of
  // the screen for as long as it is small.
  if (verdict.action == ConsoleVerdict::kStop) terminal->Write(verdict.message + "\r\n");
  // stderr is often the same terminal (`make play`): the message once is enough there.
  if (!places.StderrIsCallers() && !places.StderrIsConsole()) {
    std::fprintf(stderr, "%s\n", verdict.message.c_str());
  } else if (places.StderrIsCallers()) {
    std::string_view message = verdict.message;
    if (message.starts_with("dankmire: ")) message.remove_prefix(10);
    places.report().Note(message);
  }
  return verdict.action != ConsoleVerdict::kStop;
}

}  // namespace dankmire
