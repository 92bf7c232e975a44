// The local time's offset from UTC, read from the time-zone file by the door itself.
//
// libc's localtime_r reads the zone through stdio and keeps its time-zone code and stdio
// resident: well over 100 KB of a door's memory for a table lookup. Where the answer is a plain
// lookup in the zone file's table (TZ unset, so /etc/localtime; no leap seconds; a time within
// the file's transitions, or a file with none), the door looks it up; anything else goes to
// localtime_r, whose answer is the one to match.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dankmire {

class ZoneFile {
 public:
  // The zone in a TZif file's bytes; nullopt for bytes that are no such file, or one this does
  // not look up (leap seconds).
  static std::optional<ZoneFile> Parse(std::string_view bytes);
  // The file at path, as Parse; nullopt when it cannot be read.
  static std::optional<ZoneFile> Read(const std::string& path);

  // Seconds east of UTC at `when`; nullopt where the file's rule string decides (at or after the
  // last transition of a file that has one), which localtime_r works out.
  std::optional<long> UtcOffset(std::int64_t when) const;

 private:
  struct Type {
    long utc_offset;
    bool dst;
  };
  std::vector<std::int64_t> transitions_;
  std::vector<std::uint8_t> transition_types_;
  std::vector<Type> types_;
  bool has_rule_ = false;  // a rule string follows the table
};

// Seconds east of UTC at `when`, as localtime_r's tm_gmtoff gives it.
long LocalUtcOffset(std::time_t when);

}  // namespace dankmire
