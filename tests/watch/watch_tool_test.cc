// dankmire-watch's command line and its --list lines.
#include "watch/watch_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dankmire::watch {
namespace {

using Mode = Options::Mode;

TEST(WatchToolOptions, CommandLines) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    Mode mode;
    int node;
    std::string dir;
    bool view_only;
  } cases[] = {
      {{"2"}, true, Mode::kWatch, 2, "", false},
      {{"local"}, true, Mode::kWatch, 0, "", false},
      {{"0"}, true, Mode::kWatch, 0, "", false},
      {{"99", "--view-only", "--dir", "/srv/dm"}, true, Mode::kWatch, 99, "/srv/dm", true},
      {{"--dir", "/srv/dm", "--list"}, true, Mode::kList, 0, "/srv/dm", false},
      {{"--help"}, true, Mode::kHelp, 0, "", false},
      {{}, false, Mode::kWatch, 0, "", false},       // which node?
      {{"100"}, false, Mode::kWatch, 0, "", false},  // two digits at most
      {{"-1"}, false, Mode::kWatch, 0, "", false},
      {{"2x"}, false, Mode::kWatch, 0, "", false},
      {{"1", "2"}, false, Mode::kWatch, 0, "", false},
      {{"1", "--dir"}, false, Mode::kWatch, 0, "", false},
      {{"--list", "2"}, false, Mode::kWatch, 0, "", false},
      {{"--list", "--view-only"}, false, Mode::kWatch, 0, "", false},
      {{"1", "--shell"}, false, Mode::kWatch, 0, "", false},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    std::string error;
    const std::optional<Options> options = ParseOptions(c.args, error);
    ASSERT_EQ(options.has_value(), c.ok) << error;
    if (!options) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(options->mode, c.mode);
    if (c.mode == Mode::kHelp) continue;
    EXPECT_EQ(options->node, c.node);
    EXPECT_EQ(options->game_dir, c.dir);
    EXPECT_EQ(options->view_only, c.view_only);
  }
}

TEST(WatchToolList, LinesShowTheNameAsTheTerminalCanShowIt) {
  EXPECT_EQ(ListLine({2, 50, 999, "Bud"}),
            "2      Bud                                  50  999 min\n");
  EXPECT_EQ(ListLine({0, 10, 5, "A"}).substr(0, 7), "local  ");
  const std::string long_name(255, '\x01');
  const std::string line = ListLine({7, 30, 12, long_name});
  EXPECT_TRUE(line.ends_with("     30  12 min\n")) << line;
  // CP437 letters come out as UTF-8, control bytes as escapes that cannot move the cursor.
  EXPECT_EQ(Printable("Jos\x82\x1b[2J"), "Jos\xC3\xA9\\x1B[2J");
}

}  // namespace
}  // namespace dankmire::watch
