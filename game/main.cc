// Builds the real services, runs one call, and always leaves the terminals as it found them.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "game/console_check.h"
#include "game/game.h"
#include "game/local_start.h"
#include "platform/console_speaker.h"
#include "platform/dos_files.h"
#include "platform/linux_line.h"
#include "platform/local_terminal.h"
#include "platform/poll_waiter.h"
#include "platform/process_signals.h"
#include "platform/std_random.h"
#include "platform/sysop_report.h"
#include "platform/system_clock.h"
#include "platform/system_command_runner.h"
#include "platform/terminal_console.h"
#include "platform/terminal_keyboard.h"
#include "platform/watch_keyboard.h"
#include "platform/watch_server.h"

namespace {

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string LogTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char time[32] = "?";
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &local);
  }
  return time;
}

// A door under a BBS is headless: each call leaves one line in the game directory's log.
void LogCall(dankmire::SysopNotes& notes, int node, std::string_view caller, std::string_view how) {
  notes.Log(dankmire::CallLogLine(LogTime(), node, caller, how));
}

// stderr is a place of its own: neither the console's terminal (what is shown there need not
// be written again) nor the caller's line, whichever descriptors the caller came on.
bool StderrIsFree(const dankmire::ConsolePlace& place, const dankmire::LinuxLine* line) {
  if (place.StderrIsConsole() || place.StderrIsCallers()) return false;
  if (line == nullptr) return true;
  if (dankmire::SameOpenFile(STDERR_FILENO, line->LineFd())) return false;
  return !(line->UsesStdio() && dankmire::SameOpenFile(STDERR_FILENO, STDOUT_FILENO));
}

// False when the call must not start on this terminal; the sysop has been told why.
bool ConsoleFits(const dankmire::ConsolePlace& place, bool local_call,
                 dankmire::SysopNotes& notes) {
  using dankmire::ConsoleVerdict;
  dankmire::LocalTerminal* terminal = place.terminal();
  if (terminal == nullptr) return true;
  const dankmire::LocalTerminal::Size size = terminal->WindowSize();
  const ConsoleVerdict verdict = dankmire::CheckConsoleSize(local_call, size.rows, size.cols);
  if (verdict.action == ConsoleVerdict::kGoOn) return true;
  // A local game ends before drawing; in a caller's game the console shows a note in place of
  // the screen for as long as it is small.
  if (verdict.action == ConsoleVerdict::kStop) terminal->Write(verdict.message + "\r\n");
  // stderr is often the same terminal (`make play`): the message once is enough there.
  if (!place.StderrIsCallers() && !place.StderrIsConsole()) {
    std::fprintf(stderr, "%s\n", verdict.message.c_str());
  } else if (place.StderrIsCallers()) {
    std::string_view message = verdict.message;
    if (message.starts_with("dankmire: ")) message.remove_prefix(10);
    notes.Note(message);
  }
  return verdict.action != ConsoleVerdict::kStop;
}

constexpr std::string_view kUsage =
    "Usage: dankmire [NODE]\n"
    "       dankmire --help | --version\n"
    "\n"
    "A BBS door game, started in its game directory (BBSDOOR.CFG and the screen files).\n"
    "\n"
    "  dankmire        a local game on this terminal, for the sysop\n"
    "  dankmire N      node N's caller, as a BBS starts the door: record N of the node\n"
    "                  record file named in BBSDOOR.CFG says where the drop file is\n"
    "\n"
    "The sysop's keys, the environment (DANKMIRE_COM1, DANKMIRE_CONSOLE, ...) and the\n"
    "files are in dankmire(6). The exit status is always 0.\n";

// Only these exact arguments are not a BBS's command line; any other is read for the node
// number as always, so no node a BBS passes can be taken for one.
std::optional<std::string_view> AnswerWithoutACall(int argc, char** argv) {
  if (argc != 2) return std::nullopt;
  const std::string_view arg = argv[1];
  if (arg == "--help" || arg == "-h") return kUsage;
  if (arg == "--version") return "dankmire " DANKMIRE_VERSION "\n";
  return std::nullopt;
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
  return dankmire::EscapedText(std::string_view(path, static_cast<std::size_t>(n)));
}

