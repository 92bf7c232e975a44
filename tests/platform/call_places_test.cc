// The call's places: the environment read once, and where the console, the line, F5's shell and
// the sysop's messages are for each way a call can be set up, over real ptys in child processes
// whose standard streams each case chooses.
#include "platform/call_places.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "temp_dir.h"

namespace dankmire {
namespace {

using testing::TempDir;

// A call log no test here should reach: the notes go to stderr where it is free.
CallLog NoLog() {
  return {"/nonexistent/DANKMIRE.LOG",
          [](std::string_view message) { return std::string(message); }};
}

TEST(PlaceSettingsTest, TheEnvironmentAsTheLineAndTheConsoleReadIt) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::map<int, std::string> lines;  // LineName(port) for ports 0 to 12 not listed: empty
    std::string console;
    bool shell;
    bool any_host;
  } cases[] = {
      {"nothing set", {}, {}, "", false, false},
      {"lines by port",
       {{"DANKMIRE_COM1", "/dev/ttyS0"},
        {"DANKMIRE_COM12", "tcp:127.0.0.1:23"},
        {"DANKMIRE_COM3", ""},
        {"DANKMIRE_COM4", "stdio"}},
       {{1, "/dev/ttyS0"}, {4, "stdio"}, {12, "tcp:127.0.0.1:23"}},
       "",
       false,
       false},
      // Only DANKMIRE_COM and the port as a number is written is a port's line.
      {"names no port is looked up by",
       {{"DANKMIRE_COM01", "a"},
        {"DANKMIRE_COM", "b"},
        {"DANKMIRE_COM1x", "c"},
        {"DANKMIRE_COM-2", "d"},
        {"DANKMIRE_COM99999999999", "e"},
        {"dankmire_com5", "f"}},
       {},
       "",
       false,
       false},
      {"the switches are exactly 1",
       {{"DANKMIRE_SYSOP_SHELL", "1"}, {"DANKMIRE_TCP_ANY_HOST", "yes"}},
       {},
       "",
       true,
       false},
      {"the other way round",
       {{"DANKMIRE_SYSOP_SHELL", "1 "}, {"DANKMIRE_TCP_ANY_HOST", "1"}},
       {},
       "",
       false,
       true},
      {"a console", {{"DANKMIRE_CONSOLE", "/dev/pts/9"}}, {}, "/dev/pts/9", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlaceSettings settings = PlaceSettings::From(c.variables);
    for (int port = 0; port <= 12; ++port) {
      const auto it = c.lines.find(port);
      EXPECT_EQ(settings.LineName(port), it == c.lines.end() ? "" : it->second) << port;
    }
    EXPECT_EQ(settings.console, c.console);
    EXPECT_EQ(settings.sysop_shell, c.shell);
    EXPECT_EQ(settings.tcp_any_host, c.any_host);
  }
}

TEST(PlaceSettingsTest, ReadFromTheProcessEnvironment) {
  setenv("DANKMIRE_COM7", "fd:9", 1);
  setenv("DANKMIRE_CONSOLE", "/dev/tty", 1);
  EXPECT_EQ(PlaceSettings::FromEnvironment().charset, CharsetSetting::kCp437);
  setenv("DANKMIRE_CHARSET", "auto", 1);
  const PlaceSettings settings = PlaceSettings::FromEnvironment();
  unsetenv("DANKMIRE_COM7");
  unsetenv("DANKMIRE_CONSOLE");
  unsetenv("DANKMIRE_CHARSET");
  EXPECT_EQ(settings.LineName(7), "fd:9");
  EXPECT_EQ(settings.console, "/dev/tty");
  EXPECT_EQ(settings.charset, CharsetSetting::kAuto);
  // Read once: what changes afterwards is not seen.
  EXPECT_EQ(PlaceSettings::FromEnvironment().LineName(7), "");
  EXPECT_EQ(settings.LineName(7), "fd:9");
}

// ---- a call's places, one child process per case ----

// What a child's standard streams are.
enum class Streams {
  kPty,           // stdin, stdout and stderr the pty, its controlling terminal
  kPtyErrPipe,    // stdin and stdout the pty; stderr a pipe
  kPipes,         // stdin /dev/null, stdout and stderr pipes
  kSocket,        // stdin, stdout and stderr one socket, as an inetd-style BBS hands a caller over
  kPipesErrLine,  // stdin /dev/null, stdout a pipe, stderr the line's own socket
};

// What the door does before the places are asked.
enum class Line {
  kNotYet,  // the drop file is not read yet
  kStdio,   // the line is stdin and stdout
  kSocket,  // the line is a socket of its own (fd:N)
};

struct PlaceCase {
  const char* name;
  Streams streams;
  std::map<std::string, std::string> variables;  // DANKMIRE_CONSOLE "pty2": a second pty
  bool local;
  Line line;
  // What the places decide.
  const char* console;  // "none", "stdio" or "named"
  bool shell;           // F5's shell may open
  const char* note;     // where a sysop's note went: "stderr" or "log"
};

// A pty pair, closed at the end.
struct Pty {
  Pty() {
    char path[256];
    EXPECT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
    name = path;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  std::string Drain() const {
    std::string out;
    char buffer[4096];
    for (int quiet_ms = 100;; quiet_ms = 50) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) <= 0) break;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  int master = -1;
  int slave = -1;
  std::string name;
};

std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

void SetStreams(Streams streams, const Pty& pty, int err_pipe, int line_socket) {
  const int null_fd = open("/dev/null", O_RDWR);
  switch (streams) {
    case Streams::kPty:
    case Streams::kPtyErrPipe:
      setsid();
      ioctl(pty.slave, TIOCSCTTY, 0);
      dup2(pty.slave, STDIN_FILENO);
      dup2(pty.slave, STDOUT_FILENO);
      dup2(streams == Streams::kPty ? pty.slave : err_pipe, STDERR_FILENO);
      break;
    case Streams::kPipes:
      dup2(null_fd, STDIN_FILENO);
      dup2(err_pipe, STDOUT_FILENO);
      dup2(err_pipe, STDERR_FILENO);
      break;
    case Streams::kSocket:
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(line_socket, fd);
      break;
    case Streams::kPipesErrLine:
      dup2(null_fd, STDIN_FILENO);
      dup2(err_pipe, STDOUT_FILENO);
      dup2(line_socket, STDERR_FILENO);
      break;
  }
}

// Runs the case's places in a child; what they decided, as "console shell note".
std::string Decided(const PlaceCase& c) {
  Pty pty;
  Pty named;
  TempDir dir;
  const std::string log = dir / "DANKMIRE.LOG";
  int err_pipe[2];
  int answer[2];
  int sockets[2];
  EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(answer, O_CLOEXEC), 0);
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    SetStreams(c.streams, pty, err_pipe[1], sockets[0]);
    std::map<std::string, std::string> variables = c.variables;
    if (variables["DANKMIRE_CONSOLE"] == "pty2") variables["DANKMIRE_CONSOLE"] = named.name;
    std::string said;
    {
      CallPlaces places(PlaceSettings::From(variables), c.local,
                        {log, [](std::string_view m) { return "log: " + std::string(m); }});
      if (c.line != Line::kNotYet) places.LineChosen(c.line == Line::kStdio);
      if (c.line == Line::kStdio) places.LineHeld(STDIN_FILENO, true);
      if (c.line == Line::kSocket) places.LineHeld(sockets[0], false);
      const LocalTerminal* terminal = places.terminal();
      said = terminal == nullptr ? "none" : terminal->on_stdio() ? "stdio" : "named";
      said += places.ShellRefusal().empty() ? " shell" : " no-shell";
      places.report().Note("a note for the sysop");
    }
    [[maybe_unused]] const ssize_t n = write(answer[1], said.data(), said.size());
    _exit(0);
  }
  close(err_pipe[1]);
  close(answer[1]);
  std::string decided = ReadAll(answer[0]);
  const std::string err = ReadAll(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(err_pipe[0]);
  close(answer[0]);
  char buffer[4096];
  const ssize_t n = recv(sockets[1], buffer, sizeof buffer, MSG_DONTWAIT);
  const std::string on_socket = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  close(sockets[0]);
  close(sockets[1]);
  const std::string on_pty = pty.Drain();
  std::ifstream in(log);
  const std::string logged{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string note = "a note for the sysop";
  const bool on_stderr = (err + on_pty + on_socket).find("dankmire: " + note) != std::string::npos;
  const bool in_log = logged == "log: " + note + "\n";
  decided += on_stderr && !in_log ? " stderr" : in_log && !on_stderr ? " log" : " lost";
  return decided;
}

TEST(CallPlacesTest, EachWayOfSettingACallUpHasItsPlaces) {
  const PlaceCase cases[] = {
      // `make play`: the terminal is the console, and stderr with it.
      {"local game on a terminal", Streams::kPty, {}, true, Line::kNotYet, "stdio", false, "log"},
      {"local game, the sysop's shell allowed",
       Streams::kPty,
       {{"DANKMIRE_SYSOP_SHELL", "1"}},
       true,
       Line::kNotYet,
       "stdio",
       true,
       "log"},
      {"local game, stderr elsewhere",
       Streams::kPtyErrPipe,
       {},
       true,
       Line::kNotYet,
       "stdio",
       false,
       "stderr"},
      // A BBS's pty on all three: until the drop file says, it may be the caller's.
      {"node call before the line", Streams::kPty, {}, false, Line::kNotYet, "none", false, "log"},
      {"node call on stdio", Streams::kPty, {}, false, Line::kStdio, "none", false, "log"},
      {"node call, stderr a log pipe",
       Streams::kPtyErrPipe,
       {},
       false,
       Line::kStdio,
       "none",
       false,
       "stderr"},
      // The sysop put the lines elsewhere: stdin and stdout are the sysop's terminal.
      {"lines elsewhere, before the line",
       Streams::kPty,
       {{"DANKMIRE_COM1", "/dev/null"}},
       false,
       Line::kNotYet,
       "stdio",
       false,
       "log"},
      {"lines elsewhere, shell allowed, stderr a pipe",
       Streams::kPtyErrPipe,
       {{"DANKMIRE_COM1", "/dev/null"}, {"DANKMIRE_SYSOP_SHELL", "1"}},
       false,
       Line::kSocket,
       "stdio",
       true,
       "stderr"},
      // A socket door: the stdio terminal becomes the console once the line is known.
      {"socket line, stdio the sysop's",
       Streams::kPtyErrPipe,
       {},
       false,
       Line::kSocket,
       "stdio",
       false,
       "stderr"},
      {"a named console",
       Streams::kPtyErrPipe,
       {{"DANKMIRE_CONSOLE", "pty2"}, {"DANKMIRE_COM1", "/dev/null"}},
       false,
       Line::kSocket,
       "named",
       true,
       "stderr"},
      {"a named console that is the caller's stdio",
       Streams::kPtyErrPipe,
       {{"DANKMIRE_CONSOLE", "/dev/tty"}},
       false,
       Line::kStdio,
       "none",
       false,
       "stderr"},
      // Headless: the notes go wherever stderr is not the caller's.
      {"headless, pipes", Streams::kPipes, {}, false, Line::kSocket, "none", false, "stderr"},
      {"the caller's socket on all three",
       Streams::kSocket,
       {},
       false,
       Line::kStdio,
       "none",
       false,
       "log"},
      {"stderr the line's own socket",
       Streams::kPipesErrLine,
       {},
       false,
       Line::kSocket,
       "none",
       false,
       "log"},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(Decided(c), std::string(c.console) + (c.shell ? " shell " : " no-shell ") + c.note)
        << c.name;
  }
}

// ---- the console's place over a pty of the test's own ----

class PlacesOverPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    name_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  // What the terminal has been sent, once nothing more arrives for a while.
  std::string Drain() {
    std::string out;
    char buffer[4096];
    for (int quiet_ms = 500;; quiet_ms = 100) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) <= 0) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  bool Raw() const { return e2e::IsRaw(slave_); }
  bool Cooked() const { return e2e::IsCooked(slave_); }

  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

