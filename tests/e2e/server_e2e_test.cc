// dankmire-server over loopback: telnet and rlogin callers each get a real door on a node of
// their own, the limits turn callers away with a message, the server stops cleanly, and a
// balancer's PROXY header is taken from the balancer only. Each test starts its own server on
// ports it picks itself; run as root, the server becomes nobody.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_harness.h"
#include "server_harness.h"
#include "socket_caller.h"
#include "vt_model.h"

namespace dankmire::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Kind = SocketCaller::Kind;
using Steady = std::chrono::steady_clock;

// A file that cannot be opened gives an empty string, so callers see no error, only missing text.
// Streaming to the end of file also suits /proc, whose files report a size of zero.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Empty when the link cannot be read, for instance when the descriptor was closed after the
// directory was listed.
std::string Link(const std::string& path) {
  std::error_code ec;
  return fs::read_symlink(path, ec).string();
}

// Where each open descriptor of a process leads.
std::map<int, std::string> OpenFiles(pid_t pid) {
  std::map<int, std::string> open;
  std::error_code ec;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  // With `ec` given, a process that is already gone yields no entries instead of an exception, so
  // the map comes back empty.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    open[std::stoi(entry.path().filename().string())] = Link(entry.path().string());
  }
  return open;
}

// The kernel names a socket as "socket:[inode]", and the text is the same in every process that
// holds it. That lets a test intersect the sets of two processes to find what they share. Several
// descriptors for one socket count once.
std::set<std::string> Sockets(pid_t pid) {
  std::set<std::string> sockets;
  for (const auto& [fd, target] : OpenFiles(pid)) {
    if (target.rfind("socket:", 0) == 0) sockets.insert(target);
  }
  return sockets;
}

// The variables of a process's environment.
std::map<std::string, std::string> Environment(pid_t pid) {
  const std::string text = ReadAll("/proc/" + std::to_string(pid) + "/environ");
  std::map<std::string, std::string> variables;
  // Entries end in a NUL byte. For "A=1\0B=2\0" the first pass cuts 0 to 3 and moves to 4, the
  // second cuts 4 to 7 and moves to 8, the size, which ends the loop. The min() covers a last
  // entry without its NUL, where find() returns npos.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    const std::string entry = text.substr(at, end - at);
    variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    at = end + 1;
  }
  return variables;
}

