// ZoneFile and LocalUtcOffset: the zone file's table looked up as libc looks it up.
#include "platform/local_time.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace dankmire {
namespace {

struct ZoneType {
  std::int32_t offset;
  bool dst;
};

void Put(std::string& out, std::int64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
    out += static_cast<char>((static_cast<std::uint64_t>(value) >> shift) & 0xff);
  }
}

// One header and data block of a TZif file, times `width` bytes wide.
std::string Block(char version, const std::vector<std::int64_t>& times,
                  const std::vector<std::uint8_t>& kinds, const std::vector<ZoneType>& types,
                  int width, std::uint32_t leaps = 0) {
  std::string out = "TZif";
  out += version;
  out.append(15, '\0');
  const std::string chars = "STD\0DST";
  for (std::size_t count : {std::size_t{0}, std::size_t{0}, std::size_t{leaps}, times.size(),
                            types.size(), chars.size() + 1}) {
    Put(out, static_cast<std::int64_t>(count), 4);
  }
  for (std::int64_t t : times) Put(out, t, width);
  for (std::uint8_t k : kinds) out += static_cast<char>(k);
  for (const ZoneType& t : types) {
    Put(out, t.offset, 4);
    out += static_cast<char>(t.dst ? 1 : 0);
    out += static_cast<char>(t.dst ? 4 : 0);
  }
  out += chars;
  out += '\0';
  for (std::uint32_t i = 0; i < leaps; ++i) Put(out, 0, width + 4);
  return out;
}

// A version 2 file: the 32-bit block, the 64-bit one, then the rule line.
std::string Version2(const std::vector<std::int64_t>& times, const std::vector<std::uint8_t>& kinds,
                     const std::vector<ZoneType>& types, const std::string& rule) {
  return Block('2', times, kinds, types, 4) + Block('2', times, kinds, types, 8) + "\n" + rule +
         "\n";
}

const std::vector<ZoneType> kCentral = {{7200, true}, {3600, false}};

TEST(ZoneFileTest, LooksUpTheTypeOfTheLastTransitionAtOrBefore) {
  const auto zone = ZoneFile::Parse(Version2({1000, 2000, 3000}, {0, 1, 0}, kCentral, ""));
  ASSERT_TRUE(zone);
  const std::vector<std::pair<std::int64_t, long>> cases = {
      // Before the first transition: the first standard-time type, though type 0 is summer time.
      {-5000000000, 3600},
      {999, 3600},
      {1000, 7200},
      {1999, 7200},
      {2000, 3600},
      {2999, 3600},
      // After the last with no rule: the last transition's type.
      {3000, 7200},
      {5000000000, 7200}};
  for (const auto& [when, offset] : cases) EXPECT_EQ(zone->UtcOffset(when), offset) << when;
}

TEST(ZoneFileTest, LeavesTheTimesOfTheRuleToLibc) {
  const auto zone =
      ZoneFile::Parse(Version2({1000, 2000}, {0, 1}, kCentral, "STD-1DST,M3.5.0,M10.5.0/3"));
  ASSERT_TRUE(zone);
  EXPECT_EQ(zone->UtcOffset(1500), 7200);
  EXPECT_EQ(zone->UtcOffset(1999), 7200);
  EXPECT_EQ(zone->UtcOffset(2000), std::nullopt);
  // With no transitions at all, libc takes the first standard-time type and not the rule.
  const auto fixed = ZoneFile::Parse(Version2({}, {}, {{-18000, false}}, "EST5"));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->UtcOffset(1700000000), -18000);
}

TEST(ZoneFileTest, ReadsAVersion1File) {
  const auto zone = ZoneFile::Parse(Block('\0', {-100, 100}, {1, 0}, kCentral, 4));
  ASSERT_TRUE(zone);
  EXPECT_EQ(zone->UtcOffset(-200), 3600);
  EXPECT_EQ(zone->UtcOffset(0), 3600);
  EXPECT_EQ(zone->UtcOffset(100), 7200);
}

TEST(ZoneFileTest, RefusesWhatItDoesNotLookUp) {
  const std::string good = Version2({1000, 2000}, {0, 1}, kCentral, "");
  for (std::size_t cut = 0; cut < good.size() - 2; cut += 7) {
    EXPECT_FALSE(ZoneFile::Parse(good.substr(0, cut))) << cut;
  }
  EXPECT_FALSE(ZoneFile::Parse("TZig" + good.substr(4)));
  EXPECT_FALSE(ZoneFile::Parse(Version2({1000}, {2}, kCentral, "")));  // no type 2
  EXPECT_FALSE(ZoneFile::Parse(Version2({2000, 1000}, {0, 1}, kCentral, "")));
  EXPECT_FALSE(ZoneFile::Parse(Block('\0', {1000}, {0}, kCentral, 4, 1)));  // leap seconds
  EXPECT_FALSE(ZoneFile::Read("/nonexistent/zone"));
  EXPECT_FALSE(ZoneFile::Read("/"));
}

// Sets TZ for libc while it lives.
class TzSetting {
 public:
  explicit TzSetting(const std::string& value) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", value.c_str(), 1);
    tzset();
  }
  ~TzSetting() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(ZoneFileTest, AgreesWithLibcOnTheSystemsZones) {
  const std::string dir = "/usr/share/zoneinfo/";
  if (access((dir + "Europe/Berlin").c_str(), R_OK) != 0) GTEST_SKIP() << "no zone files";
  for (const char* name :
       {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata",
        "America/Sao_Paulo", "Pacific/Chatham", "Etc/UTC", "Africa/Casablanca", "Europe/Dublin"}) {
    const auto zone = ZoneFile::Read(dir + name);
    ASSERT_TRUE(zone) << name;
    const TzSetting tz(":" + dir + name);
    int compared = 0;
    // Every three days and some hours from 1901 to 2040, across every change of those years.
    for (std::int64_t when = -2200000000; when < 2200000000; when += 3 * 86400 + 3607) {
      const std::optional<long> offset = zone->UtcOffset(when);
      if (!offset) continue;
      const std::time_t t = static_cast<std::time_t>(when);
      tm local{};
      ASSERT_NE(localtime_r(&t, &local), nullptr);
      ASSERT_EQ(*offset, local.tm_gmtoff) << name << " at " << when;
      ++compared;
    }
    EXPECT_GT(compared, 1000) << name;
  }
}

TEST(LocalUtcOffsetTest, IsLocaltimesOffset) {
  const std::time_t now = std::time(nullptr);
  for (const std::time_t when : {now, now + 180 * 86400, std::time_t{0}}) {
    tm local{};
    ASSERT_NE(localtime_r(&when, &local), nullptr);
    EXPECT_EQ(LocalUtcOffset(when), local.tm_gmtoff);
  }
}

}  // namespace
}  // namespace dankmire
