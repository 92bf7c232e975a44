// The caller's name as the door gets it in DOOR32.SYS: CP437 text a status bar and a drop file
// can hold, whatever a handshake or a prompt brought.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace dankmire::server {

// The most of a name a caller may give: room for a network's tag and a handle, [TAG]Handle.
inline constexpr std::size_t kMaxCallerName = 30;

// A name from a client, in UTF-8 (a modern client's) or in CP437 (a BBS's): UTF-8 is turned
// into CP437 and blanks at both ends removed; a control character, a character CP437 has not,
// no name at all or a name longer than kMaxCallerName is refused, with the reason.
Result<std::string> CheckCallerName(std::string_view raw);

// The name as it may stand in a drop file, whoever made it: control bytes dropped, blanks at
// both ends removed, cut to kMaxCallerName.
std::string DropFileName(std::string_view name);

}  // namespace dankmire::server
