// What must hold before a call draws anything, and the sysop told when it does not: a local
// game has a game directory and a terminal to play on, and the console is big enough for the
// screen. Also the call log's lines, which these messages and the call's end share.
#pragma once

#include <string>
#include <string_view>

#include "platform/call_places.h"
#include "platform/files.h"

namespace dankmire {

// The game directory's call log, each call's one line in it, and what the crash handler adds.
inline constexpr const char* kCallLogPath = "DANKMIRE.LOG";

// The call log for node's call: where the sysop's notes go while stderr is not theirs.
CallLog CallLogOf(int node);
// A door under a BBS is headless: each call leaves one line in the game directory's log.
void LogCall(CallPlaces& places, int node, std::string_view caller, std::string_view how);

// False when a local game has nothing to play in or on; the sysop has been told why. A
// directory that is no game directory gets no call log and no watch socket.
bool LocalGameCanStart(CallPlaces& places, Files& files);
// False when the call must not start on this terminal; the sysop has been told why.
bool ConsoleFits(CallPlaces& places, bool local_call);

}  // namespace dankmire
