// The sysop keys' table as data: what a new row could get wrong without any screen showing it
// at once.
#include "platform/sysop_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

namespace dankmire {
namespace {

// A label written over another garbles both; one past column 79 would scroll the screen.
TEST(SysopKeys, EachKeyOnceAndTheLabelsOfAFaceSideBySideOnTheBar) {
  std::set<int> scans;
  for (const SysopKey& key : kSysopKeys) {
    EXPECT_TRUE(scans.insert(key.scan).second) << key.name << " twice";
    EXPECT_FALSE(key.name.empty()) << key.scan;
  }
  for (const KeyBar bar : {KeyBar::kKeyHelp, KeyBar::kCallerData}) {
    std::vector<SysopKey> keys;
    std::copy_if(kSysopKeys.begin(), kSysopKeys.end(), std::back_inserter(keys),
                 [bar](const SysopKey& key) { return key.bar == bar; });
    std::sort(keys.begin(), keys.end(), [](const SysopKey& a, const SysopKey& b) {
      return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const SysopKey& key = keys[i];
      const int end = key.col + static_cast<int>(key.label.size());  // the column after it
      EXPECT_TRUE(key.row == 24 || key.row == 25) << key.name;
      EXPECT_GE(key.col, 1) << key.name;
      EXPECT_LE(end, 80) << key.name;
      if (i + 1 < keys.size() && keys[i + 1].row == key.row) {
        EXPECT_LE(end, keys[i + 1].col) << key.name << " runs into " << keys[i + 1].name;
      }
    }
  }
}

TEST(SysopKeys, LookedUpByScanCode) {
  ASSERT_NE(FindSysopKey(scan::kPgUp), nullptr);
  EXPECT_EQ(FindSysopKey(scan::kPgUp)->action, SysopAction::kTimeUp);
  EXPECT_EQ(FindSysopKey(scan::kF3), nullptr);
  EXPECT_EQ(FindSysopKey(0), nullptr);
  EXPECT_EQ(WatcherKeyNames(), "F1 F2 F5 F8 PgUp PgDn");
}

}  // namespace
}  // namespace dankmire
