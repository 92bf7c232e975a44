// The door started as a socket door: the BBS writes DOOR32.SYS naming the caller's socket,
// which the door inherits with no pty in between, over a socket pair and over a loopback TCP
// connection. The caller's side is a telnet client; the sysop watches through
// DANKMIRE_CONSOLE.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Steady = std::chrono::steady_clock;

const std::string kF5 = "\x1b[15~";
const std::string kF8 = "\x1b[19~";
// A descriptor number far from the ones a process starts with, as a BBS's socket is.
constexpr int kDoorSocketFloor = 40;

enum class Transport { kSocketPair, kLoopbackTcp };

struct Connection {
  int client = -1;  // the caller's end, kept by the test
  int door = -1;    // inherited by the door, not close-on-exec
};

Connection Connect(Transport transport) {
  int client = -1;
  int server = -1;
  if (transport == Transport::kSocketPair) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client = fds[0];
    server = fds[1];
  } else {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
  }
  EXPECT_GE(server, 0);
  Connection c;
  c.client = client;
  c.door = fcntl(server, F_DUPFD, kDoorSocketFloor);  // without close-on-exec: inherited
  close(server);
  fcntl(c.client, F_SETFL, O_NONBLOCK);
  return c;
}

// The caller's telnet client: keeps the data bytes, and the commands the door sends apart.
class TelnetClient {
 public:
  explicit TelnetClient(int fd) : fd_(fd) {}
  ~TelnetClient() { Close(); }

  void Pump() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        if (n == 0) ended_ = true;
        return;
      }
      raw_.append(buffer, static_cast<std::size_t>(n));
      for (ssize_t i = 0; i < n; ++i) Decode(static_cast<unsigned char>(buffer[i]));
    }
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  const std::string& data() const { return data_; }
  const std::string& raw() const { return raw_; }
  const std::vector<std::string>& commands() const { return commands_; }

 private:
  void Decode(unsigned char c) {
    if (command_.empty()) {
      if (c == 255) {
        command_ = "\xff";
      } else {
        data_ += static_cast<char>(c);
      }
      return;
    }
    command_ += static_cast<char>(c);
    const auto verb = static_cast<unsigned char>(command_[1]);
    if (command_.size() == 2 && c == 255) {
      data_ += '\xff';
      command_.clear();
    } else if (command_.size() == 2 && verb >= 251) {
      // wait for the option
    } else {
      commands_.push_back(command_);
      command_.clear();
    }
  }

  int fd_;
  std::string raw_;
  std::string data_;
  std::string command_;
  std::vector<std::string> commands_;
  bool ended_ = false;
};

// One call of a socket door from start to end.
class SocketCall {
 public:
  explicit SocketCall(Transport transport) : connection_(Connect(transport)) {
    struct stat st {};
    fstat(connection_.door, &st);
    socket_link_ = "socket:[" + std::to_string(st.st_ino) + "]";
    client_ = std::make_unique<TelnetClient>(connection_.client);
  }

  const GameDir& dir() const { return dir_; }
  TelnetClient& client() { return *client_; }
  Pty& console() { return console_; }
  DoorProcess& door() { return call_.door(); }
  // What /proc shows for the door's socket in a process that holds it.
  const std::string& socket_link() const { return socket_link_; }

  void Start(const std::string& drop_name, const std::string& drop) {
    dir_.Write("bbs/node1/" + drop_name, drop);
    StartOptions tool;
    tool.binary = DANKMIRE_NODES_BINARY;
    tool.args = {"set",    "DANKMIRE.INF", "1", "--path", (dir_.path() / "bbs/node1").string(),
                 "--drop", drop_name};
    tool.cwd = dir_.path();
    DoorProcess nodes(tool);
    ASSERT_EQ(nodes.Wait(10s), 0) << nodes.stderr_text();

    Launch launch;
    launch.env["SHELL"] = (dir_.path() / "shell.sh").string();
    call_.Start(launch);
    close(connection_.door);  // the door has its own now, as a BBS's child would
  }

