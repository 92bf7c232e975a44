/*
 * Measures a terminal against the door's screen and words the outcome, as a verdict that stops a
 * local call but only notes a remote one, or as a note to show. Both answers rest on the same fit
 * test, so they agree on which sizes are too small.
 */
#include "game/console_check.h"

#include "platform/screen.h"

namespace dankmire {
namespace {

// Some terminals (a serial console, a pty nobody sized) report 0x0; drawing may still work.
bool Fits(int rows, int cols) {
  // One zero is enough to count as unknown and pass: 0 rows by 40 columns fits, 24 by 80 does not.
  const bool unknown = rows == 0 || cols == 0;
  return unknown || (rows >= Screen::kRows && cols >= Screen::kCols);
}

const std::string kWanted = std::to_string(Screen::kCols) + "x" + std::to_string(Screen::kRows);

// Takes rows first but prints columns first, so 25 and 80 give "80x25", the same order as kWanted.
std::string SizeText(int rows, int cols) {
  return std::to_string(cols) + "x" + std::to_string(rows);
}

}  // namespace

ConsoleVerdict CheckConsoleSize(bool local_call, int rows, int cols) {
  if (Fits(rows, cols)) return {};
  const std::string actual = SizeText(rows, cols);
  if (local_call) {
    return {ConsoleVerdict::kStop, "Dankmire needs a terminal of at least " + kWanted +
                                       "; this one is " + actual +
                                       ". Make the window larger, then start it again."};
  }
  return {ConsoleVerdict::kNote, "dankmire: the sysop's terminal is " + actual + ", smaller than " +
                                     kWanted +
                                     ": it shows a note until it is made larger; the caller's "
                                     "game goes on"};
}

// Empty when the size fits or is unknown. Here a local game goes on too, unlike in the verdict
// above.
std::string ConsoleSizeNote(bool local_call, int rows, int cols) {
  if (Fits(rows, cols)) return {};
  return "This terminal is " + SizeText(rows, cols) + ", smaller than the " + kWanted +
         " screen: make the window larger to see it. " +
         (local_call ? "The game goes on meanwhile." : "The caller's game goes on meanwhile.");
}

}  // namespace dankmire
