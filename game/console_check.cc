#include "game/console_check.h"

#include "platform/screen.h"

namespace dankmire {

ConsoleVerdict CheckConsoleSize(bool local_call, int rows, int cols) {
  // Some terminals (a serial console, a pty nobody sized) report 0x0; drawing may still work.
  const bool unknown = rows == 0 || cols == 0;
  if (unknown || (rows >= Screen::kRows && cols >= Screen::kCols)) return {};
  const std::string wanted = std::to_string(Screen::kCols) + "x" + std::to_string(Screen::kRows);
  const std::string actual = std::to_string(cols) + "x" + std::to_string(rows);
  if (local_call) {
    return {ConsoleVerdict::kStop, "Dankmire needs a terminal of at least " + wanted +
                                       "; this one is " + actual +
                                       ". Make the window larger, then start it again."};
  }
  return {ConsoleVerdict::kNote, "dankmire: the sysop's terminal is " + actual + ", smaller than " +
                                     wanted +
                                     ": the local view is cut off; the caller's game goes on"};
}

}  // namespace dankmire
