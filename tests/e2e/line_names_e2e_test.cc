// The caller's line as the BBS names it beyond a plain port: DOOR.SYS line names (COM0:STDIO,
// COM0:SOCKETn), a relay the door connects to (DANKMIRE_COM1=tcp:HOST:PORT), drop-file handles
// that name no caller of the BBS's, and a handed-over socket the door does not use, which no
// child may get.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "tests/e2e/call_driver.h"
#include "vt_model.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Steady = std::chrono::steady_clock;

const std::string kF5 = "\x1b[15~";
// Where the test leaves the BBS's descriptors for the door: far from the ones a process starts
// with, as a BBS's socket is.
constexpr int kBbsFloor = 40;

// `fd` moved to kBbsFloor or above, without close-on-exec, so the door inherits it.
int ForTheDoor(int fd) {
  const int moved = fcntl(fd, F_DUPFD, kBbsFloor);
  close(fd);
  return moved;
}

// A number no descriptor of the test's reaches, however many doors it runs at once.
constexpr int kHandedOverFd = 700;

// `fd` moved to kHandedOverFd, without close-on-exec.
int AtHandedOverFd(int fd) {
  const int moved = dup2(fd, kHandedOverFd);
  close(fd);
  return moved;
}

// A connected stream socket pair: the caller's end for the test, the other for the door.
struct CallerSocket {
  CallerSocket() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    caller = fds[0];
    door = ForTheDoor(fds[1]);
    fcntl(caller, F_SETFL, O_NONBLOCK);
  }
  ~CallerSocket() {
    if (caller >= 0) close(caller);
    CloseDoorsCopy();
  }
  void CloseDoorsCopy() {
    if (door >= 0) close(door);
    door = -1;
  }
  // What /proc shows for the door's end in a process that holds it.
  std::string Link() const {
    struct stat st {};
    fstat(door, &st);
    return "socket:[" + std::to_string(st.st_ino) + "]";
  }
  int caller = -1;
  int door = -1;
};

// The caller's side of a socket line: every byte read is kept as it came.
class SocketPeer {
 public:
  explicit SocketPeer(int fd) : fd_(fd) {}
  const std::string& raw() const { return raw_; }
  bool ended() const { return ended_; }
  void Pump() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n == 0) ended_ = true;
      if (n <= 0) return;
      raw_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads this side and the sysop's until the bytes after `from` hold text.
  bool WaitFor(const std::string& text, std::size_t from, Pty& console,
               std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Steady::now() + timeout;
    for (;;) {
      Pump();
      console.Drain();
      if (raw_.find(text, std::min(from, raw_.size())) != std::string::npos) return true;
      if (ended_ || Steady::now() >= deadline) return false;
      pollfd p[2] = {{fd_, POLLIN, 0}, {console.master(), POLLIN, 0}};
      poll(p, 2, 50);
    }
  }
  // Reads both sides until this one has been sent nothing for a while.
  void Settle(Pty& console) {
    const auto deadline = Steady::now() + 5s;
    std::size_t size = raw_.size();
    auto last = Steady::now();
    while (Steady::now() < deadline && Steady::now() - last < 250ms) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {console.master(), POLLIN, 0}};
      poll(p, 2, 20);
      Pump();
      console.Drain();
      if (raw_.size() != size) {
        size = raw_.size();
        last = Steady::now();
      }
    }
  }
  // A key for a prompt or a pause, once the door has gone quiet; true when `next` follows.
  bool Answer(const std::string& key, const std::string& next, Pty& console) {
    Settle(console);
    const std::size_t from = raw_.size();
    Send(key);
    return WaitFor(next, from, console);
  }
  // Answers the pauses after `from` until the main menu asks again.
  bool ToMainMenu(Pty& console, std::size_t from) {
    for (int step = 0; step < 8; ++step) {
      Settle(console);
      const std::string_view after = std::string_view(raw_).substr(std::min(from, raw_.size()));
      if (after.find("Choose A Option:") != std::string_view::npos) return true;
      if (after.find("Continue") == std::string_view::npos) return false;
      from = raw_.size();
      Send(" ");
    }
    return false;
  }
  // The three opening pauses, the name and Enter: true at the main menu.
  bool PlayIntro(Pty& console, const std::string& enter = "\r") {
    for (int pause = 0; pause < 3; ++pause) {
      if (!WaitFor("Continue", pause_from_, console)) return false;
      pause_from_ = raw_.find("Continue", pause_from_) + 1;
      Settle(console);
      Send(" ");
    }
    if (!WaitFor("What is your name?:", 0, console)) return false;
    return Answer("Bud" + enter, "Choose A Option:", console);
  }

 private:
  int fd_;
  std::string raw_;
  bool ended_ = false;
  std::size_t pause_from_ = 0;
};

