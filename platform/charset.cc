/*
 * Turns two kinds of text into a character set: the value of a setting, and the name of a
 * terminal. Both are put in upper case and compared with upper-case names. A setting has to match
 * a name whole, while a terminal name may carry a variant after its family. The terminal lookup
 * reports an unknown name as such, and a second function on top of it settles for CP437.
 */
#include "platform/charset.h"

#include <array>
#include <string>

#include "platform/text_number.h"

namespace dankmire {
namespace {

struct TerminalCharset {
  std::string_view family;  // upper case
  Charset charset;
};

// Terminals of today's systems draw UTF-8; BBS terminals and their emulators draw the PC's
// code page.
constexpr std::array kTerminals = {
    TerminalCharset{"XTERM", Charset::kUtf8},     TerminalCharset{"PUTTY", Charset::kUtf8},
    TerminalCharset{"VT100", Charset::kUtf8},     TerminalCharset{"VT102", Charset::kUtf8},
    TerminalCharset{"VT220", Charset::kUtf8},     TerminalCharset{"VT320", Charset::kUtf8},
    TerminalCharset{"VT420", Charset::kUtf8},     TerminalCharset{"RXVT", Charset::kUtf8},
    TerminalCharset{"SCREEN", Charset::kUtf8},    TerminalCharset{"TMUX", Charset::kUtf8},
    TerminalCharset{"LINUX", Charset::kUtf8},     TerminalCharset{"KONSOLE", Charset::kUtf8},
    TerminalCharset{"GNOME", Charset::kUtf8},     TerminalCharset{"ALACRITTY", Charset::kUtf8},
    TerminalCharset{"FOOT", Charset::kUtf8},      TerminalCharset{"WEZTERM", Charset::kUtf8},
    TerminalCharset{"ITERM2", Charset::kUtf8},    TerminalCharset{"ST", Charset::kUtf8},
    TerminalCharset{"SYNCTERM", Charset::kCp437}, TerminalCharset{"ANSI-BBS", Charset::kCp437},
    TerminalCharset{"ANSI", Charset::kCp437},     TerminalCharset{"NETRUNNER", Charset::kCp437},
    TerminalCharset{"PC-ANSI", Charset::kCp437},  TerminalCharset{"PCANSI", Charset::kCp437},
    TerminalCharset{"CTERM", Charset::kCp437},    TerminalCharset{"QODEM", Charset::kCp437},
};

// The name itself, or the name followed by a variant: "XTERM-256COLOR" is of the "XTERM" family.
bool OfFamily(std::string_view name, std::string_view family) {
  // The size test has to come before the index: it leaves only names longer than the family, so
  // the byte read exists. "XTERMINAL" fails, as its sixth character is "I".
  return name.starts_with(family) && (name.size() == family.size() || name[family.size()] == '-');
}

}  // namespace

std::string_view CharsetName(Charset charset) {
  // Either result, given back to ParseCharsetSetting, yields the same set again.
  return charset == Charset::kUtf8 ? "utf-8" : "cp437";
}

CharsetSetting ParseCharsetSetting(const char* value) {
  // Null is ruled out before the first byte is read.
  if (value == nullptr || *value == '\0') return CharsetSetting::kCp437;
  struct Named {
    std::string_view name;  // upper case
    CharsetSetting setting;
  };
  static constexpr Named kNames[] = {{"CP437", CharsetSetting::kCp437},
                                     {"UTF-8", CharsetSetting::kUtf8},
                                     {"UTF8", CharsetSetting::kUtf8},
                                     {"AUTO", CharsetSetting::kAuto}};
  const std::string name = UpperCase(value);
  for (const Named& n : kNames) {
    if (name == n.name) return n.setting;
  }
  // Text such as "latin1" ends here rather than passing as the default.
  return CharsetSetting::kBad;
}

std::optional<Charset> KnownTerminalCharset(std::string_view terminal) {
  const std::string name = UpperCase(terminal);
  // The longest family that fits wins, so ANSI-BBS is not judged as ANSI.
  const TerminalCharset* best = nullptr;
  for (const TerminalCharset& t : kTerminals) {
    // Table order does not matter: "ANSI-BBS" fits families of 4 and 8 characters, and 8 wins from
    // either side.
    if (OfFamily(name, t.family) && (best == nullptr || t.family.size() > best->family.size())) {
      best = &t;
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->charset;
}

Charset CharsetForTerminal(std::string_view terminal) {
  // "dumb" or an empty name fits no family and gives CP437.
  return KnownTerminalCharset(terminal).value_or(Charset::kCp437);
}

}  // namespace dankmire
