#include "server/options.h"

#include <algorithm>
#include <array>

#include "nodes/node_records.h"

namespace dankmire::server {
namespace {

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

std::optional<int> Number(std::string_view text) {
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoi(std::string(text));
}

}  // namespace

const std::string_view kServerUsage =
    "Usage: dankmire-server [--telnet ADDRESS:PORT]... [--rlogin ADDRESS:PORT]... [OPTION]...\n"
    "       dankmire-server --help | --version\n";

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

std::optional<ServerOptions> ParseServerOptions(const std::vector<std::string>& args,
                                                std::string& error) {
  ServerOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string> value;
    if (const std::size_t equals = name.find('=');
        name.starts_with("--") && equals != std::string_view::npos) {
      value = std::string(name.substr(equals + 1));
      name = name.substr(0, equals);
    }
    const auto take = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    if (name == "--help" || name == "-h") {
      options.mode = ServerOptions::Mode::kHelp;
      return options;
    }
    if (name == "--version") {
      options.mode = ServerOptions::Mode::kVersion;
      return options;
    }
    if (name == "--ask-name") {
      options.ask_name = true;
      continue;
    }
    if (name == "--telnet" || name == "--rlogin") {
      const std::optional<std::string> text = take();
      if (!text) return std::nullopt;
      const std::optional<Endpoint> endpoint = ParseEndpoint(*text);
      if (!endpoint) {
        error = std::string(name) + " takes ADDRESS:PORT (an IPv6 address in brackets), not \"" +
                *text + "\"";
        return std::nullopt;
      }
      (name == "--telnet" ? options.telnet : options.rlogin).push_back(*endpoint);
      continue;
    }
    if (name == "--proxy-protocol") {
      const std::optional<std::string> text = take();
      if (!text) return std::nullopt;
      auto ranges = ParseRanges(*text);
      if (!ranges) {
        error =
            "--proxy-protocol takes addresses or networks (10.0.0.0/8), comma-separated, "
            "not \"" +
            *text + "\"";
        return std::nullopt;
      }
      options.proxy_protocol = true;
      options.proxy_from.insert(options.proxy_from.end(), ranges->begin(), ranges->end());
      continue;
    }
    const auto number = std::find_if(kNumbers.begin(), kNumbers.end(),
                                     [&](const NumberOption& o) { return o.name == name; });
    if (number != kNumbers.end()) {
      const std::optional<std::string> text = take();
      if (!text) return std::nullopt;
      const std::optional<int> n = Number(*text);
      if (!n || *n < number->least || *n > number->most) {
        error = std::string(name) + " takes a number from " + std::to_string(number->least) +
                " to " + std::to_string(number->most) + ", not \"" + *text + "\"";
        return std::nullopt;
      }
      options.*(number->field) = *n;
      continue;
    }
    const auto text_option = std::find_if(kTexts.begin(), kTexts.end(),
                                          [&](const TextOption& o) { return o.name == name; });
    if (text_option != kTexts.end()) {
      const std::optional<std::string> text = take();
      if (!text) return std::nullopt;
      if (text->empty()) {
        error = std::string(name) + " must not be empty";
        return std::nullopt;
      }
      options.*(text_option->field) = *text;
      continue;
    }
    error = "unknown option \"" + std::string(args[i]) + "\"";
    return std::nullopt;
  }
  if (options.telnet.empty() && options.rlogin.empty()) {
    error = "nothing to serve: give --telnet ADDRESS:PORT, --rlogin ADDRESS:PORT or both";
    return std::nullopt;
  }
  return options;
}

}  // namespace dankmire::server
