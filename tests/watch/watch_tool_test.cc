// dankmire-watch's command line and its --list lines.
#include "watch/watch_tool.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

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
    const Result<Options> options = ParseOptions(c.args);
    ASSERT_EQ(options.ok(), c.ok) << options.status().reason();
    if (!options.ok()) {
      EXPECT_FALSE(options.status().reason().empty());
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
  EXPECT_EQ(Printable("Bu\x7F\x7F"
                      "d"),
            "Bu\\x7F\\x7Fd")
      << "DEL erases on many terminals";
  EXPECT_EQ(ListLine({3, 1, 1, "\x7F"}).substr(0, 11), "3      \\x7F");
}

namespace fs = std::filesystem;

// What the tool printed, and its exit status.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The tool run with XDG_RUNTIME_DIR unset, so only the game directory's run/ is looked in.
ToolRun RunTool(const std::vector<std::string>& args) {
  std::optional<std::string> runtime;
  if (const char* old = getenv("XDG_RUNTIME_DIR")) runtime = old;
  unsetenv("XDG_RUNTIME_DIR");
  std::ostringstream out;
  std::ostringstream err;
  ToolRun run;
  run.status = RunWatchTool(args, out, err);
  if (runtime) setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// From a directory with no door, the answer says where it looked.
TEST(WatchToolPlaces, NoDoorRunningSaysWhereItLooked) {
  testing::TempDir game;
  const ToolRun list = RunTool({"--list", "--dir", game.path()});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "No door is running (looked in " + game.path() + "/run).\n");
  // The current directory is named as a whole path too.
  const fs::path before = fs::current_path();
  fs::current_path(game.path());
  const ToolRun here = RunTool({"2"});
  fs::current_path(before);
  EXPECT_EQ(here.status, 1);
  EXPECT_EQ(here.err,
            "dankmire-watch: no door is running as node 2 (looked in " + game.path() + "/run)\n");
  // A directory that is not there says so.
  const ToolRun missing = RunTool({"--list", "--dir", game.path() + "/nothere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "dankmire-watch: " + game.path() + "/nothere: No such file or directory\n");
}

// Another user's run/ cannot be read: that is said, not taken for a directory with no door.
TEST(WatchToolPlaces, ListingAnotherUsersDirectorySaysPermissionDenied) {
  testing::TempDir game;
  fs::permissions(game.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  fs::create_directory(game / "run");
  fs::permissions(game / "run", fs::perms::owner_all);
  ToolRun list;
  if (geteuid() != 0) {
    // The owner itself shut out stands for another user.
    fs::permissions(game / "run", fs::perms::none);
    list = RunTool({"--list", "--dir", game.path()});
    fs::permissions(game / "run", fs::perms::owner_all);
  } else {
    // Root reads every directory: the listing runs as nobody, in a child.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipe_fds[0]);
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
      const ToolRun child = RunTool({"--list", "--dir", game.path()});
      const std::string report = std::to_string(child.status) + "\n" + child.out + child.err;
      _exit(write(pipe_fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size())
                ? 0
                : 1);
    }
    close(pipe_fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 126) GTEST_SKIP() << "cannot become nobody";
    const std::size_t end = report.find('\n');
    ASSERT_NE(end, std::string::npos) << report;
    list.status = std::stoi(report.substr(0, end));
    list.err = report.substr(end + 1);
  }
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err, "dankmire-watch: " + game.path() +
                          "/run: Permission denied (watch as the user the door runs as, or as "
                          "root)\n");
  EXPECT_EQ(list.out, "");
}

// A socket bound by a path relative to its directory, as the door binds its own.
int ListenAt(const std::string& dir, const std::string& name) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  name.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     listen(fd, 1) == 0;
  fs::current_path(before);
  if (!bound) close(fd);
  return bound ? fd : -1;
}

// A game directory whose socket's whole path is longer than a socket's address holds: the
// door there is offered (by a short relative path), and the tool says why it cannot reach it.
TEST(WatchToolPlaces, ASocketPathTooLongSaysSo) {
  testing::TempDir tmp;
  const std::string game = tmp.path() + "/" + std::string(100, 'd');
  fs::create_directories(game + "/run");
  const int door = ListenAt(game + "/run", "node1.sock");
  ASSERT_GE(door, 0);
  const std::string said = "dankmire-watch: " + game +
                           "/run/node1.sock: too long a path for a socket (107 bytes at most); "
                           "run dankmire-watch in " +
                           game + " without --dir\n";
  const ToolRun watch = RunTool({"1", "--dir", game});
  EXPECT_EQ(watch.status, 1);
  EXPECT_EQ(watch.err, said);
  const ToolRun list = RunTool({"--list", "--dir", game});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err, said);
  EXPECT_EQ(list.out, "");
  close(door);
}

}  // namespace
}  // namespace dankmire::watch
