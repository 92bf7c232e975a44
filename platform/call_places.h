// Where this call's places are: the caller's line as the sysop named it, the sysop's console, and
// where a message for the sysop may go. The environment is read once, at the start; what the
// line turns out to be is told as the door opens it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/local_terminal.h"
#include "platform/place_rules.h"
#include "platform/sysop_notes.h"
#include "platform/telnet_setting.h"

namespace dankmire {

// What the environment says about the call's places.
struct PlaceSettings {
  // DANKMIRE_COM<n> by n: what the sysop made port n's line (a device's path, fd:N,
  // tcp:HOST:PORT or stdio).
  std::map<int, std::string> lines;
  // DANKMIRE_CONSOLE: the sysop's terminal; empty when none is named.
  std::string console;
  // DANKMIRE_SYSOP_SHELL=1: F5's shell may open on stdin and stdout.
  bool sysop_shell = false;
  // DANKMIRE_TCP_ANY_HOST=1: a tcp: line may connect to another machine.
  bool tcp_any_host = false;
  // DANKMIRE_TELNET: what a handed-over socket speaks, as the program that accepted it says.
  TelnetSetting telnet;
  // DANKMIRE_CHARSET: what the caller's terminal shows, or auto to ask it.
  CharsetSetting charset = CharsetSetting::kCp437;

  // What port's line is named; empty when nothing.
  std::string_view LineName(int port) const;

  // From variables by name; as with getenv, the first of two with one name counts.
  static PlaceSettings From(const std::map<std::string, std::string>& variables);
  // From the process's environment.
  static PlaceSettings FromEnvironment();
};

// The call log the sysop's notes fall back on: its path, and a message made its line.
struct CallLog {
  std::string path;
  std::function<std::string(std::string_view message)> line;
};

// A terminal named by DANKMIRE_CONSOLE is taken at the start, unless the caller's line is or may
// be on it (a line DANKMIRE_COM<n> names, or stdin and stdout while they count as the caller's).
// Stdin and stdout are the console where the caller is not on them: at once for a local call;
// for a node call once the drop file has given the port and the line has said whether it is
// stdio. Until then they count as the caller's, as a BBS connects them, unless the sysop has
// named the lines elsewhere.
class CallPlaces : public StderrRule, public ShellRule {
 public:
  // One line for the local screen: why F5 opens no shell here, and how to allow it.
  static constexpr std::string_view kShellRefusal =
      "F5 is off: stdin/stdout may be the caller. DANKMIRE_SYSOP_SHELL=1 turns it on.";

  // local_call: no node number, so no line, and stdin and stdout are free for the sysop. The
  // console is taken where it may be at the start.
  CallPlaces(PlaceSettings settings, bool local_call, CallLog log);
  CallPlaces(const CallPlaces&) = delete;
  CallPlaces& operator=(const CallPlaces&) = delete;

  // The line as the sysop named it for port; empty when nothing.
  std::string_view LineName(int port) const { return settings_.LineName(port); }
  bool AnyHostAllowed() const { return settings_.tcp_any_host; }
  TelnetSetting Telnet() const { return settings_.telnet; }
  CharsetSetting CharsetWanted() const { return settings_.charset; }
  // The call's line is chosen; on_stdio: the caller is on stdin and stdout (a named console on
  // their terminal is given up then). True when the console's terminal changed.
  bool LineChosen(bool on_stdio);
  // The descriptor the line reads from while it holds one (-1 once it lets go), and whether
  // the line is stdin and stdout.
  void LineHeld(int fd, bool on_stdio);

  // The console's terminal; nullptr while headless.
  LocalTerminal* terminal() const { return terminal_.get(); }
  // DANKMIRE_CONSOLE names the console: stdin and stdout are never it.
  bool ConsoleNamed() const { return !settings_.console.empty(); }
  // Empty when F5 may open the sysop's shell: on a terminal the sysop named, or on stdin and
  // stdout where DANKMIRE_SYSOP_SHELL is exactly 1. Otherwise kShellRefusal.
  std::string ShellRefusal() const override;

  // stderr is the console's own terminal: a message shown there need not be written again.
  bool StderrIsConsole() const;
  // stderr is (or may be) the caller's terminal: nothing of the door's may be written there.
  bool StderrIsCallers() const;
  // Neither of those, nor the line's descriptor (whichever descriptors the caller came on).
  bool StderrIsFree() const override;
  // The sysop's notes: stderr while it is free, else a line in the call log.
  SysopReport& report() { return notes_; }
  // A line for the call log whatever stderr is.
  void Log(std::string_view line) { notes_.Log(line); }

 private:
  enum class Stdio { kUnknown, kCallers, kFree };
  // The ports whose line is looked at before the drop file names one.
  static constexpr int kPortsLooked = 9;
  void TakeConsole(bool local_call);
  // Some DANKMIRE_COM<n> names a line other than stdin and stdout.
  bool LinesNamedElsewhere() const;
  // Whether the named console is a terminal some DANKMIRE_COM<n> names as a line.
  bool IsANamedLine() const;
  bool IsStdioTerminal() const;
  // Gives the named console up: the caller would see the sysop's view and get F5's shell.
  void RefuseAsTheCallersLine();

  PlaceSettings settings_;
  SysopNotes notes_;
  std::unique_ptr<LocalTerminal> terminal_;
  Stdio stdio_ = Stdio::kUnknown;
  int line_fd_ = -1;
  bool line_on_stdio_ = false;
};

}  // namespace dankmire
