// Starting the door by hand, as a newcomer does: the game directory a test copies from data/
// after games were played there.
#include <gtest/gtest.h>

#include <filesystem>

#include "pty_harness.h"
#include "temp_dir.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using dankmire::testing::TempDir;

// What a game played in data/ left there (the call log, watch sockets, a player file) is no
// file of the game's, so no test's game directory gets it.
TEST(LocalStartE2E, ATestsGameDirectoryTakesOnlyTheGamesOwnFilesFromData) {
  TempDir data;
  fs::copy(fs::path(DANKMIRE_SOURCE_DIR) / "data", data.path(), fs::copy_options::recursive);
  data.Write("DANKMIRE.LOG", "2026-12-23 18:30:02 node 0 Sysop: the caller left the game\n");
  data.Write("run/local.sock", "");
  data.Write("Bud", "Bud\r\n");
  GameDir dir(GameDir::Contents::kShippedOnly, data.path());
  for (const char* left : {"DANKMIRE.LOG", "run", "Bud"}) {
    EXPECT_FALSE(fs::exists(dir.path() / left)) << left;
  }
  for (const char* own : {"BBSDOOR.CFG", "DANKMIRE.INF", "README.txt", "intro.ans"}) {
    EXPECT_TRUE(fs::is_regular_file(dir.path() / own)) << own;
  }
}

}  // namespace
}  // namespace dankmire::e2e
