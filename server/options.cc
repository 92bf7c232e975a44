/*
 * Turns the command line into a ServerOptions, or into a message about the first thing wrong with
 * it. ParseServerOptions steps an Arguments reader through the list and tries each name as a mode,
 * which ends the parse; any other goes to TakeOption, where SetterFor picks the function that
 * checks and stores the value. Tables tie names to fields by pointer to member, so one setter
 * serves the number options and another the text ones. Setters write into one shared ServerOptions
 * in the order given: a repeated number or text replaces the earlier one, while endpoints and
 * proxy ranges add up.
 */
#include "server/options.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "nodes/node_records.h"

namespace dankmire::server {
namespace {

// Both bounds are inclusive. Number reads at most six digits, so a `most` above 999999 could not
// be reached.
struct NumberOption {
  std::string_view name;
  int ServerOptions::*field;
  int least;
  int most;
};

// The door takes its node number from two characters of its command line, and its minutes
// are a 16-bit count.
constexpr std::array<NumberOption, 5> kNumbers = {{
    {"--nodes", &ServerOptions::nodes, 1, nodes::kMaxNode},
    {"--minutes", &ServerOptions::minutes, 1, 32767},
    {"--per-address", &ServerOptions::per_address, 1, 100000},
    {"--max-pending", &ServerOptions::max_pending, 1, 100000},
    {"--handshake-seconds", &ServerOptions::handshake_seconds, 1, 3600},
}};

struct TextOption {
  std::string_view name;
  std::string ServerOptions::*field;
};
constexpr std::array<TextOption, 4> kTexts = {{
    {"--user", &ServerOptions::user},
    {"--dir", &ServerOptions::game_dir},
    {"--door", &ServerOptions::door},
    {"--drop-dir", &ServerOptions::drop_dir},
}};

// Digits only, so a sign, a blank or an empty text gives nullopt. The six-character limit keeps
// std::stoi from throwing on overflow; it counts leading zeros too, so "000008" is 8 but "0000008"
// is refused.
std::optional<int> Number(std::string_view text) {
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoi(std::string(text));
}

struct ModeOption {
  std::string_view name;
  ServerOptions::Mode mode;
};
constexpr std::array<ModeOption, 3> kModes = {{
    {"--help", ServerOptions::Mode::kHelp},
    {"-h", ServerOptions::Mode::kHelp},
    {"--version", ServerOptions::Mode::kVersion},
}};

// The exact name's row, or nullptr. The result points into the table itself, so the table must
// outlive it, as the constexpr ones here do.
template <typename Table>
auto Find(const Table& table, std::string_view name) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [name](const auto& option) { return option.name == name; });
  return found == table.end() ? nullptr : &*found;
}

// The command line read one option at a time: its name, and its value when it takes one, given
// after "=" (--nodes=16) or as the next argument.
class Arguments {
 public:
  // Holds a reference, and name_ is a view into its strings: the vector must outlive this object
  // and stay unchanged meanwhile.
  explicit Arguments(const std::vector<std::string>& args) : args_(args) {}

  // On to the next option; false after the last.
  bool Next() {
    if (next_ >= args_.size()) return false;
    at_ = next_++;
    name_ = args_[at_];
    // Without this, a value given after "=" to the last option would pass to the next one.
    value_.reset();
    // Splits at the first "=", and only after two dashes: "--dir=a=b" gives "--dir" and "a=b",
    // while "-h=1" stays whole. "--dir=" has an empty value, not a missing one, so the next
    // argument is not taken for it.
    if (const std::size_t equals = name_.find('=');
        name_.starts_with("--") && equals != std::string_view::npos) {
      // Copied before name_ is cut back to the part ahead of the "=".
      value_ = std::string(name_.substr(equals + 1));
      name_ = name_.substr(0, equals);
    }
    return true;
  }
  std::string_view name() const { return name_; }
  const std::string& whole() const { return args_[at_]; }
  // A value from the next argument is used up, so Next goes on after it; call this at most once
  // for each option. That argument is taken whatever it looks like: "--user --dir" makes "--dir"
  // the user.
  Result<std::string> Value() {
    if (value_) return *value_;
    if (next_ >= args_.size()) return Status::Failed(std::string(name_) + " needs a value");
    return args_[next_++];
  }

 private:
  const std::vector<std::string>& args_;
  std::size_t at_ = 0;    // the option being read
  std::size_t next_ = 0;  // the argument after it and its value
  std::string_view name_;
  std::optional<std::string> value_;
};

std::string Given(std::string_view text) { return ", not \"" + std::string(text) + "\""; }

Status SetEndpoint(std::string_view name, const std::string& text, ServerOptions& options) {
  const std::optional<Endpoint> endpoint = ParseEndpoint(text);
  if (!endpoint) {
    return Status::Failed(std::string(name) + " takes ADDRESS:PORT (an IPv6 address in brackets)" +
                          Given(text));
  }
  (name == "--telnet" ? options.telnet : options.rlogin).push_back(*endpoint);
  return Status::Done();
}

// A second --proxy-protocol widens the set of senders instead of replacing it.
Status SetProxyFrom(std::string_view, const std::string& text, ServerOptions& options) {
  const auto ranges = ParseRanges(text);
  if (!ranges) {
    return Status::Failed(
        "--proxy-protocol takes addresses or networks (10.0.0.0/8), comma-separated" + Given(text));
  }
  options.proxy_protocol = true;
  options.proxy_from.insert(options.proxy_from.end(), ranges->begin(), ranges->end());
  return Status::Done();
}