  // Reads the caller's and the sysop's sides until the caller's data after `from` holds text.
  bool WaitFor(const std::string& text, std::size_t from, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Steady::now() + timeout;
    for (;;) {
      client_->Pump();
      console_.Drain();
      if (client_->data().find(text, std::min(from, client_->data().size())) != std::string::npos) {
        return true;
      }
      if (Steady::now() >= deadline) return false;
      pollfd p[2] = {{client_->fd(), POLLIN, 0}, {console_.master(), POLLIN, 0}};
      poll(p, 2, 50);
    }
  }
  // Reads both sides until the caller has been sent nothing for `quiet`.
  void Settle(std::chrono::milliseconds quiet = 300ms) {
    const auto deadline = Steady::now() + 5s;
    std::size_t size = client_->raw().size();
    auto last = Steady::now();
    while (Steady::now() < deadline && Steady::now() - last < quiet) {
      pollfd p[2] = {{client_->fd(), POLLIN, 0}, {console_.master(), POLLIN, 0}};
      poll(p, 2, 20);
      client_->Pump();
      console_.Drain();
      if (client_->raw().size() != size) {
        size = client_->raw().size();
        last = Steady::now();
      }
    }
  }
  // Answers the three opening pauses; true once the name prompt asks and the door is quiet.
  bool ToNamePrompt() {
    std::size_t pause_from = 0;
    for (int screen = 0; screen < 3; ++screen) {
      if (!WaitFor("Continue", pause_from)) return false;
      pause_from = client_->data().find("Continue", pause_from) + 1;
      Settle();
      client_->Send(" ");
    }
    if (!WaitFor("What is your name?:", 0)) return false;
    Settle();
    return true;
  }
  // Waits for a file the add-on or the shell writes in the game directory.
  std::optional<std::string> WaitForFile(const std::string& name) {
    const auto deadline = Steady::now() + 10s;
    while (Steady::now() < deadline) {
      Settle(50ms);
      if (auto text = dir_.Read(name); text && text->find("end\n") != std::string::npos) {
        return text;
      }
    }
    return std::nullopt;
  }

 private:
  Call call_{Line::kHandedOver, GameFiles::kAsShipped};
  const GameDir& dir_ = call_.dir();
  Pty& console_ = call_.console();
  Connection connection_;
  std::unique_ptr<TelnetClient> client_;
  std::string socket_link_;
};

// A program that writes where each of its open descriptors leads, then "end".
std::string FdRecorder(const std::string& out) {
  return "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > " + out +
         ".tmp\necho end >> " + out + ".tmp\nmv " + out + ".tmp " + out + "\n";
}

void WriteScript(const GameDir& dir, const std::string& name, const std::string& text) {
  dir.Write(name, text);
  fs::permissions(dir.path() / name, fs::perms::owner_all);
}

struct SocketStart {
  const char* name;
  Transport transport;
  std::string enter;  // how this client sends Enter
};

void PrintTo(const SocketStart& s, std::ostream* out) { *out << s.name; }

const SocketStart kStarts[] = {
    {"SocketPair", Transport::kSocketPair, "\r\0"s},
    {"LoopbackTcp", Transport::kLoopbackTcp, "\r\n"},
};

class SocketLineE2E : public ::testing::TestWithParam<SocketStart> {};

TEST_P(SocketLineE2E, ACallerOnTheInheritedSocketPlaysThroughTelnet) {
  const SocketStart& start = GetParam();
  SocketCall call(start.transport);
  // The first screen holds byte 255 (a blank in CP437), alone and twice in a row.
  call.dir().Write("intro.ans",
                   "Smoke\xff"
                   "this\xff\xffnow\r\n");
  WriteScript(call.dir(), "doctor.exe", FdRecorder("doctor.fds"));
  WriteScript(call.dir(), "shell.sh", FdRecorder("shell.fds"));
  // Synchronet's file, with the socket's number where it writes its own.
  const std::string drop = "2\n" + std::to_string(kDoorSocketFloor) +
                           "\n38400\nSynchronet BBS for Linux  Version 3.22a\n2\nTest Caller\n"
                           "Test Caller\n90\n60\n1\n1\n";
  call.Start("DOOR32.SYS", drop);
  TelnetClient& client = call.client();

  ASSERT_TRUE(
      call.WaitFor("Smoke\xff"
                   "this\xff\xffnow",
                   0))
      << client.data();
  EXPECT_NE(client.raw().find("Smoke\xff\xff"
                              "this\xff\xff\xff\xffnow"),
            std::string::npos);
  ASSERT_TRUE(call.ToNamePrompt()) << client.data();

  // What a client sends on its own: NOP, requests for options the BBS may or may not have
  // agreed (echo, its window size, 8-bit data twice), its window size, and an option nobody
  // agreed; the name cut anywhere, and Enter as this client sends it.
  const std::string kRequests = "\xff\xfd\x01\xff\xfb\x1f\xff\xfd\x00"s;
  std::size_t from = client.data().size();
  client.Send("\xff\xf1" + kRequests + "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0\xff\xfd\x00"s);
  client.Send(
      "\xff\xfd\x05"
      "Bu\xff");
  client.Send(
      "\xf1"
      "d" +
      start.enter);
  ASSERT_TRUE(call.WaitFor("Choose A Option:", from)) << client.data().substr(from);
  const std::string after = client.data().substr(from);
  EXPECT_EQ(after.substr(0, after.find('\x1b')), "Bud") << "the echo, and nothing stray";
  // Each request is answered once: the options the door supports agreed, the other refused.
  const std::vector<std::string> answers = {"\xff\xfb\x01", "\xff\xfd\x1f", "\xff\xfb\x00"s,
                                            "\xff\xfc\x05"};
  EXPECT_EQ(client.commands(), answers);

  // The door holds the socket, as the add-on must not.
  std::string door_fds;
  for (const auto& fd :
       fs::directory_iterator("/proc/" + std::to_string(call.door().pid()) + "/fd")) {
    std::error_code ec;
    door_fds += fs::read_symlink(fd.path(), ec).string() + "\n";
  }
  EXPECT_NE(door_fds.find(call.socket_link()), std::string::npos) << door_fds;
  call.Settle();
  // The same requests again, with the key: on already, so nothing more is answered.
  client.Send(kRequests + "\xff\xfd\x05" + "D");
  const std::optional<std::string> doctor_fds = call.WaitForFile("doctor.fds");
  ASSERT_TRUE(doctor_fds.has_value());
  EXPECT_EQ(doctor_fds->find(call.socket_link()), std::string::npos) << *doctor_fds;
  EXPECT_EQ(call.dir().Read("Bud").value_or("").substr(0, 6), "\"Bud\",");
  ASSERT_TRUE(call.WaitFor("Choose A Option:", from + after.size()));
  EXPECT_EQ(client.commands(), answers);

  // Nor does the sysop's shell.
  call.Settle();
  call.console().Send(kF5);
  const std::optional<std::string> shell_fds = call.WaitForFile("shell.fds");
  ASSERT_TRUE(shell_fds.has_value());
  EXPECT_EQ(shell_fds->find(call.socket_link()), std::string::npos) << *shell_fds;

  // The caller hangs up: the node is free within a second.
  call.Settle();
  const auto hung_up = Steady::now();
  client.Close();
  EXPECT_EQ(WaitReading(call.door(), 10s, {&call.console()}), 0);
  EXPECT_LT(Steady::now() - hung_up, 1500ms);  // a second, with room for a loaded machine
  EXPECT_EQ(call.door().stderr_text().find("AddressSanitizer"), std::string::npos);
}