// Runs dankmire-nodes in the game directory, as the sysop sets the door up.
void SetNode(const GameDir& dir, const std::string& drop_name) {
  StartOptions tool;
  tool.binary = DANKMIRE_NODES_BINARY;
  tool.args = {"set",    "DANKMIRE.INF", "1", "--path", (dir.path() / "bbs/node1").string(),
               "--drop", drop_name};
  tool.cwd = dir.path();
  DoorProcess nodes(tool);
  ASSERT_EQ(nodes.Wait(10s), 0) << nodes.stderr_text();
}

// A DOOR32.SYS for a telnet caller whose socket is `handle`.
std::string Door32Sys(const std::string& handle) {
  return "2\n" + handle + "\n38400\nExample BBS\n1\nTest Caller\nTest Caller\n90\n60\n1\n1\n";
}

// A program that writes where each of its open descriptors leads, then "end".
std::string FdRecorder(const std::string& out) {
  return "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > " + out +
         ".tmp\necho end >> " + out + ".tmp\nmv " + out + ".tmp " + out + "\n";
}

void WriteScript(const GameDir& dir, const std::string& name, const std::string& text) {
  dir.Write(name, text);
  fs::permissions(dir.path() / name, fs::perms::owner_all);
}

// Waits for a file the add-on or the shell writes, reading the door's terminals meanwhile.
std::optional<std::string> WaitForFile(Call& call, const std::string& name) {
  const auto deadline = Steady::now() + 10s;
  while (Steady::now() < deadline) {
    call.Settle(50ms, 200ms);
    if (auto text = call.dir().Read(name); text && text->find("end\n") != std::string::npos) {
      return text;
    }
  }
  return std::nullopt;
}

// The first screen, with byte 255 (a blank in CP437) in it: a telnet line doubles it.
const std::string kIntro = "Smoke\xffthis\xff\xffnow\r\n";
const std::string kIntroAsTelnet = "Smoke\xff\xffthis\xff\xff\xff\xffnow";

bool Shows(const Pty& pty, int row, std::string_view text) {
  testing::VtModel view;
  view.Feed(pty.output());
  return view.screen().RowText(row).find(text) != std::string::npos;
}

// ---- DOOR.SYS line 1 naming the line ----

// COM0: alone is a local logon, the sysop's terminal on standard I/O; COM0:STDIO is a remote
// caller there, who sees the game without the sysop's status bar.
TEST(DoorSysLineNamesE2E, StdioNamedInDoorSysIsARemoteCaller) {
  const struct {
    const char* line_one;
    bool remote;
  } cases[] = {{"COM0:STDIO", true}, {"com0:Stdio", true}, {"COM0:", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line_one);
    Call call(Line::kStdio);
    call.dir().Write("node1/DOOR.SYS", DoorSys(c.line_one, "Remote Caller", 999));
    Launch headless;
    headless.console = false;
    call.Start(headless);
    Pty& stdio = call.line();
    if (c.remote) {
      ASSERT_TRUE(call.PlayIntro());
      EXPECT_EQ(StripAnsi(stdio.output()).find("Time Left:"), std::string::npos);
      EXPECT_TRUE(call.Quit());
    } else {
      ASSERT_TRUE(stdio.WaitFor("Continue", 10s));
      stdio.WaitQuiet(300ms, 3s);
      EXPECT_TRUE(Shows(stdio, 24, "User: Remote Caller"));
      EXPECT_TRUE(Shows(stdio, 25, "Time Left:"));
      stdio.Send(std::string(kF8));
      EXPECT_EQ(WaitReading(call.door(), 15s, {&stdio}), 0);
    }
    call.ExpectLeftNothingBehind();
  }
}

