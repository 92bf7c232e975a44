// Draws the in-memory Screen on a UTF-8 ANSI terminal. Pure functions: bytes in, bytes out.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen.h"

namespace dankmire {

// The bytes that turn a terminal showing `shown` into `now`: only the cells that differ, a
// cursor move only where the cursor is not already in place, and the cursor left at now's.
// The terminal's colour state is not assumed: the first cell drawn sets it in full.
std::string RenderDiff(const Screen& shown, const Screen& now);

// Clears the terminal and draws every cell of `now`.
std::string RenderFull(const Screen& now);

// The SGR sequence for a PC attribute: bright foregrounds as 90-97, blink as 5.
std::string AttributeSgr(std::uint8_t attr);

}  // namespace dankmire
