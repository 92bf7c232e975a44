// The character set a caller's terminal shows: what DANKMIRE_CHARSET asks for, and the table of
// terminal names (the rlogin handshake's terminal type, telnet's TERMINAL-TYPE) and the set each
// shows. One table, shared by the door's own detection and dankmire-server, which sets
// DANKMIRE_CHARSET for its doors from the name its caller's client gave.
#pragma once

#include <optional>
#include <string_view>

namespace dankmire {

enum class Charset { kCp437, kUtf8 };

inline constexpr const char* kCharsetVariable = "DANKMIRE_CHARSET";

// The value of DANKMIRE_CHARSET that asks for it: "cp437" or "utf-8".
std::string_view CharsetName(Charset charset);

// What DANKMIRE_CHARSET asks for, in any case: unset or empty is cp437, as every door always
// sent; "utf-8" (or "utf8"); "auto", found out at the line's open; anything else is bad.
enum class CharsetSetting { kCp437, kUtf8, kAuto, kBad };
CharsetSetting ParseCharsetSetting(const char* value);

// The set a terminal of this name shows, by its family, in any case: "xterm-256color" is an
// xterm. nullopt for a name not in the table ("dumb", "unknown", a name of its own).
std::optional<Charset> KnownTerminalCharset(std::string_view terminal);

// As KnownTerminalCharset, a name not in the table taken for a BBS terminal, which shows CP437.
Charset CharsetForTerminal(std::string_view terminal);

}  // namespace dankmire
