// The node record and the drop-file formats, parsed into the record of the call. Pure
// functions over bytes, so they can be fed anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/node_record.h"
#include "platform/files.h"

namespace dankmire {

// Sets DropFileName, IrqOverride, UseFossil, PortSpeed and FlowClass from one node record (a
// shorter record reads as if padded with blanks) and gives DropPath.
std::string ParseNodeRecord(std::string_view record, DoorState& state);

// One drop-file line read as an item: leading blanks skipped; a value in double quotes runs to
// the closing quote, any other to the first comma, less trailing blanks. The rest of the line
// is dropped, so a stray comma never shifts the lines after it.
std::string DropItem(std::string_view line);

// Each reads the lines its format uses; lines the file lacks read as empty.
void ParseDoorSys(TextReader& lines, DoorState& state);
void ParseDorinfo(TextReader& lines, DoorState& state);
void ParseTribbsSys(TextReader& lines, DoorState& state);
// DOOR32.SYS. Gives the descriptor the BBS handed over as the caller's line (comm type 2 with a
// handle of 0 or more), or -1 when the line is the usual default.
int ParseDoor32Sys(TextReader& lines, DoorState& state);

}  // namespace dankmire
