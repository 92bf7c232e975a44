/*
 * Parses the opening bytes of an rlogin connection without keeping state: each call starts again
 * at the first byte, and leaving early with the default result asks for more. The three fields are
 * filled in the order they arrive, and the terminal field is split at its slash only once all
 * three are complete.
 */
#include "server/rlogin_handshake.h"

namespace dankmire::server {

RloginParse ParseRlogin(std::string_view bytes) {
  RloginParse parse;
  if (bytes.empty()) return parse;
  if (bytes.front() != '\0') {
    parse.result = RloginParse::kBad;
    parse.why = "not an rlogin handshake";
    return parse;
  }
  std::string* const fields[] = {&parse.handshake.client_user, &parse.handshake.server_user,
                                 &parse.handshake.terminal};
  std::size_t at = 1;
  for (std::string* field : fields) {
    const std::size_t end = bytes.find('\0', at);
    // An unfinished field is measured too: 257 bytes with no zero byte are refused at once, while
    // 256 still wait for their end.
    const std::size_t length = (end == std::string_view::npos ? bytes.size() : end) - at;
    if (length > kMaxRloginField) {
      parse.result = RloginParse::kBad;
      parse.why =
          "an rlogin handshake field longer than " + std::to_string(kMaxRloginField) + " bytes";
      return parse;
    }
    if (end == std::string_view::npos) return parse;
    *field = bytes.substr(at, length);
    at = end + 1;
  }
  std::string& terminal = parse.handshake.terminal;
  if (const std::size_t slash = terminal.find('/'); slash != std::string::npos) {
    parse.handshake.speed = terminal.substr(slash + 1);
    terminal.resize(slash);
  }
  parse.result = RloginParse::kDone;
  parse.consumed = at;
  return parse;
}

std::string_view RloginCallerName(const RloginHandshake& handshake) {
  return handshake.client_user.empty() ? handshake.server_user : handshake.client_user;
}

}  // namespace dankmire::server