// COM0:SOCKETn and COM0:HANDLEn: the caller's socket as descriptor n, a telnet connection as a
// DOOR32.SYS socket is.
TEST(DoorSysLineNamesE2E, ASocketNamedInDoorSysSpeaksTelnet) {
  for (const std::string name : {"COM0:SOCKET", "COM0:HANDLE", "com0:socket"}) {
    SCOPED_TRACE(name);
    CallerSocket socket;
    Call call(Line::kHandedOver, GameFiles::kAsShipped);
    call.dir().Write("intro.ans", kIntro);
    call.dir().Write("bbs/node1/DOOR.SYS",
                     DoorSys(name + std::to_string(socket.door), "Test Caller", 60));
    SetNode(call.dir(), "DOOR.SYS");
    call.Start();
    socket.CloseDoorsCopy();
    SocketPeer caller(socket.caller);
    Pty& console = call.console();

    ASSERT_TRUE(caller.WaitFor(kIntroAsTelnet, 0, console)) << caller.raw();
    ASSERT_TRUE(caller.PlayIntro(console, "\r\0"s)) << StripAnsi(caller.raw());
    EXPECT_EQ(caller.raw().find("Time Left:"), std::string::npos) << "the sysop's bar";
    console.WaitQuiet(300ms, 3s);
    EXPECT_TRUE(Shows(console, 25, "Time Left:"));
    // An option nobody agreed is refused, as a telnet server does.
    const std::size_t from = caller.raw().size();
    caller.Send("\xff\xfd\x05"s);
    EXPECT_TRUE(caller.WaitFor("\xff\xfc\x05", from, console));

    close(socket.caller);
    socket.caller = -1;
    EXPECT_EQ(WaitReading(call.door(), 10s, {&console}), 0);
  }
}

// ---- a relay the door connects to ----

// A BBS that relays the caller through a port of its own: DANKMIRE_COM1=tcp:127.0.0.1:PORT
// connects there, carries plain bytes, and the relay's close ends the call.
TEST(RelayLineE2E, ATcpLineToALoopbackRelayPlaysAndEndsAtItsClose) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  Call call(Line::kHandedOver);
  call.dir().Write("intro.ans", kIntro);
  Launch launch;
  launch.env["DANKMIRE_COM1"] = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  call.Start(launch);
  Pty& console = call.console();
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1) << call.door().stderr_text();
  const int relay = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  close(listener);
  ASSERT_GE(relay, 0);
  SocketPeer caller(relay);

  ASSERT_TRUE(caller.WaitFor(kIntro.substr(0, kIntro.size() - 2), 0, console)) << caller.raw();
  EXPECT_EQ(caller.raw().find(kIntroAsTelnet), std::string::npos) << "no telnet layer";
  ASSERT_TRUE(caller.PlayIntro(console)) << StripAnsi(caller.raw());
  for (const std::string key : {"Y", "W", "W", "Y"}) {
    SCOPED_TRACE(key);
    const std::size_t from = caller.raw().size();
    caller.Send(key);
    ASSERT_TRUE(caller.ToMainMenu(console, from)) << StripAnsi(caller.raw().substr(from));
  }
  EXPECT_EQ(caller.raw().find("Time Left:"), std::string::npos) << "the sysop's bar";

  const auto closed = Steady::now();
  close(relay);
  EXPECT_EQ(WaitReading(call.door(), 10s, {&console}), 0);
  EXPECT_LT(Steady::now() - closed, 3s);
  EXPECT_NE(call.dir().Read("DANKMIRE.LOG").value_or("").find("carrier lost"), std::string::npos)
      << call.dir().Read("DANKMIRE.LOG").value_or("");
  EXPECT_EQ(call.door().stderr_text(), "");
}

// ---- drop-file handles that name no caller ----

// What the test leaves at kHandedOverFd for the door, under the handle the drop file names.
enum class AtHandle { kNothing, kListeningTcp, kUnconnectedTcp, kUdp, kDatagramPair };
constexpr const char* kAtHandleNames[] = {"nothing", "a listening TCP socket",
                                          "an unconnected TCP socket", "a UDP socket",
                                          "a datagram pair"};

int OpenAtHandle(AtHandle what, int& partner) {
  partner = -1;
  switch (what) {
    case AtHandle::kNothing:
      return -1;
    case AtHandle::kListeningTcp: {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      EXPECT_EQ(listen(fd, 1), 0);
      return AtHandedOverFd(fd);
    }
    case AtHandle::kUnconnectedTcp:
      return AtHandedOverFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    case AtHandle::kUdp:
      return AtHandedOverFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    case AtHandle::kDatagramPair: {
      int fds[2] = {-1, -1};
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0);
      partner = fds[0];
      return AtHandedOverFd(fds[1]);
    }
  }
  return -1;
}

