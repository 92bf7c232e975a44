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
void ParseDorinfo(TextReader& lines, DoorState& state);
void ParseTribbsSys(TextReader& lines, DoorState& state);
// DOOR.SYS and DOOR32.SYS also give the handle of the caller's socket as the file writes it,
// for the line to take or refuse; "" when the line is the port's usual default. DOOR.SYS names
// one on line 1 (COM0:SOCKETn or COM0:HANDLEn; COM0:STDIO is the default line of port 1),
// DOOR32.SYS on line 2 with comm type 2 (a blank handle or -1: the default line).
std::string ParseDoorSys(TextReader& lines, DoorState& state);
std::string ParseDoor32Sys(TextReader& lines, DoorState& state);

}  // namespace dankmire
