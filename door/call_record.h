// The record of one call: the node, its port and line settings, the caller, the minutes allowed
// and the drop file that said so. The call-data readers (door/drop_files.h) give it as a value;
// the door keeps it for the call, and after the start only the time watch's count moves on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dankmire {

// All zero or empty until the node record and the drop file, or a local start, fill it.
struct CallRecord {
  std::int16_t NodeNumber = 0;
  std::int16_t ComPort = 0;  // 0: no port, output stays local
  std::int32_t PortSpeed = 0;
  std::int16_t FlowClass = 0;
  std::int16_t DataBits = 0;
  std::int16_t ParityCode = 0;
  std::int16_t StopBits = 0;
  std::int16_t UseFossil = 0;
  std::int16_t IrqOverride = 0;
  std::string DropFileName;
  std::string UserName;
  std::int16_t SecurityLevel = 0;
  // As the drop file gives it; the time watch (door/time_watch.h) keeps the count from there,
  // the sysop's PgUp and PgDn included.
  std::int16_t TimeAllowed = 0;
  std::int32_t CallerBaud = 0;
  std::int16_t AnsiEnabled = 0;
};

// The call of a game without a node number: the sysop named on line 2 of BBSDOOR.CFG at the
// local screen, no port, 8N1, ANSI, level 1000 and 90 minutes.
CallRecord LocalCall(std::string_view local_user_name);

}  // namespace dankmire
