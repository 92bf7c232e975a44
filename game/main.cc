// Builds the real services, runs one call, and always leaves the terminals as it found them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "door/door.h"
#include "game/console_check.h"
#include "game/game.h"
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
      const DoorState& s = door.state();
      // The door sleeps through the minutes that bring no warning; the watcher sees this one.
      return watch::Status{0, s.SecurityLevel, door.MinutesLeftNow(), s.UserName};
    });
  }
  StdRandom random;
  Game game(door, random);
  try {
    game.GameStart();
  } catch (const CallEnded&) {
    // The call is over; the guards below put the terminals back as they unwind.
  }
  console.Flush();
  LogCall(notes, door.state().NodeNumber, door.state().UserName, door.Ending());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: only what the BBS handed over can be the caller's line.
  const dankmire::StartDescriptors inherited = dankmire::StartDescriptors::Now();
  return RunCall(argc, argv, inherited);
}
