#include "platform/call_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "platform/line_claim.h"
#include "platform/unique_fd.h"

namespace dankmire {
namespace {

constexpr std::string_view kLinePrefix = "DANKMIRE_COM";
constexpr const char* kConsoleVariable = "DANKMIRE_CONSOLE";
constexpr const char* kShellVariable = "DANKMIRE_SYSOP_SHELL";
// /dev/tty's device number.
constexpr unsigned kTtyAuxMajor = 5;
constexpr unsigned kControllingTtyMinor = 0;

// The port a variable's name gives after DANKMIRE_COM, spelt as a port's number is (no leading
// zero), as a look-up of DANKMIRE_COM<port> would find it.
std::optional<int> PortOf(std::string_view digits) {
  const std::optional<int> port = DecimalNumber(digits);
  if (!port || std::to_string(*port) != digits) return std::nullopt;
  return port;
}

std::string ValueOf(const std::map<std::string, std::string>& variables, const std::string& name) {
  const auto it = variables.find(name);
  return it == variables.end() ? std::string() : it->second;
}

// The terminal device of a line as DANKMIRE_COM<n> names it: a device's path or an inherited
// descriptor (fd:N). Nothing for stdin and stdout, or for what is no device. /dev/tty stands
// for the door's controlling terminal; it is opened to ask which (no other device is opened:
// opening a serial port raises its modem lines).
std::optional<dev_t> NamedLineDevice(std::string_view name) {
  if (name.substr(0, 3) == "fd:") {
    const std::optional<int> fd = DecimalNumber(name.substr(3));
    if (!fd || isatty(*fd) != 1) return std::nullopt;
    return TerminalDevice(*fd);
  }
  struct stat st {};
  const std::string path(name);
  if (NamesStdio(name) || stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
    return std::nullopt;
  }
  if (st.st_rdev != makedev(kTtyAuxMajor, kControllingTtyMinor)) return st.st_rdev;
  const UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return TerminalDevice(fd.get());
}

}  // namespace

PlaceSettings PlaceSettings::From(const std::map<std::string, std::string>& variables) {
  PlaceSettings settings;
  for (const auto& [name, value] : variables) {
    if (!name.starts_with(kLinePrefix)) continue;
    if (const std::optional<int> port = PortOf(std::string_view(name).substr(kLinePrefix.size()))) {
      settings.lines[*port] = value;
    }
  }
  settings.console = ValueOf(variables, kConsoleVariable);
  settings.sysop_shell = ValueOf(variables, kShellVariable) == "1";
  settings.tcp_any_host = ValueOf(variables, LinePlaces::kAnyHostVariable) == "1";
  if (const auto telnet = variables.find(kTelnetVariable); telnet != variables.end()) {
    settings.telnet = ParseTelnetSetting(telnet->second.c_str());
  }
  if (const auto charset = variables.find(kCharsetVariable); charset != variables.end()) {
    settings.charset = ParseCharsetSetting(charset->second.c_str());
  }
  return settings;
}

PlaceSettings PlaceSettings::FromEnvironment() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || !text.starts_with("DANKMIRE_")) continue;
    variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return From(variables);
}

CallPlaces::CallPlaces(PlaceSettings settings, bool local_call, CallLog log)
    : settings_(std::move(settings)),
      notes_(
          std::move(log.path), [this] { return StderrIsFree(); }, std::move(log.line)) {
  TakeConsole(local_call);
}

std::string_view PlaceSettings::LineName(int port) const {
  const auto it = lines.find(port);
  return it == lines.end() ? std::string_view() : std::string_view(it->second);
}

void CallPlaces::TakeConsole(bool local_call) {
  if (local_call) stdio_ = Stdio::kFree;
  if (ConsoleNamed()) {
    std::string why;
    terminal_ = LocalTerminal::OpenDevice(settings_.console, &why);
    if (!terminal_) {
      notes_.Note(why);
    } else if (!local_call && (IsANamedLine() || (!LinesNamedElsewhere() && IsStdioTerminal()))) {
      // Until the line is known, stdin and stdout count as the caller's.
      RefuseAsTheCallersLine();
    }
  } else if (local_call || LinesNamedElsewhere()) {
    // Until the drop file is read, a sysop who has put the lines elsewhere is the likelier one
    // on stdin and stdout; a start that fails before then shows its reason there.
    terminal_ = LocalTerminal::OpenStdio();
  }
}

bool CallPlaces::LineChosen(bool on_stdio) {
  if (stdio_ != Stdio::kUnknown) return false;
  stdio_ = on_stdio ? Stdio::kCallers : Stdio::kFree;
  const LocalTerminal* before = terminal_.get();
  if (ConsoleNamed()) {
    if (on_stdio && IsStdioTerminal()) RefuseAsTheCallersLine();
  } else if (on_stdio) {
    if (terminal_ != nullptr && terminal_->on_stdio()) terminal_.reset();
  } else if (terminal_ == nullptr) {
    terminal_ = LocalTerminal::OpenStdio();
  }
  return terminal_.get() != before;
}

void CallPlaces::LineHeld(int fd, bool on_stdio) {
  line_fd_ = fd;
  line_on_stdio_ = on_stdio;
}

bool CallPlaces::LinesNamedElsewhere() const {
  for (int port = 1; port <= kPortsLooked; ++port) {
    if (!NamesStdio(LineName(port))) return true;
  }
  return false;
}

bool CallPlaces::IsANamedLine() const {
  for (int port = 1; port <= kPortsLooked; ++port) {
    const std::optional<dev_t> line = NamedLineDevice(LineName(port));
    if (line && *line == TerminalDevice(terminal_->fd())) return true;
  }
  return false;
}

bool CallPlaces::IsStdioTerminal() const {
  return terminal_ != nullptr &&
         (terminal_->IsSameTerminal(STDIN_FILENO) || terminal_->IsSameTerminal(STDOUT_FILENO));
}

void CallPlaces::RefuseAsTheCallersLine() {
  terminal_.reset();
  notes_.Note("the console " + settings_.console +
              " is the caller's line; going on without the local view");
}

std::string CallPlaces::ShellRefusal() const {
  if (terminal_ != nullptr && !terminal_->closed()) {
    if (!terminal_->on_stdio() || settings_.sysop_shell) return {};
  }
  return std::string(kShellRefusal);
}

bool CallPlaces::StderrIsConsole() const {
  return terminal_ != nullptr && terminal_->IsSameTerminal(STDERR_FILENO);
}

bool CallPlaces::StderrIsCallers() const {
  // Under a BBS, stderr is often the caller's pty as well as stdin and stdout.
  const bool stdio_callers =
      stdio_ == Stdio::kCallers ||
      (stdio_ == Stdio::kUnknown && (terminal_ == nullptr || !terminal_->on_stdio()));
  return stdio_callers && LocalTerminal::IsStdioTerminal(STDERR_FILENO);
}

bool CallPlaces::StderrIsFree() const {
  if (StderrIsConsole() || StderrIsCallers()) return false;
  // Whichever descriptors the caller came on: a socket or a pipe is no terminal.
  if (SameOpenFile(STDERR_FILENO, line_fd_)) return false;
  return !(line_on_stdio_ && SameOpenFile(STDERR_FILENO, STDOUT_FILENO));
}

}  // namespace dankmire
