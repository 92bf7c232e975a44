#include "game/local_start.h"

namespace dankmire {

std::string NotAGameDirectory(Files& files, std::string_view directory) {
  // Without BBSDOOR.CFG the screens still make a game (its values are empty); without a
  // single screen there is nothing to see.
  if (files.Exists("*.ans")) return {};
  const std::string missing = files.Exists("BBSDOOR.CFG")
                                  ? "the screen files (*.ans) are"
                                  : "BBSDOOR.CFG and the screen files (*.ans) are";
  return "dankmire: " + std::string(directory) + " is not a game directory: " + missing +
         " not there. Start dankmire in its game directory, or in a copy of the installed one "
         "(see dankmire(6)).";
}

std::string NoTerminalMessage(std::string_view stream, std::string_view what) {
  const std::string why =
      what.empty() ? std::string("the console DANKMIRE_CONSOLE names cannot be used")
                   : std::string(stream) + " is " + std::string(what) + ", not a terminal";
  return "dankmire: " + why +
         ": a game without a node number is played on a terminal of at least 80x25. Start it "
         "in one, or as a BBS does, with the node number (dankmire N).";
}

}  // namespace dankmire
