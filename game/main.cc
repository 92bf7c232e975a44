// Builds the real services, runs one call, and always leaves the terminals as it found them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "door/door.h"
#include "game/console_check.h"
#include "game/game.h"
#include "platform/dos_files.h"
#include "platform/linux_line.h"
#include "platform/local_terminal.h"
#include "platform/std_random.h"
#include "platform/system_services.h"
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

// stdin/stdout may be the sysop's terminal only when the caller's line cannot be them: a
// local call, or a sysop who named the line elsewhere.
bool StdioMayBeConsole(std::string_view tail) {
  if (dankmire::NodeNumberFromTail(tail) == 0) return true;
  for (int port = 1; port <= 9; ++port) {
    const std::string name = "DANKMIRE_COM" + std::to_string(port);
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && std::string_view(value) != "stdio") return true;
  }
  return false;
}

// False when the call must not start on this terminal; the sysop has been told why.
bool ConsoleFits(dankmire::LocalTerminal* terminal, std::string_view tail) {
  using dankmire::ConsoleVerdict;
  if (terminal == nullptr) return true;
  const dankmire::LocalTerminal::Size size = terminal->WindowSize();
  const ConsoleVerdict verdict =
      dankmire::CheckConsoleSize(dankmire::NodeNumberFromTail(tail) == 0, size.rows, size.cols);
  if (verdict.action == ConsoleVerdict::kGoOn) return true;
  if (verdict.action == ConsoleVerdict::kStop) terminal->Write(verdict.message + "\r\n");
  // stderr is often the same terminal (`make play`): the message once is enough there.
  if (verdict.action == ConsoleVerdict::kNote || !terminal->IsSameTerminal(STDERR_FILENO)) {
    std::fprintf(stderr, "%s\n", verdict.message.c_str());
  }
  return verdict.action != ConsoleVerdict::kStop;
}

int RunCall(int argc, char** argv) {
  using namespace dankmire;
  ProcessSignals signals;
  signals.Install();
  const std::string tail = CommandTail(argc, argv);

  std::unique_ptr<LocalTerminal> terminal = LocalTerminal::Open(StdioMayBeConsole(tail));
  if (!ConsoleFits(terminal.get(), tail)) return 0;
  // Offered for dankmire-watch before the console exists, so the console's last flush still
  // reaches the watchers.
  const int node = NodeNumberFromTail(tail);
  std::unique_ptr<WatchServer> watch =
      node >= 0 ? WatchServer::Offer(watch::SocketDirectory("."), node) : nullptr;
  TerminalConsole console(terminal.get());
  console.SetScreenSink(watch.get());
  TerminalKeyboard local_keyboard(terminal.get());
  WatchKeyboard keyboard(local_keyboard, watch.get());
  LinuxLine line;
  line.SetSignals(&signals);
  line.SetStdioClaimHook([&console] { console.DetachStdio(); });
  SystemClock clock;
  PollWaiter waiter(line, keyboard, signals.WakeFd());
  waiter.SetSource(watch.get());
  ConsoleSpeaker speaker(console);
  SystemCommandRunner commands(console, line, signals);
  DosFiles files;

  Door door(DoorServices{line, console, keyboard, clock, waiter, speaker, commands, files, signals},
            tail);
  if (watch) {
    watch->SetStatusSource([&door] {
      const DoorState& s = door.state();
      return watch::Status{0, s.SecurityLevel, s.MinutesLeft, s.UserName};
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
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunCall(argc, argv); }
