#include "platform/local_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/unique_fd.h"

namespace dankmire {
namespace {

// Where libc looks for the zone when TZ is not set.
constexpr const char* kDefaultZone = "/etc/localtime";
constexpr std::size_t kHeaderSize = 44;
constexpr std::size_t kMaxZoneFile = 1 << 20;

// Reads the big-endian numbers of a TZif file, failing once past its end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool Has(std::size_t n) const { return bytes_.size() - at_ >= n; }
  bool Skip(std::size_t n) {
    if (!Has(n)) return false;
    at_ += n;
    return true;
  }
  std::int64_t Signed(std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value = value << 8 | static_cast<unsigned char>(bytes_[at_ + i]);
    }
    at_ += width;
    // Widen a 32-bit value with its sign.
    if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
  }
  std::uint8_t Byte() { return static_cast<unsigned char>(bytes_[at_++]); }
  std::string_view Rest() const { return bytes_.substr(at_); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

struct Counts {
  std::size_t is_ut, is_std, leaps, times, types, chars;

  // The bytes of the data block that follows the header, for times of `width` bytes.
  std::size_t DataSize(std::size_t width) const {
    return times * width + times + types * 6 + chars + leaps * (width + 4) + is_std + is_ut;
  }
};

std::optional<Counts> ReadHeader(Reader& in, char* version) {
  if (!in.Has(kHeaderSize) || in.Rest().substr(0, 4) != "TZif") return std::nullopt;
  *version = in.Rest()[4];
  in.Skip(20);
  Counts c{};
  for (std::size_t* count : {&c.is_ut, &c.is_std, &c.leaps, &c.times, &c.types, &c.chars}) {
    *count = static_cast<std::uint32_t>(in.Signed(4));
  }
  if (c.types == 0 || c.types > 256 || c.times > kMaxZoneFile) return std::nullopt;
  return c;
}

}  // namespace

std::optional<ZoneFile> ZoneFile::Parse(std::string_view bytes) {
  Reader in(bytes);
  char version = 0;
  std::optional<Counts> counts = ReadHeader(in, &version);
  if (!counts) return std::nullopt;
  std::size_t width = 4;
  // Version 2 and later repeat the table with 64-bit times after the first one, and end with
  // the rule string for the times after the last transition.
  if (version != '\0') {
    if (!in.Skip(counts->DataSize(4))) return std::nullopt;
    counts = ReadHeader(in, &version);
    if (!counts) return std::nullopt;
    width = 8;
  }
  if (counts->leaps != 0 || !in.Has(counts->DataSize(width))) return std::nullopt;
  ZoneFile zone;
  zone.transitions_.reserve(counts->times);
  for (std::size_t i = 0; i < counts->times; ++i) zone.transitions_.push_back(in.Signed(width));
  if (!std::is_sorted(zone.transitions_.begin(), zone.transitions_.end())) return std::nullopt;
  for (std::size_t i = 0; i < counts->times; ++i) {
    zone.transition_types_.push_back(in.Byte());
    if (zone.transition_types_.back() >= counts->types) return std::nullopt;
  }
  for (std::size_t i = 0; i < counts->types; ++i) {
    const long offset = static_cast<long>(in.Signed(4));
    const bool dst = in.Byte() != 0;
    in.Skip(1);  // the abbreviation's index
    zone.types_.push_back({offset, dst});
  }
  in.Skip(counts->chars + counts->is_std + counts->is_ut);
  if (width == 8) {
    const std::string_view rest = in.Rest();
    // "\n<rule>\n"; an empty rule says nothing.
    zone.has_rule_ = rest.size() > 2 && rest[0] == '\n' && rest[1] != '\n';
  }
  return zone;
}

std::optional<ZoneFile> ZoneFile::Read(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > kMaxZoneFile) return std::nullopt;
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd.get(), bytes.data() + got, size - got);
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return Parse(bytes);
}

std::optional<long> ZoneFile::UtcOffset(std::int64_t when) const {
  if (transitions_.empty() || when < transitions_.front()) {
    // Before the first transition, or with none: the first standard-time type, as libc takes.
    const auto standard =
        std::find_if(types_.begin(), types_.end(), [](const Type& t) { return !t.dst; });
    return (standard != types_.end() ? *standard : types_.front()).utc_offset;
  }
  if (when >= transitions_.back() && has_rule_) return std::nullopt;
  const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), when);
  const std::size_t index = static_cast<std::size_t>(after - transitions_.begin()) - 1;
  return types_[transition_types_[index]].utc_offset;
}

long LocalUtcOffset(std::time_t when) {
  // Read once, as libc reads it once for localtime_r.
  static const std::optional<ZoneFile> zone =
      std::getenv("TZ") == nullptr ? ZoneFile::Read(kDefaultZone) : std::nullopt;
  if (zone) {
    if (const std::optional<long> offset = zone->UtcOffset(when)) return *offset;
  }
  tm local{};
  return localtime_r(&when, &local) != nullptr ? local.tm_gmtoff : 0;
}

}  // namespace dankmire
