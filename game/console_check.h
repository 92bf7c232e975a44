// Whether the sysop's terminal can show the 80x25 local screen, and what to do when it cannot.
#pragma once

#include <string>

namespace dankmire {

struct ConsoleVerdict {
  enum Action {
    kGoOn,  // big enough, or of unknown size
    kStop,  // a local game on a small terminal: say so and end before drawing
    kNote,  // a caller's game on a small sysop terminal: it goes on, the sysop is told
  };
  Action action = kGoOn;
  std::string message;  // empty for kGoOn
};

// rows and cols as the terminal reports them; a 0 means it does not know.
ConsoleVerdict CheckConsoleSize(bool local_call, int rows, int cols);

// What a terminal of rows x cols shows in place of the screen while the call goes on, for it
// would wrap the screen's rows into nonsense; empty while the screen fits (or the size is
// unknown).
std::string ConsoleSizeNote(bool local_call, int rows, int cols);

}  // namespace dankmire
