// What a game started without a node number needs before it draws anything: a game directory
// to play in and a terminal to play on. Without either it would show a blank game until the
// inactivity limit, so it says what is missing and where, and ends. A rule of the program, as
// the console size is, so it lives here and main applies it.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace dankmire {

// Empty when the current directory, whose full path is `directory`, is a game directory: the
// screen files are there. Otherwise the message for the sysop, naming what is missing (the
// screens, and BBSDOOR.CFG when it is missing too) and where. Some of the screens are enough:
// a missing one shows nothing, and a missing BBSDOOR.CFG leaves its values empty, as always.
std::string NotAGameDirectory(Files& files, std::string_view directory);

// The message for a local start that has no terminal: `stream` ("standard output") is `what`
// ("a pipe", "/tmp/out.txt"), not a terminal. `what` empty: DANKMIRE_CONSOLE named the
// terminal, and it could not be used (its reason has been given).
std::string NoTerminalMessage(std::string_view stream, std::string_view what);

}  // namespace dankmire
