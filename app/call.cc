#include "app/call.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/start_checks.h"
#include "door/door.h"
#include "game/console_check.h"
#include "game/game.h"
#include "platform/call_places.h"
#include "platform/console_speaker.h"
#include "platform/dos_files.h"
#include "platform/linux_line.h"
#include "platform/poll_waiter.h"
#include "platform/process_signals.h"
#include "platform/std_random.h"
#include "platform/sysop_notes.h"
#include "platform/system_clock.h"
#include "platform/system_command_runner.h"
#include "platform/terminal_console.h"
#include "platform/terminal_keyboard.h"
#include "platform/watch_keyboard.h"
#include "platform/watch_server.h"

namespace dankmire {
namespace {

// The line's view of the call's places. Once the drop file has given the port, stdin and
// stdout are the sysop's unless the caller is on them: when that moves the console, the
// console and the local keyboard follow it.
class ConsoleFollowsLine : public LinePlaces {
 public:
  ConsoleFollowsLine(CallPlaces& places, TerminalConsole& console, TerminalKeyboard& keyboard)
      : places_(places), console_(console), keyboard_(keyboard) {}

  std::string_view LineName(int port) const override { return places_.LineName(port); }
  bool AnyHostAllowed() const override { return places_.AnyHostAllowed(); }
  TelnetSetting Telnet() const override { return places_.Telnet(); }
  CharsetSetting CharsetWanted() const override { return places_.CharsetWanted(); }
  void LineChosen(bool on_stdio) override {
    if (!places_.LineChosen(on_stdio)) return;
    ConsoleFits(places_, false);
    console_.Attach(places_.terminal());
    keyboard_.Attach(places_.terminal());
  }
  void TakingStdio() override { console_.DetachStdio(); }
  void LineHeld(int fd, bool on_stdio) override { places_.LineHeld(fd, on_stdio); }

 private:
  CallPlaces& places_;
  TerminalConsole& console_;
  TerminalKeyboard& keyboard_;
};

// The door sleeps through the minutes that bring no warning; the watchers see this one.
void ShowWatchersTheCall(WatchServer* watch, Door& door) {
  if (watch == nullptr) return;
  watch->SetStatusSource([&door] {
    const CallRecord& s = door.call();
    return watch::Status{0, s.SecurityLevel, door.MinutesLeftNow(), s.UserName};
  });
}

// How the call ended, and the character set its line used where that was not CP437 as always.
std::string WithCharset(const std::string& ending, const std::string& charset) {
  return charset.empty() ? ending : ending + " (" + charset + ")";
}

void Play(Game& game) {
  try {
    game.GameStart();
  } catch (const CallEnded&) {
    // The call is over; the guards put the terminals back as they unwind.
  }
}

// The services of a call that may start, built in order, and the game played over them.
void PlayCall(ProcessSignals& signals, DosFiles& files, CallPlaces& places,
              const StartDescriptors& inherited, const std::string& tail, int node) {
  // Offered for dankmire-watch before the console exists, so the console's last flush still
  // reaches the watchers.
  const std::unique_ptr<WatchServer> watch =
      node >= 0 ? WatchServer::Offer(watch::SocketDirectory("."), node, &places.report()) : nullptr;
  TerminalConsole console(places.terminal(), &places, std::bind_front(ConsoleSizeNote, node == 0),
                          watch.get());
  TerminalKeyboard local_keyboard(places.terminal());
  WatchKeyboard keyboard(local_keyboard, watch.get());
  ConsoleFollowsLine line_places(places, console, local_keyboard);
  LinuxLine line({.places = &line_places,
                  .signals = &signals,
                  .start = &inherited,
                  .report = &places.report()});
  SystemClock clock;
  PollWaiter waiter(line, keyboard, signals.WakeFd());
  waiter.AddSource(watch.get());
  waiter.AddSource(&console);
  ConsoleSpeaker speaker(console);
  SystemCommandRunner commands(console, line, signals, &places);
  // The door asks the console whether stderr is a place of its own before it writes there, and
  // a failed start is in the call's log line whole: its report is stderr alone.
  StderrReport door_report;
  Door door(DoorServices{line, console, keyboard, clock, waiter, speaker, commands, files, signals,
                         door_report},
            tail);
  ShowWatchersTheCall(watch.get(), door);
  StdRandom random;
  Game game(door, files, clock, random);
  Play(game);
  console.Flush();
  LogCall(places, door.call().NodeNumber, door.call().UserName,
          WithCharset(door.Ending(), line.CharsetNote()));
}

}  // namespace

int RunCall(const std::string& tail, const StartDescriptors& inherited) {
  const int node = NodeNumberFromTail(tail);
  const bool local_call = node == 0;
  ProcessSignals signals;
  signals.Install();
  signals.SetCrashLog(kCallLogPath, CallLogLine("", node, "", "crashed: "));
  DosFiles files;
  // Before the line, so that it outlives everything that reports to it.
  CallPlaces places(PlaceSettings::FromEnvironment(), local_call, CallLogOf(node));
  if (local_call && !LocalGameCanStart(places, files)) return 0;
  if (!ConsoleFits(places, local_call)) {
    LogCall(places, node, "", "could not start: the console is too small");
    return 0;
  }
  PlayCall(signals, files, places, inherited, tail, node);
  return 0;
}

}  // namespace dankmire