TEST_F(PlacesOverPtyTest, PlaceTakesTheNamedTerminalAtOnce) {
  CallPlaces place(PlaceSettings::From({{"DANKMIRE_CONSOLE", name_}}), false, NoLog());
  ASSERT_NE(place.terminal(), nullptr);
  EXPECT_FALSE(place.terminal()->on_stdio());
  EXPECT_TRUE(Raw());
  // Stdin and stdout never stand in for a named console, whatever the line.
  LocalTerminal* named = place.terminal();
  place.LineChosen(false);
  EXPECT_EQ(place.terminal(), named);
  EXPECT_EQ(place.ShellRefusal(), "");
}

// Runs body in a child whose stdin and stdout are the pty, its controlling terminal; its
// stderr is a pipe. body's answer is the exit status (0: every check held), and what the child
// said on stderr is *said.
int InChildOnThePty(int slave, const std::function<int()>& body, std::string* said) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(pipe_fds[1], STDERR_FILENO);
    _exit(body());
  }
  close(pipe_fds[1]);
  char buffer[1024];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    said->append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A BBS has the caller on stdin and stdout: they are given up as the console as soon as the
// line says so, even where the sysop's lines elsewhere made them the console at the start.
TEST_F(PlacesOverPtyTest, PlaceLetsGoOfStdioWhenTheCallerIsOnIt) {
  std::string said;
  const int failed = InChildOnThePty(
      slave_,
      [&] {
        CallPlaces place(PlaceSettings::From({{"DANKMIRE_COM2", "/dev/null"}}), false, NoLog());
        if (place.terminal() == nullptr || !place.terminal()->on_stdio()) return 1;
        if (!Raw()) return 2;
        place.LineChosen(true);
        if (place.terminal() != nullptr) return 3;
        if (!Cooked()) return 4;
        return place.ShellRefusal() == CallPlaces::kShellRefusal ? 0 : 5;
      },
      &said);
  EXPECT_EQ(failed, 0) << said;
}