Status SetNumber(std::string_view name, const std::string& text, ServerOptions& options) {
  // Dereferenced unchecked: SetterFor returns SetNumber only for a name it has found in this same
  // table.
  const NumberOption& number = *Find(kNumbers, name);
  const std::optional<int> n = Number(text);
  // Checked before the field is touched: "--minutes=40000" reads as 40000, is above 32767 and
  // fails.
  if (!n || *n < number.least || *n > number.most) {
    return Status::Failed(std::string(name) + " takes a number from " +
                          std::to_string(number.least) + " to " + std::to_string(number.most) +
                          Given(text));
  }
  options.*(number.field) = *n;
  return Status::Done();
}

Status SetText(std::string_view name, const std::string& text, ServerOptions& options) {
  // Empty user, game_dir and door stand for their defaults in ServerOptions, so an empty value is
  // refused rather than read as one.
  if (text.empty()) return Status::Failed(std::string(name) + " must not be empty");
  options.*(Find(kTexts, name)->field) = text;
  return Status::Done();
}

using Setter = Status (*)(std::string_view name, const std::string& value, ServerOptions& options);

// What an option that takes a value does with it; nullptr for a name that is no such option.
Setter SetterFor(std::string_view name) {
  if (name == "--telnet" || name == "--rlogin") return SetEndpoint;
  if (name == "--proxy-protocol") return SetProxyFrom;
  if (Find(kNumbers, name) != nullptr) return SetNumber;
  if (Find(kTexts, name) != nullptr) return SetText;
  return nullptr;
}

Status TakeOption(Arguments& arguments, ServerOptions& options) {
  // Handled ahead of the setters because it takes no value: the argument after it must stay an
  // option of its own.
  if (arguments.name() == "--ask-name") {
    options.ask_name = true;
    return Status::Done();
  }
  const Setter set = SetterFor(arguments.name());
  // The whole argument is quoted, with any "=value", so the caller sees it as typed.
  if (set == nullptr) return Status::Failed("unknown option \"" + arguments.whole() + "\"");
  const std::string name(arguments.name());
  const Result<std::string> value = arguments.Value();
  if (!value.ok()) return value.status();
  return set(name, *value, options);
}

}  // namespace

// A const at namespace scope is private to its file unless declared extern first; the declaration
// in options.h is what lets other files link to this and to kServerHelp.
const std::string_view kServerUsage =
    "Usage: dankmire-server [--telnet ADDRESS:PORT]... [--rlogin ADDRESS:PORT]... [OPTION]...\n"
    "       dankmire-server --help | --version\n";

// The defaults given here are typed by hand and repeat the initial values in ServerOptions (8, 60,
// 2, 64, 10, "drop"): change both together.
const std::string_view kServerHelp =
    "\n"
    "Serves the door to callers over telnet and rlogin, with no BBS in between: each\n"
    "connection is one call of `dankmire N` in the game directory, on a free node N.\n"
    "\n"
    "  --telnet ADDRESS:PORT   listen for telnet callers, e.g. 0.0.0.0:2323 or [::]:2323;\n"
    "                          port 0 takes a free port (the log says which); repeatable\n"
    "  --rlogin ADDRESS:PORT   listen for rlogin callers (BBSes sending theirs); repeatable\n"
    "  --nodes N               nodes 1 to N are the server's, at most 99 (default 8)\n"
    "  --minutes N             minutes each call may last (default 60)\n"
    "  --per-address N         calls and handshakes from one address at once (default 2)\n"
    "  --max-pending N         connections still in their handshake at once (default 64)\n"
    "  --handshake-seconds N   time for an rlogin handshake, a PROXY header or the telnet\n"
    "                          options (default 10)\n"
    "  --ask-name              ask a telnet caller for a name (60 s) instead of Guest\n"
    "  --proxy-protocol FROM   take a PROXY header (v1 or v2) from these addresses or\n"
    "                          networks, comma-separated (10.0.0.5,10.1.0.0/16,::1); they\n"
    "                          must send one, and no one else may\n"
    "  --user NAME             the user to run as; required when started as root, which\n"
    "                          binds first, then becomes NAME before it accepts a call\n"
    "  --dir DIR               the game directory (default: the current directory)\n"
    "  --door PATH             the door (default: dankmire beside this program, else on\n"
    "                          PATH)\n"
    "  --drop-dir DIR          where each node's DOOR32.SYS is written (default: drop, in\n"
    "                          the game directory); node N's record points at DIR/nodeN\n"
    "\n"
    "SIGTERM or SIGINT ends every call and the server; SIGHUP is ignored. The log, one line\n"
    "per event, goes to standard error. Exit status: 0 after a stop; 1 when it cannot start;\n"
    "2 a command line it does not understand.\n";

Result<ServerOptions> ParseServerOptions(const std::vector<std::string>& args) {
  ServerOptions options;
  for (Arguments arguments(args); arguments.Next();) {
    // Arguments after a mode option are not read, and no listener is required: "--help --bogus"
    // gives the help, while "--bogus --help" fails at the first.
    if (const ModeOption* mode = Find(kModes, arguments.name())) {
      options.mode = mode->mode;
      return options;
    }
    if (Status taken = TakeOption(arguments, options); !taken.ok()) return taken;
  }
  if (options.telnet.empty() && options.rlogin.empty()) {
    return Status::Failed(
        "nothing to serve: give --telnet ADDRESS:PORT, --rlogin ADDRESS:PORT or both");
  }
  return options;
}

}  // namespace dankmire::server
