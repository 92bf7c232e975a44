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

// A door under a BBS is headless: each call leaves one line in the game directory's log.
void LogCall(dankmire::Files& files, int node, std::string_view caller, std::string_view how) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char time[32] = "?";
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &local);
  }
  if (!files.AppendLine("DANKMIRE.LOG", dankmire::CallLogLine(time, node, caller, how))) {
    std::perror("dankmire: DANKMIRE.LOG");
  }
}

// False when the call must not start on this terminal; the sysop has been told why.
bool ConsoleFits(const dankmire::ConsolePlace& place, bool local_call) {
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
  }
  return verdict.action != ConsoleVerdict::kStop;
}

int RunCall(int argc, char** argv) {
  using namespace dankmire;
  ProcessSignals signals;
  signals.Install();
  const std::string tail = CommandTail(argc, argv);

  const bool local_call = NodeNumberFromTail(tail) == 0;

  DosFiles files;
  ConsolePlace place;
  place.Start(local_call);
  if (!ConsoleFits(place, local_call)) {
    LogCall(files, NodeNumberFromTail(tail), "", "could not start: the console is too small");
    return 0;
  }
  // Offered for dankmire-watch before the console exists, so the console's last flush still
  // reaches the watchers.
  const int node = NodeNumberFromTail(tail);
  std::unique_ptr<WatchServer> watch =
      node >= 0 ? WatchServer::Offer(watch::SocketDirectory("."), node) : nullptr;
  TerminalConsole console(place.terminal());
  console.SetStderrRule([&place] { return !place.StderrIsConsole() && !place.StderrIsCallers(); });
  console.SetSizeNote(
      [local_call](int rows, int cols) { return ConsoleSizeNote(local_call, rows, cols); });
  console.SetScreenSink(watch.get());
  TerminalKeyboard local_keyboard(place.terminal());
  WatchKeyboard keyboard(local_keyboard, watch.get());
  LinuxLine line;
  line.SetSignals(&signals);
  // The drop file has given the port: stdin and stdout are the sysop's unless the caller is on
  // them.
  line.SetOpenHook([&](bool line_on_stdio) {
    LocalTerminal* before = place.terminal();
    place.LineChosen(line_on_stdio);
    if (place.terminal() == before) return;
    ConsoleFits(place, false);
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
  LogCall(files, door.state().NodeNumber, door.state().UserName, door.Ending());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunCall(argc, argv); }
