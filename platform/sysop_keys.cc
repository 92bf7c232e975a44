/*
 * Answers from kSysopKeys by linear search, so the table alone decides what a watcher may send.
 */
#include "platform/sysop_keys.h"

#include <algorithm>

namespace dankmire {

const SysopKey* FindSysopKey(int scan) {
  const auto* key = std::find_if(kSysopKeys.begin(), kSysopKeys.end(),
                                 [scan](const SysopKey& k) { return k.scan == scan; });
  return key == kSysopKeys.end() ? nullptr : key;
}

bool WatcherMaySend(int scan) {
  const SysopKey* key = FindSysopKey(scan);
  // A scan code without a row is refused, and so is F10, whose from_watcher is false.
  return key != nullptr && key->from_watcher;
}

std::string WatcherKeyNames() {
  std::string names;
  for (const SysopKey& key : kSysopKeys) {
    if (!key.from_watcher) continue;
    // Gives "F1 F2 F5 F8 PgUp PgDn", with no blank at either end.
    if (!names.empty()) names += ' ';
    names += key.name;
  }
  return names;
}

}  // namespace dankmire