// The real user id a process runs as.
long UidOf(pid_t pid) {
  std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    // The line lists the real, effective, saved and filesystem ids in that order. stol skips the
    // tab and stops after the first number, which is the real one. A process that is gone has no
    // such line and gives -1.
    if (line.rfind("Uid:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

// A process that has exited but was not yet reaped keeps its /proc entry, so this turns true only
// once its parent has collected it.
bool Gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// Waits for each caller's check in a thread of its own, reading the server's log meanwhile so
// its pipe never fills and holds the server up.
void RunTogether(ServerRun& server, const std::vector<std::function<void()>>& callers) {
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (const auto& caller : callers) {
    // The reference to `caller` stays good because the vector belongs to the function's caller and
    // all threads are joined before the return. The count goes up only after the check has
    // returned, so the loop below keeps reading the log until the last one is through.
    threads.emplace_back([&caller, &done] {
      caller();
      ++done;
    });
  }
  while (done < static_cast<int>(callers.size())) {
    server.log();
    std::this_thread::sleep_for(10ms);
  }
  for (std::thread& t : threads) t.join();
}

// The version 2 header of a TCP4 connection from source:port.
std::string ProxyV2(const std::string& source_bytes, int port) {
  // The s suffix keeps the NUL bytes that a plain C string would end at. The last two bytes of
  // this first part give the length of what follows, 12: four for each address and two for each
  // port. `source_bytes` must therefore be exactly four bytes.
  std::string header = "\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0c"s;
  header += source_bytes;
  header += "\x7f\x00\x00\x01"s;
  // Ports go high byte first: 40001 is 0x9c41, sent as 9c and then 41.
  header += static_cast<char>(port >> 8);
  header += static_cast<char>(port & 0xff);
  header += "\x02\x01"s;
  return header;
}

// dankmire-watch on a pty of its own, its screen read through a terminal model.
class Watcher {
 public:
  // The pty's slave side is input, output and controlling terminal at once, so the program sees an
  // ordinary terminal while the test holds the other end.
  Watcher(const GameDir& dir, int node) {
    StartOptions o;
    o.binary = DANKMIRE_WATCH_BINARY;
    o.args = {std::to_string(node)};
    o.cwd = dir.path();
    o.env["XDG_RUNTIME_DIR"] = "";
    o.stdin_fd = pty_.slave();
    o.stdout_fd = pty_.slave();
    o.controlling_tty = pty_.slave();
    process_ = std::make_unique<DoorProcess>(o);
  }
  // The key has to go out while the pty is still open, so it is sent here, before the members are
  // destroyed. The wait is bounded and its result is not checked: a watcher that hangs does not
  // fail the test by itself.
  ~Watcher() {
    pty_.Send("\x1d");  // Ctrl-] detaches
    process_->Wait(5s);
  }
  // True as soon as the row holds the text. The screen is looked at before the clock, so even a
  // timeout of zero gets one full look.
  bool WaitRow(int row, const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Steady::now() + timeout;
    for (;;) {
      pty_.Drain();
      // Only the bytes that came since the last pass go to the model. Feeding the whole output
      // again would replay old cursor moves and text over the present screen.
      model_.Feed(std::string_view(pty_.output()).substr(fed_));
      fed_ = pty_.output().size();
      if (model_.screen().RowText(row).find(text) != std::string::npos) return true;
      if (Steady::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  }
  // The row as the last WaitRow left it; this reads nothing new from the pty.
  std::string Row(int row) const { return model_.screen().RowText(row); }

 private:
  // Declared before `process_`, so it is destroyed after it and the program's terminal outlives
  // the DoorProcess.
  Pty pty_;
  std::unique_ptr<DoorProcess> process_;
  testing::VtModel model_;
  // How much of the pty's output the model has had. It carries over between calls of WaitRow, as
  // the model's screen does.
  std::size_t fed_ = 0;
};

// Gives each test a game directory and at most one server started in it. A test stops its server
// itself or leaves that to TearDown, which also checks that no door process outlives the server
// and that the log holds no sanitizer report.
class ServerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = ServerUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    // `server_` is null when SetUp skipped the test, since TearDown still runs then, and also in a
    // test that makes its own ServerRun. A server that a test already stopped is not signalled
    // again, but its doors and log are still checked.
    if (server_ && server_->process().Running()) {
      server_->process().Signal(SIGTERM);
      EXPECT_EQ(server_->process().Wait(10s), 0) << server_->log();
    }
    if (server_) {
      for (const pid_t pid : server_->DoorPids()) EXPECT_TRUE(Gone(pid)) << "door " << pid;
      EXPECT_EQ(server_->log().find("Sanitizer"), std::string::npos) << server_->log();
    }
  }

  // A server that does not get ready is recorded as a failure, but the test goes on, with the log
  // in the message. The reference points at what `server_` owns, so a second Start would leave the
  // first one dangling.
  ServerRun& Start(std::vector<std::string> args) {
    server_ = std::make_unique<ServerRun>(dir_, std::move(args));
    EXPECT_TRUE(server_->WaitReady()) << server_->log();
    return *server_;
  }

  // Declared before `server_`, so the directory is still there while the server is destroyed.
  GameDir dir_;
  std::unique_ptr<ServerRun> server_;
};

TEST_F(ServerE2E, TwentyTelnetCallersAtOncePlayEachOnANodeOfItsOwn) {
  // All twenty calls come from the same loopback address, so the limit per address has to be
  // raised along with the nodes.
  ServerRun& server = Start({"--nodes", "20", "--per-address", "20"});
  constexpr int kCallers = 20;
  std::vector<std::string> failures(kCallers);
  std::vector<std::function<void()>> callers;
  for (int i = 0; i < kCallers; ++i) {
    // `i` is copied because the loop changes it, the rest is shared. Each thread writes only its
    // own element of `failures`, which was sized beforehand, and the strings are compared on the
    // main thread after the join.
    callers.push_back([&, i] {
      SocketCaller caller(server.telnet_port(), Kind::kTelnet);
      const std::string name = "Caller" + std::to_string(i);
      if (!caller.PlayIntro(name)) {
        failures[i] = "no main menu: " + StripAnsi(caller.data());
      } else if (!caller.Stats()) {
        failures[i] = "no stats: " + StripAnsi(caller.data());
      } else if (caller.data().find(name) == std::string::npos) {
        failures[i] = "no name on the stats screen";
      } else if (!caller.Quit()) {
        failures[i] = "the call did not end: " + StripAnsi(caller.data());
      }
    });
  }
  RunTogether(server, callers);
  for (int i = 0; i < kCallers; ++i) EXPECT_EQ(failures[i], "") << "caller " << i;
  ASSERT_TRUE(server.WaitLog("door ended, exit status 0", 10s, kCallers)) << server.log();
  std::vector<int> nodes = server.DoorNodes();
  // Doors start in no fixed order, so the nodes are sorted before the comparison. Equality with 1
  // to 20 shows both that no node was given twice and that none was left out.
  std::sort(nodes.begin(), nodes.end());
  std::vector<int> each(kCallers);
  for (int n = 0; n < kCallers; ++n) each[n] = n + 1;
  EXPECT_EQ(nodes, each);
  // The door's own log: one line per call, each its own node, the caller named Guest.
  std::istringstream lines(ReadAll(dir_.path() / "DANKMIRE.LOG"));
  std::set<std::string> logged;
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const std::size_t at = line.find(" node ");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_NE(line.find(" Guest: "), std::string::npos) << line;
    // Starts the search for the closing space after the six characters of " node ". From a line
    // with " node 12 Guest: " the set gets " node 12". A node logged twice would make the set
    // smaller than the count of lines.
    logged.insert(line.substr(at, line.find(' ', at + 6) - at));
  }
  EXPECT_EQ(count, kCallers);
  EXPECT_EQ(logged.size(), static_cast<std::size_t>(kCallers));
}

TEST_F(ServerE2E, AnRloginCallersHandleShowsOnTheSysopsStatusBarAndTheStatsScreen) {
  ServerRun& server = Start({"--nodes", "2"});
  SocketCaller caller(server.rlogin_port(), Kind::kRlogin);
  caller.Rlogin("[TAG]Bud", "bud", "ansi-bbs/38400");
  ASSERT_TRUE(caller.WaitForDoor(20s)) << server.log();
  EXPECT_EQ(caller.data().front(), '\0') << "the handshake's answer";
  ASSERT_TRUE(server.WaitLog("[TAG]Bud: door started", 5s)) << server.log();
  ASSERT_TRUE(caller.PlayIntro("[TAG]Bud")) << StripAnsi(caller.data());
  {
    // The inner block ends the watcher before the call goes on, so the rest of the test runs
    // without anyone looking on.
    Watcher watcher(dir_, server.DoorNodes().at(0));
    EXPECT_TRUE(watcher.WaitRow(24, "[TAG]Bud", 10s)) << watcher.Row(24);
  }
  // The intro has already put the name into the caller's data, so only what arrives from here on
  // can show that the stats screen has it.
  const std::size_t from = caller.data().size();
  ASSERT_TRUE(caller.Stats());
  EXPECT_NE(caller.data().find("[TAG]Bud", from), std::string::npos);
  EXPECT_TRUE(caller.Quit());
  EXPECT_TRUE(server.WaitLog("[TAG]Bud: door ended, exit status 0", 10s)) << server.log();
}

TEST_F(ServerE2E, EachSocketSpeaksItsProtocolAndTheDoorHoldsOnlyItsOwn) {
  // The first screen holds byte 255: for the xterm on telnet the UTF-8 of its no-break space,
  // which needs no telnet escape; for the SyncTERM on rlogin a plain byte.
  dir_.Write("intro.ans", "Smoke\xff this\r\n");
  ServerRun& server = Start({"--nodes", "2"});
  SocketCaller telnet(server.telnet_port(), Kind::kTelnet);
  telnet.SetTerminalType("xterm-256color");
  // Waiting here before the rlogin caller connects makes the telnet door the first to start;
  // below, doors[0] is taken as telnet and doors[1] as rlogin.
  ASSERT_TRUE(telnet.WaitFor("Smoke\xc2\xa0 this", 20s)) << server.log();
  SocketCaller rlogin(server.rlogin_port(), Kind::kRlogin);
  rlogin.Rlogin("Bud", "bud", "syncterm/115200");
  ASSERT_TRUE(rlogin.WaitFor("Smoke\xff this", 20s)) << server.log();
  // Telnet would send a data byte 255 doubled. On telnet the character went out as c2 a0 and needs
  // no doubling, and rlogin has no such escape, so the pair may appear on neither.
  EXPECT_EQ(telnet.raw().find("\xff\xff"), std::string::npos);
  EXPECT_EQ(rlogin.raw().find("\xff\xff"), std::string::npos);

  const std::vector<pid_t> doors = server.DoorPids();
  ASSERT_EQ(doors.size(), 2u);
  const std::map<std::string, std::string> telnet_env = Environment(doors[0]);
  EXPECT_EQ(telnet_env.at("DANKMIRE_TELNET"), "will:0,1,3 do:0,24,31");
  EXPECT_EQ(telnet_env.at("DANKMIRE_CHARSET"), "utf-8");
  const std::map<std::string, std::string> rlogin_env = Environment(doors[1]);
  EXPECT_EQ(rlogin_env.at("DANKMIRE_TELNET"), "off");
  EXPECT_EQ(rlogin_env.at("DANKMIRE_CHARSET"), "cp437");

  // Of the server's sockets (its listeners, both callers), each door holds its caller's only.
  const std::set<std::string> servers = Sockets(server.process().pid());
  std::set<std::string> held_by_doors;
  for (const pid_t door : doors) {
    const std::map<int, std::string> open = OpenFiles(door);
    EXPECT_EQ(open.at(0), "/dev/null");
    EXPECT_EQ(open.at(1), "/dev/null");
    ASSERT_EQ(open.at(3).rfind("socket:", 0), 0u) << open.at(3);
    std::set<std::string> shared;
    for (const std::string& s : Sockets(door)) {
      if (servers.count(s)) shared.insert(s);
    }
    EXPECT_EQ(shared, std::set<std::string>{open.at(3)}) << "door " << door;
    held_by_doors.insert(open.at(3));
    if (!ServerUser().empty()) {
      EXPECT_EQ(UidOf(door), 65534);
    }
  }
  // Two different sockets: the doors do not both hold the same caller.
  EXPECT_EQ(held_by_doors.size(), 2u);
  EXPECT_EQ(servers.size(), 2u + 2u) << "two listeners and the two callers";
  if (!ServerUser().empty()) {
    EXPECT_EQ(UidOf(server.process().pid()), 65534) << "the server gave up root";
  }

  // A closing terminal does not stop the server.
  server.process().Signal(SIGHUP);
  // Both nodes are still taken, so a working server answers with the busy message. The call comes
  // from another address to keep the limit per address out of it.
  SocketCaller after(server.rlogin_port(), Kind::kRlogin, "127.0.0.3");
  after.Rlogin("Later");
  EXPECT_TRUE(after.WaitFor("All nodes are busy", 10s)) << server.log();
  EXPECT_TRUE(server.process().Running());
}

TEST_F(ServerE2E, TheSeventeenthCallerWithSixteenNodesHearsAllNodesAreBusy) {
  // The limit per address is above seventeen, so the seventeenth call meets the shortage of nodes
  // and not the other refusal.
  ServerRun& server = Start({"--nodes", "16", "--per-address", "20"});
  std::vector<std::unique_ptr<SocketCaller>> callers;
  for (int i = 0; i < 16; ++i) {
    callers.push_back(std::make_unique<SocketCaller>(server.rlogin_port(), Kind::kRlogin));
    callers.back()->Rlogin("Caller" + std::to_string(i));
  }
  for (auto& caller : callers) ASSERT_TRUE(caller->WaitForDoor(20s)) << server.log();
  SocketCaller seventeenth(server.rlogin_port(), Kind::kRlogin);
  seventeenth.Rlogin("Seventeen");
  EXPECT_TRUE(seventeenth.WaitFor("All nodes are busy. Please call again later.", 10s))
      << seventeenth.data();
  EXPECT_TRUE(seventeenth.WaitClosed(10s));
  EXPECT_EQ(server.LogLines("Seventeen: refused: all 16 nodes are busy"), 1) << server.log();

  // One caller leaves: the next one gets the node that freed.
  callers.front()->Close();
  // A hangup alone does not free the node; the door has to end first. Without this wait the next
  // caller could still be told that all nodes are busy.
  ASSERT_TRUE(server.WaitLog("Caller0: door ended", 20s)) << server.log();
  SocketCaller next(server.rlogin_port(), Kind::kRlogin);
  next.Rlogin("Next");
  EXPECT_TRUE(next.WaitForDoor(20s)) << server.log();
  EXPECT_EQ(server.DoorNodes().back(), server.DoorNodes().front());
}

TEST_F(ServerE2E, AThirdCallFromOneAddressIsRefusedAndAnotherAddressIsNot) {
  ServerRun& server = Start({"--per-address", "2"});
  SocketCaller first(server.rlogin_port(), Kind::kRlogin);
  first.Rlogin("First");
  // One call on each protocol: the limit of two counts rlogin and telnet calls together.
  SocketCaller second(server.telnet_port(), Kind::kTelnet);
  ASSERT_TRUE(first.WaitForDoor(20s) && second.WaitForDoor(20s)) << server.log();
  SocketCaller third(server.rlogin_port(), Kind::kRlogin);
  third.Rlogin("Third");
  EXPECT_TRUE(third.WaitFor("Too many calls from your address.", 10s)) << third.data();
  EXPECT_TRUE(third.WaitClosed(10s));
  EXPECT_TRUE(server.WaitLog("refused: 2 calls from this address already", 5s)) << server.log();
  SocketCaller elsewhere(server.rlogin_port(), Kind::kRlogin, "127.0.0.2");
  elsewhere.Rlogin("Elsewhere");
  EXPECT_TRUE(elsewhere.WaitForDoor(20s)) << server.log();
  EXPECT_EQ(server.LogLines("127.0.0.2 node"), 2) << server.log();
}

TEST_F(ServerE2E, NamesItCannotTakeAndTooManyHandshakesAreRefusedWithTheReason) {
  ServerRun& server = Start({"--max-pending", "2", "--per-address", "10"});
  SocketCaller long_name(server.rlogin_port(), Kind::kRlogin);
  // "[TAG]" is 5 characters and 26 more make 31, one over the limit.
  long_name.Rlogin("[TAG]" + std::string(26, 'x'));
  EXPECT_TRUE(long_name.WaitFor(
      "That name cannot be used here: the name is longer than 30 characters.", 10s))
      << long_name.data();
  EXPECT_TRUE(long_name.WaitClosed(10s));
  SocketCaller control(server.rlogin_port(), Kind::kRlogin);
  control.Rlogin("Bud\x1b[2J");
  EXPECT_TRUE(control.WaitFor("the name holds a control character", 10s)) << control.data();

  // Neither sends anything, so both stay in their handshake and fill the limit of two, which
  // covers both ports together.
  SocketCaller first(server.telnet_port(), Kind::kRaw);
  SocketCaller second(server.rlogin_port(), Kind::kRaw);
  // Four counts the two refused names and the two silent connections. Only when all are logged is
  // it sure that the third one finds the limit reached.
  ASSERT_TRUE(server.WaitLog(" connection", 10s, 4)) << server.log();
  SocketCaller third(server.telnet_port(), Kind::kRaw);
  EXPECT_TRUE(third.WaitFor("Too many callers are connecting at once.", 10s)) << third.data();
  EXPECT_TRUE(third.WaitClosed(10s));
  EXPECT_EQ(server.LogLines("refused: 2 connections are still in their handshake"), 1)
      << server.log();
  EXPECT_TRUE(server.DoorPids().empty());
}

TEST_F(ServerE2E, HalfAHandshakeIsClosedAfterTheTimeoutWhileOthersPlayOn) {
  ServerRun& server = Start({"--handshake-seconds", "1", "--per-address", "4"});
  SocketCaller player(server.telnet_port(), Kind::kTelnet);
  ASSERT_TRUE(player.PlayIntro()) << StripAnsi(player.data());
  const auto start = Steady::now();
  SocketCaller half_rlogin(server.rlogin_port(), Kind::kRaw);
  // The s suffix keeps both NULs, five bytes in all. An rlogin client sends further strings after
  // its first name, so the server is left waiting.
  half_rlogin.Send("\0Bud\0"s);
  SocketCaller half_telnet(server.telnet_port(), Kind::kRaw);
  half_telnet.Send("\xff\xfa\x18\x00xte"s);  // a terminal type, never finished
  SocketCaller silent(server.rlogin_port(), Kind::kRaw);
  // The player goes on meanwhile.
  EXPECT_TRUE(player.Stats());
  for (SocketCaller* half : {&half_rlogin, &half_telnet, &silent}) {
    EXPECT_TRUE(half->WaitClosed(10s));
    EXPECT_NE(half->data().find("The connection took too long to start."), std::string::npos);
  }
  // Shows that the connections were kept for about the full second and not closed at once. The
  // bound lies a little under the timeout to leave some slack.
  EXPECT_GE(Steady::now() - start, 900ms);
  EXPECT_EQ(server.LogLines("refused: the handshake did not finish in 1 s"), 3) << server.log();
  EXPECT_EQ(server.DoorPids().size(), 1u);
  EXPECT_TRUE(player.Quit());
}

TEST_F(ServerE2E, TwoHundredSilentConnectionsDoNotStopARealCaller) {
  // 256 leaves room for the 200 silent connections and the player, and 120 seconds keeps the
  // silent ones from timing out during the test.
  ServerRun& server = Start({"--handshake-seconds", "120", "--max-pending", "256"});
  std::vector<std::unique_ptr<SocketCaller>> silent;
  for (int i = 0; i < 200; ++i) {
    // Two from each of a hundred addresses, half of them on each protocol.
    const std::string from = "127.0.1." + std::to_string(i / 2 + 1);
    silent.push_back(std::make_unique<SocketCaller>(
        i % 2 == 0 ? server.telnet_port() : server.rlogin_port(), Kind::kRaw, from));
    ASSERT_TRUE(silent.back()->connected()) << i;
  }
  ASSERT_TRUE(server.WaitLog(" connection", 20s, 200)) << server.log();
  SocketCaller player(server.telnet_port(), Kind::kTelnet);
  EXPECT_TRUE(player.PlayIntro()) << StripAnsi(player.data());
  EXPECT_TRUE(player.Stats());
  EXPECT_TRUE(player.Quit());
  // Silent ones hold no node: the player had the first.
  EXPECT_EQ(server.DoorNodes(), std::vector<int>{1});
  for (auto& s : silent) {
    // Reads whatever has arrived first, so that closed() would notice a hangup by the server.
    s->Pump();
    EXPECT_FALSE(s->closed());
  }
}

TEST_F(ServerE2E, OutOfDescriptorsItTurnsConnectionsAwayAndStaysAsleep) {
  if (Sanitized()) GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
  // Built here and not with Start, which passes on nothing but the arguments. Both limits are 100,
  // above the 60 connections to come, so the server runs out of descriptors before either limit
  // applies.
  server_ = std::make_unique<ServerRun>(
      dir_, std::vector<std::string>{"--max-pending", "100", "--per-address", "100"}, true,
      std::map<std::string, std::string>{}, 40);
  ServerRun& server = *server_;
  ASSERT_TRUE(server.WaitReady()) << server.log();
  EXPECT_TRUE(server.WaitLog("descriptors are too few", 1s)) << server.log();
  std::vector<std::unique_ptr<SocketCaller>> silent;
  for (int i = 0; i < 60; ++i) {
    silent.push_back(std::make_unique<SocketCaller>(server.rlogin_port(), Kind::kRaw));
  }
  ASSERT_TRUE(server.WaitLog("out of descriptors: a connection was closed unanswered", 10s))
      << server.log();
  // Lets the work of the burst settle, so the second measured next shows the server with nothing
  // to do. The bound below, 200,000,000 ns, is a fifth of that second.
  std::this_thread::sleep_for(200ms);
  const long long cpu_before = CpuNanos(server.process().pid());
  std::this_thread::sleep_for(1s);
  // Generous: a loop that spun on the full listener would take all of a CPU.
  EXPECT_LT(CpuNanos(server.process().pid()) - cpu_before, 200'000'000);
  silent.clear();
  // The descriptors come back as the server notices the hangups. Twenty of them leave room for a
  // real caller.
  ASSERT_TRUE(server.WaitLog("hung up before the door started", 10s, 20)) << server.log();
  SocketCaller caller(server.rlogin_port(), Kind::kRlogin);
  caller.Rlogin("Bud");
  EXPECT_TRUE(caller.WaitForDoor(20s)) << server.log();
}

TEST_F(ServerE2E, SigtermEndsTenCallsAndTheServerWithinSixSeconds) {
  ServerRun& server = Start({"--nodes", "10", "--per-address", "10"});
  std::vector<std::unique_ptr<SocketCaller>> callers;
  for (int i = 0; i < 10; ++i) {
    const bool telnet = i % 2 == 0;
    callers.push_back(
        std::make_unique<SocketCaller>(telnet ? server.telnet_port() : server.rlogin_port(),
                                       telnet ? Kind::kTelnet : Kind::kRlogin));
    if (!telnet) callers.back()->Rlogin("Caller" + std::to_string(i));
  }
  // Every door has to be showing its first screen before the signal, so that ten running calls are
  // ended and not ten handshakes.
  for (auto& caller : callers) ASSERT_TRUE(caller->WaitFor("Continue", 20s)) << server.log();
  const std::vector<pid_t> doors = server.DoorPids();
  ASSERT_EQ(doors.size(), 10u);
  const auto start = Steady::now();
  server.process().Signal(SIGTERM);
  EXPECT_EQ(server.process().Wait(6s), 0) << server.log();
  EXPECT_LT(Steady::now() - start, 6s);
  // Each door left by itself with status 0; one ended by a signal would be logged differently.
  EXPECT_EQ(server.LogLines("door ended, exit status 0"), 10) << server.log();
  for (const pid_t door : doors) EXPECT_TRUE(Gone(door)) << door;
  for (auto& caller : callers) EXPECT_TRUE(caller->WaitClosed(5s));
}

TEST_F(ServerE2E, ADoorKilledWithSigkillFreesItsNodeForTheNextCaller) {
  ServerRun& server = Start({"--nodes", "1"});
  SocketCaller first(server.rlogin_port(), Kind::kRlogin);
  first.Rlogin("First");
  ASSERT_TRUE(first.WaitForDoor(20s)) << server.log();
  ASSERT_TRUE(fs::exists(dir_.path() / "drop/node1/DOOR32.SYS"));
  ASSERT_EQ(kill(server.DoorPids().at(0), SIGKILL), 0);
  EXPECT_TRUE(first.WaitClosed(10s));
  ASSERT_TRUE(server.WaitLog("First: door ended by signal 9", 10s)) << server.log();
  // A door killed this way cannot tidy up after itself, so the server has to remove the drop file.
  // The log line awaited above comes first, since right after the kill the file may still be
  // there.
  EXPECT_FALSE(fs::exists(dir_.path() / "drop/node1/DOOR32.SYS"));
  SocketCaller next(server.rlogin_port(), Kind::kRlogin);
  next.Rlogin("Next");
  EXPECT_TRUE(next.WaitForDoor(20s)) << server.log();
  // The list keeps the nodes of ended doors, so the same node appears twice.
  EXPECT_EQ(server.DoorNodes(), (std::vector<int>{1, 1}));
}

TEST_F(ServerE2E, APROXYHeaderIsTakenFromTheBalancerOnly) {
  ServerRun& server = Start({"--proxy-protocol", "127.0.0.1,10.0.0.0/8", "--per-address", "2"});
  // Three callers behind the balancer, from addresses of their own: none is over the limit.
  std::vector<std::unique_ptr<SocketCaller>> proxied;
  for (int i = 1; i <= 3; ++i) {
    proxied.push_back(std::make_unique<SocketCaller>(server.rlogin_port(), Kind::kRlogin));
    // The four bytes are 203.0.113.i. The header goes out before the rlogin bytes, as a balancer
    // puts it at the very start of the connection. With a limit of two, the third caller gets in
    // only if the server counts the header's address and not 127.0.0.1.
    proxied.back()->Send(ProxyV2("\xcb\x00\x71"s + static_cast<char>(i), 40000 + i));
    proxied.back()->Rlogin("Caller" + std::to_string(i));
  }
  for (auto& caller : proxied) ASSERT_TRUE(caller->WaitForDoor(20s)) << server.log();
  for (int i = 1; i <= 3; ++i) {
    const std::string address = "203.0.113." + std::to_string(i);
    EXPECT_EQ(server.LogLines(address + " node - -: PROXY header from 127.0.0.1"), 1)
        << server.log();
    EXPECT_EQ(server.LogLines(address + " node "), 2) << address << "\n" << server.log();
  }
  // Version 1 on the telnet side, before the client's own bytes.
  SocketCaller v1(server.telnet_port(), Kind::kTelnet);
  v1.Send("PROXY TCP4 198.51.100.4 127.0.0.1 40100 23\r\n");
  EXPECT_TRUE(v1.WaitForDoor(20s)) << server.log();
  EXPECT_TRUE(server.WaitLog("198.51.100.4 node 4 Guest: door started", 5s)) << server.log();

  // From an address that is no balancer, a header closes the connection.
  SocketCaller spoofing(server.rlogin_port(), Kind::kRaw, "127.0.0.2");
  spoofing.Send(ProxyV2("\x0a\x00\x00\x09"s, 40200));
  EXPECT_TRUE(spoofing.WaitClosed(10s));
  EXPECT_EQ(spoofing.data(), "");
  EXPECT_TRUE(
      server.WaitLog("127.0.0.2 node - -: closed: a PROXY header from an address not in", 5s))
      << server.log();
  // The balancer must send one.
  SocketCaller bare(server.rlogin_port(), Kind::kRlogin);
  bare.Rlogin("Bare");
  EXPECT_TRUE(bare.WaitClosed(10s));
  EXPECT_TRUE(server.WaitLog("127.0.0.1 node - -: closed: PROXY header: missing", 5s))
      << server.log();
  // The three rlogin callers and the version 1 caller; the two closed connections never got a
  // door.
  EXPECT_EQ(server.DoorPids().size(), 4u);
}

TEST_F(ServerE2E, AskNameTakesTheCallersHandleBeforeTheDoor) {
  ServerRun& server = Start({"--ask-name"});
  SocketCaller caller(server.telnet_port(), Kind::kTelnet);
  ASSERT_TRUE(caller.WaitFor("Your name (up to 30 characters): ", 10s)) << caller.data();
  // Two backspaces take away both x, then d follows: "[TAG]Buxx" becomes "[TAG]Bud". Each is
  // echoed as back, space, back, which wipes the character from the caller's screen.
  caller.Send("[TAG]Buxx\b\bd\r\n");
  ASSERT_TRUE(caller.WaitForDoor(20s)) << server.log();
  EXPECT_NE(caller.data().find("[TAG]Buxx\b \b\b \bd\r\n"), std::string::npos) << "the echo";
  EXPECT_TRUE(server.WaitLog("127.0.0.1 node 1 [TAG]Bud: door started", 5s)) << server.log();
  // The handle fills two lines in a row. The leading line break in the search keeps it from
  // matching the tail of a longer line.
  EXPECT_NE(ReadAll(dir_.path() / "drop/node1/DOOR32.SYS").find("\r\n[TAG]Bud\r\n[TAG]Bud\r\n"),
            std::string::npos);
}

TEST_F(ServerE2E, RefusesToStartWhereItWouldTakeASysopsNodeOrRunAsRoot) {
  // A BBS's own socket door on node 2: the server must not take it over.
  const std::string record =
      std::string("/sbbs/node2").append(69, ' ') + "DOOR32.SYS" + "       N0     ";
  std::string inf = ReadAll(dir_.path() / "DANKMIRE.INF");
  // Records are 104 bytes, so the second starts at 104. The new one has the same length: 11
  // characters of path padded with 69 spaces to 80, 10 of file name, and 14 more. The records
  // after it stay in place.
  inf.replace(104, 104, record);
  dir_.Write("DANKMIRE.INF", inf);
  ServerRun refused(dir_, {"--nodes", "3"});
  EXPECT_EQ(refused.process().Wait(20s), 1) << refused.log();
  EXPECT_NE(refused.log().find("record 2 of DANKMIRE.INF points at \"/sbbs/node2\\DOOR32.SYS\""),
            std::string::npos)
      << refused.log();
  // The refusal must come before anything is written: the file is still byte for byte what the
  // test put there.
  EXPECT_EQ(ReadAll(dir_.path() / "DANKMIRE.INF"), inf);

  GameDir empty;
  fs::remove(empty.path() / "BBSDOOR.CFG");
  ServerRun no_game(empty, {});
  EXPECT_EQ(no_game.process().Wait(20s), 1);
  EXPECT_NE(no_game.log().find("no BBSDOOR.CFG here"), std::string::npos) << no_game.log();

  // Only root can try the last case, so for other users the test ends here. DoorProcess starts the
  // program directly, with just the arguments given, and so without --user.
  if (geteuid() != 0) return;
  StartOptions as_root;
  as_root.binary = ServerProgramDir() + "/dankmire-server";
  as_root.args = {"--telnet", "127.0.0.1:0"};
  as_root.cwd = dir_.path();
  DoorProcess root(as_root);
  EXPECT_EQ(root.Wait(20s), 1);
  EXPECT_NE(root.stderr_text().find("started as root: give --user NAME"), std::string::npos)
      << root.stderr_text();
}

}  // namespace
}  // namespace dankmire::e2e
