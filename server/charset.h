// The character set a caller's terminal shows, from the name it gives for itself (the rlogin
// handshake's terminal type, telnet's TERMINAL-TYPE). One table, so the door can share it.
#pragma once

#include <string_view>

namespace dankmire::server {

enum class Charset { kCp437, kUtf8 };

// The value of DANKMIRE_CHARSET: "cp437" or "utf-8".
std::string_view CharsetName(Charset charset);

// The terminal's family decides, in any case: "xterm-256color" is an xterm. A name not in the
// table is taken for a BBS terminal, which shows CP437.
Charset CharsetForTerminal(std::string_view terminal);

}  // namespace dankmire::server
