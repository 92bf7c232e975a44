// The node record and the drop-file formats, read into the record of the call. Pure functions
// over bytes, so they can be fed anything; each takes the call as read so far and gives it back
// with what its file says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/call_record.h"
#include "door/node_record.h"
#include "platform/files.h"

namespace dankmire {

// Leading and trailing blanks removed, a to z upper-cased.
std::string TrimUpper(std::string_view text);
// The decimal value prefix of text after leading blanks, rounded to an integer; 0 when there
// are no digits. Saturates far outside the 32-bit range instead of overflowing.
std::int64_t ReadNumber(std::string_view text);
// The node number a command-line tail gives: its first two characters once leading blanks are
// removed; 0 (local mode) when they are not a number.
std::int16_t NodeNumberFromTail(std::string_view tail);

// What a node record gives: the call with DropFileName, IrqOverride, UseFossil, PortSpeed and
// FlowClass set, and where the drop file is.
struct NodeRecordRead {
  CallRecord call;
  std::string DropPath;
};

// One node record; a shorter record reads as if padded with blanks.
NodeRecordRead ParseNodeRecord(std::string_view record, CallRecord call);

// One drop-file line read as an item: leading blanks skipped; a value in double quotes runs to
// the closing quote, any other to the first comma, less trailing blanks. The rest of the line
// is dropped, so a stray comma never shifts the lines after it.
std::string DropItem(std::string_view line);

// Each reads the lines its format uses; lines the file lacks read as empty.
CallRecord ParseDorinfo(TextReader& lines, CallRecord call);
CallRecord ParseTribbsSys(TextReader& lines, CallRecord call);

// DOOR.SYS and DOOR32.SYS also give the handle of the caller's socket as the file writes it,
// for the line to take or refuse; "" when the line is the port's usual default. DOOR.SYS names
// one on line 1 (COM0:SOCKETn or COM0:HANDLEn; COM0:STDIO is the default line of port 1),
// DOOR32.SYS on line 2 with comm type 2 (a blank handle or -1: the default line).
struct DropFileRead {
  CallRecord call;
  std::string handle;
};
DropFileRead ParseDoorSys(TextReader& lines, CallRecord call);
DropFileRead ParseDoor32Sys(TextReader& lines, CallRecord call);

}  // namespace dankmire
