// Where the platform and the door tell the sysop of troubles that belong on no screen (a line
// that cannot be used, a watch socket not offered, a start that failed): never the caller's line.
// The real reports are in platform/sysop_notes.h.
#pragma once

#include <string_view>

namespace dankmire {

class SysopReport {
 public:
  virtual ~SysopReport() = default;
  // One message, without the program's name and without a line end.
  virtual void Note(std::string_view message) = 0;
};

}  // namespace dankmire