// A message for the sysop before anything is drawn: on the local screen when there is one,
// and on stderr unless that is the same terminal.
void TellSysop(const dankmire::ConsolePlace& place, const std::string& message) {
  if (dankmire::LocalTerminal* terminal = place.terminal()) terminal->Write(message + "\r\n");
  if (!place.StderrIsConsole() && !place.StderrIsCallers()) {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

// False when a local game has nothing to play in or on; the sysop has been told why. A
// directory that is no game directory gets no call log and no watch socket.
bool LocalGameCanStart(const dankmire::ConsolePlace& place, dankmire::Files& files,
                       dankmire::SysopNotes& notes) {
  char cwd[PATH_MAX];
  const std::string here = getcwd(cwd, sizeof cwd) != nullptr ? dankmire::EscapedText(cwd) : ".";
  if (const std::string problem = dankmire::NotAGameDirectory(files, here); !problem.empty()) {
    TellSysop(place, problem);
    return false;
  }
  if (place.terminal() != nullptr) return true;
  const char* console = std::getenv("DANKMIRE_CONSOLE");
  const bool named = console != nullptr && *console != '\0';
  const bool out_is_terminal = isatty(STDOUT_FILENO) == 1;
  const int fd = out_is_terminal ? STDIN_FILENO : STDOUT_FILENO;
  const std::string message =
      named ? dankmire::NoTerminalMessage("", "")
            : dankmire::NoTerminalMessage(out_is_terminal ? "standard input" : "standard output",
                                          StreamWhat(fd));
  std::fprintf(stderr, "%s\n", message.c_str());
  LogCall(notes, 0, "", "could not start: no terminal to play on");
  return false;
}

int RunCall(int argc, char** argv, const dankmire::StartDescriptors& inherited) {
  using namespace dankmire;
  ProcessSignals signals;
  signals.Install();
  const std::string tail = CommandTail(argc, argv);
  signals.SetCrashLog("DANKMIRE.LOG", CallLogLine("", NodeNumberFromTail(tail), "", "crashed: "));

  const bool local_call = NodeNumberFromTail(tail) == 0;
  const int node = NodeNumberFromTail(tail);

  DosFiles files;
  ConsolePlace place;
  const LinuxLine* caller_line = nullptr;  // once there is one
  // Before the line, so that it outlives everything that reports to it.
  SysopNotes notes(
      "DANKMIRE.LOG", [&place, &caller_line] { return StderrIsFree(place, caller_line); },
      [node](std::string_view message) { return CallLogLine(LogTime(), node, "", message); });
  place.SetReport(&notes);
  place.Start(local_call);
  if (local_call && !LocalGameCanStart(place, files, notes)) return 0;
  if (!ConsoleFits(place, local_call, notes)) {
    LogCall(notes, node, "", "could not start: the console is too small");
    return 0;
  }
  // Offered for dankmire-watch before the console exists, so the console's last flush still
  // reaches the watchers.
  std::unique_ptr<WatchServer> watch =
      node >= 0 ? WatchServer::Offer(watch::SocketDirectory("."), node, &notes) : nullptr;
  TerminalConsole console(place.terminal());
  console.SetStderrRule([&place, &caller_line] { return StderrIsFree(place, caller_line); });
  console.SetSizeNote(
      [local_call](int rows, int cols) { return ConsoleSizeNote(local_call, rows, cols); });
  console.SetScreenSink(watch.get());
  TerminalKeyboard local_keyboard(place.terminal());
  WatchKeyboard keyboard(local_keyboard, watch.get());
  LinuxLine line;
  caller_line = &line;
  line.SetSignals(&signals);
  line.SetStartDescriptors(&inherited);
  line.SetReport(&notes);
  // The drop file has given the port: stdin and stdout are the sysop's unless the caller is on
  // them.
  line.SetOpenHook([&](bool line_on_stdio) {
    LocalTerminal* before = place.terminal();
    place.LineChosen(line_on_stdio);
    if (place.terminal() == before) return;
    ConsoleFits(place, false, notes);
    console.Attach(place.terminal());
    local_keyboard.Attach(place.terminal());
  });
  line.SetStdioClaimHook([&console] { console.DetachStdio(); });
  SystemClock clock;
  PollWaiter waiter(line, keyboard, signals.WakeFd());
  waiter.AddSource(watch.get());
  waiter.AddSource(&console);
  ConsoleSpeaker speaker(console);
  SystemCommandRunner commands(console, line, signals);
  commands.SetShellRule([&place] { return place.ShellRefusal(); });

  Door door(DoorServices{line, console, keyboard, clock, waiter, speaker, commands, files, signals},
            tail);
  if (watch) {
    watch->SetStatusSource([&door] {
      const CallRecord& s = door.call();
      // The door sleeps through the minutes that bring no warning; the watcher sees this one.
      return watch::Status{0, s.SecurityLevel, door.MinutesLeftNow(), s.UserName};
    });
  }
  StdRandom random;
  Game game(door, files, clock, random);
  try {
    game.GameStart();
  } catch (const CallEnded&) {
    // The call is over; the guards below put the terminals back as they unwind.
  }
  console.Flush();
  LogCall(notes, door.call().NodeNumber, door.call().UserName, door.Ending());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answer = AnswerWithoutACall(argc, argv)) {
    std::fwrite(answer->data(), 1, answer->size(), stdout);
    return 0;
  }
  // Before anything is opened: only what the BBS handed over can be the caller's line.
  const dankmire::StartDescriptors inherited = dankmire::StartDescriptors::Now();
  return RunCall(argc, argv, inherited);
}