// Fills a terminal's output until it takes no more, as a sysop's terminal that has stopped
// reading (a stalled connection, a paused screen) does; false when it never filled. The kernel
// moves what was written on into a buffer of the reading side a moment later, so it is full
// only once a round some time after the last one takes nothing.
bool StopReading(Pty& terminal) {
  const int flags = fcntl(terminal.slave(), F_GETFL);
  fcntl(terminal.slave(), F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'x');
  bool full = false;
  for (int round = 0; round < 100 && !full; ++round) {
    std::size_t taken = 0;
    for (int i = 0; i < 1024; ++i) {
      const ssize_t n = write(terminal.slave(), block.data(), block.size());
      if (n <= 0) break;
      taken += static_cast<std::size_t>(n);
    }
    full = taken == 0;
    usleep(20 * 1000);
  }
  fcntl(terminal.slave(), F_SETFL, flags);
  return full;
}

// The caller hangs up at the name prompt while the sysop's terminal takes nothing: the node is
// free at once, as at every other prompt, whatever the door still had for that terminal (a
// console write that waited for its terminal once held the call's end for two seconds).
TEST(SocketDoorE2E, AHangUpWhileTheSysopsTerminalTakesNothingEndsTheCallAtOnce) {
  SocketCall call(Transport::kSocketPair);
  call.Start("DOOR32.SYS", "2\n" + std::to_string(kDoorSocketFloor) +
                               "\n38400\nBBS\n2\nTest Caller\nTest Caller\n90\n60\n1\n1\n");
  TelnetClient& client = call.client();
  ASSERT_TRUE(call.ToNamePrompt()) << client.data();
  ASSERT_TRUE(StopReading(call.console()));

  const auto hung_up = Steady::now();
  client.Close();
  EXPECT_EQ(call.door().Wait(10s), 0);
  EXPECT_LT(Steady::now() - hung_up, 1s);  // a few milliseconds, with room for a loaded machine
}

TEST(SocketDoorE2E, AHandleThatIsNoSocketEndsTheCallWithAReason) {
  SocketCall call(Transport::kSocketPair);
  call.Start("door32.sys", "2\n99\n38400\nBBS\n1\nTest Caller\nTest Caller\n90\n60\n1\n1\n");
  const auto started = Steady::now();
  EXPECT_EQ(WaitReading(call.door(), 15s, {&call.console()}), 0);
  EXPECT_LT(Steady::now() - started, 10s);
  EXPECT_NE(call.door().stderr_text().find(
                "dankmire: COM1 line fd:99 from the drop file is not an open socket or terminal"),
            std::string::npos)
      << call.door().stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Transports, SocketLineE2E, ::testing::ValuesIn(kStarts),
                         [](const ::testing::TestParamInfo<SocketStart>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dankmire::e2e