TEST(HandedOverLineE2E, AHandleThatNamesNoCallerEndsTheCallWithAReason) {
  const struct Case {
    std::string handle;
    AtHandle at_handle;
  } cases[] = {
      // Nothing open there when the door starts: the door's own console, signal pipe, timer
      // and watch socket take these numbers.
      {"3", AtHandle::kNothing},
      {"4", AtHandle::kNothing},
      {"5", AtHandle::kNothing},
      {"6", AtHandle::kNothing},
      {"7", AtHandle::kNothing},
      {"8", AtHandle::kNothing},
      {"9", AtHandle::kNothing},
      {"5abc", AtHandle::kNothing},
      {"+5", AtHandle::kNothing},
      {"-2", AtHandle::kNothing},
      {"-100", AtHandle::kNothing},
      // Open, but no caller's connection.
      {std::to_string(kHandedOverFd), AtHandle::kListeningTcp},
      {std::to_string(kHandedOverFd), AtHandle::kUnconnectedTcp},
      {std::to_string(kHandedOverFd), AtHandle::kUdp},
      {std::to_string(kHandedOverFd), AtHandle::kDatagramPair},
  };
  // All at once, each in its own game directory: every one ends at once or not at all.
  struct Running {
    const Case* c;
    std::unique_ptr<Call> call;
  };
  std::vector<Running> running;
  for (const Case& c : cases) {
    auto call = std::make_unique<Call>(Line::kHandedOver, GameFiles::kAsShipped);
    call->dir().Write("bbs/node1/door32.sys", Door32Sys(c.handle));
    SetNode(call->dir(), "door32.sys");
    int partner = -1;
    const int at_handle = OpenAtHandle(c.at_handle, partner);
    ASSERT_TRUE(c.at_handle == AtHandle::kNothing || at_handle == kHandedOverFd);
    call->Start();
    if (at_handle >= 0) close(at_handle);
    if (partner >= 0) close(partner);
    running.push_back({&c, std::move(call)});
  }
  const auto deadline = Steady::now() + 20s;
  for (Running& r : running) {
    SCOPED_TRACE("handle " + r.c->handle + " with " +
                 kAtHandleNames[static_cast<int>(r.c->at_handle)] + " there");
    std::optional<int> status;
    while (!(status = r.call->Wait(100ms)) && Steady::now() < deadline) {
      for (Running& other : running) other.call->Pump();
    }
    EXPECT_EQ(status, 0);
    EXPECT_NE(r.call->door().stderr_text().find("dankmire: COM1 line fd:" + r.c->handle +
                                                " from the drop file is not an open socket or "
                                                "terminal\n"),
              std::string::npos)
        << r.call->door().stderr_text();
  }
}

// ---- a handed-over socket the door does not use ----

TEST(HandedOverLineE2E, ASocketTheSysopReplacedReachesNoChild) {
  CallerSocket socket;
  Call call(Line::kStdio, GameFiles::kAsShipped);
  call.dir().Write("bbs/node1/DOOR32.SYS", Door32Sys(std::to_string(socket.door)));
  SetNode(call.dir(), "DOOR32.SYS");
  WriteScript(call.dir(), "doctor.exe", FdRecorder("doctor.fds"));
  WriteScript(call.dir(), "shell.sh", FdRecorder("shell.fds"));
  const std::string link = socket.Link();
  Launch launch;
  launch.env["DANKMIRE_COM1"] = "stdio";
  launch.env["SHELL"] = (call.dir().path() / "shell.sh").string();
  call.Start(launch);
  socket.CloseDoorsCopy();

  ASSERT_TRUE(call.PlayIntro());
  call.line().Send("D");
  const std::optional<std::string> doctor_fds = WaitForFile(call, "doctor.fds");
  ASSERT_TRUE(doctor_fds.has_value());
  EXPECT_EQ(doctor_fds->find(link), std::string::npos) << *doctor_fds;
  ASSERT_TRUE(call.ToMainMenu());

  call.console().Send(kF5);
  const std::optional<std::string> shell_fds = WaitForFile(call, "shell.fds");
  ASSERT_TRUE(shell_fds.has_value());
  EXPECT_EQ(shell_fds->find(link), std::string::npos) << *shell_fds;
  EXPECT_TRUE(call.Quit());
  call.ExpectLeftNothingBehind();
}

}  // namespace
}  // namespace dankmire::e2e