// A console that is the caller's line would show the caller the sysop's view, take the
// caller's keys for sysop keys and give F5's shell to the caller.
TEST_F(PlacesOverPtyTest, PlaceRefusesTheCallersTerminalAsTheConsole) {
  const std::string refused = "is the caller's line; going on without the local view";
  const std::string pty_fd = "fd:" + std::to_string(slave_);
  struct Case {
    const char* name;
    std::string console;
    std::map<std::string, std::string> lines;  // DANKMIRE_COM<n>
    bool local;
    bool after_start;  // taken at the start, given up once the line is found on stdio
    bool taken;
  } cases[] = {
      {"/dev/tty of a caller on stdio", "/dev/tty", {}, false, false, false},
      {"the pty of a caller on stdio", name_, {}, false, false, false},
      {"the pty, lines elsewhere but the call's on stdio",
       name_,
       {{"DANKMIRE_COM2", "/dev/null"}},
       false,
       true,
       false},
      {"the pty COM1 names", name_, {{"DANKMIRE_COM1", name_}}, false, false, false},
      {"/dev/tty, COM3 the pty", "/dev/tty", {{"DANKMIRE_COM3", name_}}, false, false, false},
      {"the pty, COM1 the controlling terminal",
       name_,
       {{"DANKMIRE_COM1", "/dev/tty"}},
       false,
       false,
       false},
      {"the pty, COM1 a descriptor on it", name_, {{"DANKMIRE_COM1", pty_fd}}, false, false, false},
      {"/dev/tty in a local game", "/dev/tty", {}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string said;
    const int failed = InChildOnThePty(
        slave_,
        [&] {
          std::map<std::string, std::string> env = c.lines;
          env["DANKMIRE_CONSOLE"] = c.console;
          CallPlaces place(PlaceSettings::From(env), c.local, NoLog());
          if ((place.terminal() != nullptr) != (c.taken || c.after_start)) return 1;
          if (c.after_start) place.LineChosen(true);
          if ((place.terminal() != nullptr) != c.taken) return 2;
          return place.ShellRefusal().empty() == c.taken ? 0 : 3;
        },
        &said);
    EXPECT_EQ(failed, 0) << said;
    EXPECT_EQ(said.find("dankmire: the console " + c.console + " " + refused) != std::string::npos,
              !c.taken)
        << said;
  }
  EXPECT_EQ(Drain(), "");  // nothing of a local view reached the caller
}

// A door running as root takes no other user's terminal: F5 there would be root's shell for
// them. /dev/tty belongs to root, but the terminal it stands for is what counts.
TEST_F(PlacesOverPtyTest, NamedTerminalMustBeTheDoorUsers) {
  if (getuid() != 0) GTEST_SKIP() << "only root can give the pty to another user";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chown(name_.c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  std::string why;
  EXPECT_EQ(LocalTerminal::OpenDevice(name_, &why), nullptr);
  EXPECT_EQ(why, "the console " + name_ +
                     " belongs to uid 65534, not to the door's user (uid 0); going on without "
                     "the local view");
  std::string said;
  const int failed = InChildOnThePty(
      slave_,
      [] {
        CallPlaces place(PlaceSettings::From({{"DANKMIRE_CONSOLE", "/dev/tty"}}), true, NoLog());
        return place.terminal() == nullptr ? 0 : 1;
      },
      &said);
  EXPECT_EQ(failed, 0);
  EXPECT_NE(said.find("the console /dev/tty belongs to uid 65534"), std::string::npos) << said;
  ASSERT_EQ(chown(name_.c_str(), 0, static_cast<gid_t>(-1)), 0);
  EXPECT_NE(LocalTerminal::OpenDevice(name_), nullptr);
}

TEST(CallPlacesTest, RefusesWhatIsNoTerminal) {
  char dir_template[] = "/tmp/dankmire-place-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string file = dir + "/console.txt";
  const std::string fifo = dir + "/console.fifo";
  { std::ofstream(file) << "keys"; }
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* said;
  } cases[] = {
      {file, "is not a terminal"},
      {fifo, "is not a terminal"},
      {"/dev/null", "is not a terminal"},
      {dir + "/missing", "cannot open the console"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    CallPlaces place(PlaceSettings::From({{"DANKMIRE_CONSOLE", c.path}}), true, NoLog());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(place.terminal(), nullptr);
    EXPECT_NE(said.find("dankmire: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find(c.path), std::string::npos) << said;
    EXPECT_EQ(place.ShellRefusal(), CallPlaces::kShellRefusal);
  }
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keys");
  std::filesystem::remove_all(dir);
}

TEST(CallPlacesTest, StdinAndStdoutWaitForTheLine) {
  // The test's stdin and stdout are no terminal, so the place stays headless either way; what
  // counts is that it opens nothing before the line is known.
  CallPlaces place(PlaceSettings::From({}), false, NoLog());
  EXPECT_EQ(place.terminal(), nullptr);
  EXPECT_EQ(place.ShellRefusal(), CallPlaces::kShellRefusal);
}

}  // namespace
}  // namespace dankmire
