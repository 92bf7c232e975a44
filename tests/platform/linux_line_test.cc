// The Linux line over real pty pairs and socket pairs.
#include "platform/linux_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "platform/call_places.h"

namespace dankmire {
namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::string_literals;

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

// Up to `count` bytes from fd, or what came within the time.
std::string ReadUpTo(int fd, std::size_t count, double seconds = 5.0) {
  std::string got;
  const auto start = SteadyClock::now();
  while (got.size() < count && SecondsSince(start) < seconds) {
    if (!Readable(fd, 50)) continue;
    char buffer[8192];
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string AllByteValues() {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

// The line's environment, as the door reads DANKMIRE_COM<n>, DANKMIRE_TCP_ANY_HOST,
// DANKMIRE_TELNET and DANKMIRE_CHARSET.
class Environment : public LinePlaces {
 public:
  void Set(const std::string& name, const std::string& value) {
    values_[name] = value;
    settings_ = PlaceSettings::From(values_);
  }
  std::string_view LineName(int port) const override { return settings_.LineName(port); }
  bool AnyHostAllowed() const override { return settings_.tcp_any_host; }
  TelnetSetting Telnet() const override { return settings_.telnet; }
  CharsetSetting CharsetWanted() const override { return settings_.charset; }

 private:
  std::map<std::string, std::string> values_;
  PlaceSettings settings_;
};

struct PtyPair {
  PtyPair() {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[256] = {};
    EXPECT_EQ(ttyname_r(slave, name, sizeof name), 0);
    slave_name = name;
  }
  ~PtyPair() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void CloseMaster() {
    close(master);
    master = -1;
  }
  int master = -1;
  int slave = -1;
  std::string slave_name;
};

struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
  ~SocketPair() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  void ClosePeer() {
    close(fds[1]);
    fds[1] = -1;
  }
  int line() const { return fds[0]; }
  int peer() const { return fds[1]; }
  int fds[2] = {-1, -1};
};

// Standard error for one scope, to read what the line said about itself.
class StderrCapture {
 public:
  StderrCapture() {
    EXPECT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
    saved_ = dup(STDERR_FILENO);
    dup2(pipe_[1], STDERR_FILENO);
  }
  ~StderrCapture() { Take(); }
  std::string Take() {
    if (saved_ < 0) return text_;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(pipe_[1]);
    saved_ = -1;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_[0], buffer, sizeof buffer)) > 0) text_.append(buffer, n);
    close(pipe_[0]);
    return text_;
  }

 private:
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
  std::string text_;
};

void OpenPort(LinuxLine& line, int port = 1, int use_fossil = 0, int data_bits = 8,
              int parity = 0) {
  int status = 0;
  line.SerialOpen(port, status, data_bits, parity, 1, 0, 0, use_fossil);
}

// Waits (bounded) until the line reports a received byte.
bool AwaitData(LinuxLine& line, double seconds = 5.0) {
  const auto start = SteadyClock::now();
  while (!line.SerialDataWaiting()) {
    if (SecondsSince(start) > seconds) return false;
    Readable(line.WaitFd(), 50);
  }
  return true;
}

std::string ReadFromLine(LinuxLine& line, std::size_t count) {
  std::string got;
  while (got.size() < count && AwaitData(line)) {
    got += static_cast<char>(line.SerialReadChar());
  }
  return got;
}

// ---- the same behaviour over a socket (fd:N) and over a pty slave named as a device ----

enum class Transport { kSocket, kPty };
void PrintTo(Transport t, std::ostream* os) { *os << (t == Transport::kSocket ? "socket" : "pty"); }

class LineOverTransport : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    if (GetParam() == Transport::kSocket) {
      env_.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets_.line()));
      far_ = sockets_.peer();
    } else {
      env_.Set("DANKMIRE_COM1", pty_.slave_name);
      far_ = pty_.master;
    }
    OpenPort(line_);
  }
  // The bytes on the wire for `data`: a socket is a telnet connection, where 255 is doubled.
  std::string OnWire(std::string_view data) const {
    std::string wire;
    for (const char c : data) {
      wire += c;
      if (GetParam() == Transport::kSocket && c == '\xff') wire += c;
    }
    return wire;
  }
  void CloseFarEnd() {
    if (GetParam() == Transport::kSocket) {
      sockets_.ClosePeer();
    } else {
      pty_.CloseMaster();
    }
  }

  Environment env_;
  SocketPair sockets_;
  PtyPair pty_;
  int far_ = -1;
  LinuxLine line_{{.places = &env_}};
};

TEST_P(LineOverTransport, SendsEveryByteInOrder) {
  std::string expected = AllByteValues();
  for (int i = 0; i < 3000; ++i) expected += "piece " + std::to_string(i) + ";";
  std::string received;
  std::thread reader([&] { received = ReadUpTo(far_, OnWire(expected).size(), 10.0); });
  // Small pieces, so the automatic hand-over at 4 KB and the final Flush both take part.
  for (std::size_t at = 0; at < expected.size(); at += 7) {
    line_.SerialSend(std::string_view(expected).substr(at, 7));
  }
  line_.Flush();
  reader.join();
  EXPECT_EQ(received, OnWire(expected));
  EXPECT_FALSE(line_.SerialCarrierLost());
}

TEST_P(LineOverTransport, ReceivesEveryByteInOrder) {
  const std::string sent = AllByteValues() + "tail";
  WriteAll(far_, OnWire(sent));
  EXPECT_EQ(ReadFromLine(line_, sent.size()), sent);
  EXPECT_FALSE(line_.SerialDataWaiting());
  EXPECT_EQ(line_.SerialReadChar(), 0);
}

TEST_P(LineOverTransport, PurgeDropsEverythingAlreadyArrived) {
  WriteAll(far_, "first");
  ASSERT_TRUE(AwaitData(line_));
  WriteAll(far_, "second");
  ASSERT_TRUE(Readable(line_.WaitFd(), 2000));
  line_.SerialPurgeInput();
  EXPECT_FALSE(line_.SerialDataWaiting());
  WriteAll(far_, "x");
  EXPECT_EQ(ReadFromLine(line_, 1), "x");
  EXPECT_FALSE(line_.SerialCarrierLost());
}

TEST_P(LineOverTransport, CarrierLostOnlyWhenTheFarEndCloses) {
  WriteAll(far_, "hi");
  ASSERT_TRUE(Readable(line_.WaitFd(), 2000));
  // Waiting input is not a hang-up, and the check keeps it for reading.
  EXPECT_FALSE(line_.SerialCarrierLost());
  EXPECT_EQ(ReadFromLine(line_, 2), "hi");

  CloseFarEnd();
  EXPECT_TRUE(line_.SerialCarrierLost());
  EXPECT_TRUE(line_.SerialCarrierLost());
  EXPECT_EQ(line_.WaitFd(), -1);  // nothing left to wait for
  line_.SerialSend("after the caller went");
  line_.Flush();
  EXPECT_EQ(line_.OutputPending(), 0u);
}

// Between a screen's writes the door asks only what is known: a hang-up no one has looked for
// is not, until a look or a write that fails finds it.
TEST_P(LineOverTransport, AHangUpIsKnownOnceALookFindsIt) {
  CloseFarEnd();
  EXPECT_FALSE(line_.SerialCarrierKnownLost());
  EXPECT_TRUE(line_.SerialCarrierLost());
  EXPECT_TRUE(line_.SerialCarrierKnownLost());
}

TEST_P(LineOverTransport, AHangUpIsKnownOnceAWriteFails) {
  CloseFarEnd();
  EXPECT_FALSE(line_.SerialCarrierKnownLost());
  line_.SerialSend("x");
  line_.Flush();
  EXPECT_TRUE(line_.SerialCarrierKnownLost());
}

// What one read gave is taken at once, at most as much as asked for; the next read's bytes
// come with the next call.
TEST_P(LineOverTransport, BytesAreTakenAsOneReadGaveThem) {
  WriteAll(far_, "first");
  ASSERT_TRUE(AwaitData(line_));
  WriteAll(far_, "second");
  ASSERT_TRUE(Readable(line_.WaitFd(), 2000));
  char into[64];
  EXPECT_EQ(std::string(into, line_.SerialReadWaiting(into, 3)), "fir");
  EXPECT_EQ(std::string(into, line_.SerialReadWaiting(into, sizeof into)), "st");
  EXPECT_EQ(std::string(into, line_.SerialReadWaiting(into, sizeof into)), "second");
  EXPECT_EQ(line_.SerialReadWaiting(into, sizeof into), 0u);
}

TEST_P(LineOverTransport, StalledLineCountsAsCarrierLostWithinTheBound) {
  line_.SetStallSeconds(0.3);
  StderrCapture err;
  const std::string block(4096, 'z');
  const auto start = SteadyClock::now();
  // The far end never reads; the line must give up rather than wait forever.
  for (int i = 0; i < 4096 && !line_.SerialCarrierLost(); ++i) line_.SerialSend(block);
  const double took = SecondsSince(start);
  EXPECT_TRUE(line_.SerialCarrierLost());
  EXPECT_LT(took, 10.0);
  EXPECT_EQ(err.Take(),
            "dankmire: the line took no output for 0.3 seconds; treating the caller as gone\n");
  line_.SerialSend(block);  // dropped at once
  EXPECT_EQ(line_.OutputPending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, LineOverTransport,
                         ::testing::Values(Transport::kSocket, Transport::kPty),
                         [](const auto& info) {
                           return info.param == Transport::kSocket ? "Socket" : "Pty";
                         });

// ---- a socket handed over: telnet ----

// A line over an inherited socket, the way a socket door gets its caller.
class SocketLine : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets_.line()));
    OpenPort(line_);
  }
  std::string Answer(double seconds = 0.2) {
    line_.Flush();
    std::string got;
    while (Readable(sockets_.peer(), static_cast<int>(seconds * 1000))) {
      char buffer[256];
      const ssize_t n = read(sockets_.peer(), buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  Environment env_;
  SocketPair sockets_;
  LinuxLine line_{{.places = &env_}};
};

TEST_F(SocketLine, CommandsAreTakenOutAndEnterIsOneCr) {
  // A command cut over two writes, NOP, window size, a request the door refuses.
  WriteAll(sockets_.peer(), "B\xff");
  ASSERT_EQ(ReadFromLine(line_, 1), "B");
  WriteAll(sockets_.peer(),
           "\xf1u\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"
           "d\r\0\xff\xfd\x05\xff\xff!\r\n"s);
  EXPECT_EQ(ReadFromLine(line_, 6), "ud\r\xff!\r");
  EXPECT_FALSE(line_.SerialDataWaiting());
  EXPECT_EQ(Answer(), "\xff\xfc\x05");
}

TEST_F(SocketLine, PurgedInputStillKeepsTheCommandsWhole) {
  WriteAll(sockets_.peer(), "junk\xff\xfa\x1f\x00"s);
  ASSERT_TRUE(Readable(line_.WaitFd(), 2000));
  line_.SerialPurgeInput();
  WriteAll(sockets_.peer(), "\x50\x00\x19\xff\xf0k"s);
  EXPECT_EQ(ReadFromLine(line_, 1), "k");
}

TEST(LinuxLineTest, OnlyASocketHandedOverSpeaksTelnet) {
  PtyPair pty;
  Environment env;
  env.Set("DANKMIRE_COM1", "fd:" + std::to_string(pty.slave));
  LinuxLine line({.places = &env});
  OpenPort(line);
  WriteAll(pty.master, "\xff\xf1\r");
  EXPECT_EQ(ReadFromLine(line, 3), "\xff\xf1\r");
  line.SerialSend("\xff");
  line.Flush();
  EXPECT_EQ(ReadUpTo(pty.master, 2, 0.3), "\xff");
}

// DANKMIRE_TELNET, from a program that accepted the caller itself instead of a BBS.
TEST(LinuxLineTest, ASocketSaidToBeOffCarriesPlainBytesBothWays) {
  SocketPair sockets;
  Environment env;
  env.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets.line()));
  env.Set("DANKMIRE_TELNET", "off");
  LinuxLine line({.places = &env});
  OpenPort(line);
  // An rlogin caller's bytes: 255 and CR NUL are characters, not telnet.
  WriteAll(sockets.peer(), "\xff\xfd\x01\r\0k"s);
  EXPECT_EQ(ReadFromLine(line, 6), "\xff\xfd\x01\r\0k"s);
  line.SerialSend("\xff");
  line.Flush();
  EXPECT_EQ(ReadUpTo(sockets.peer(), 2, 0.3), "\xff");
}

TEST(LinuxLineTest, ASocketStartsWithTheOptionsItIsToldWereAgreed) {
  SocketPair sockets;
  Environment env;
  env.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets.line()));
  // The client refused the door's echo: asked for it later, the door takes it on and says so.
  env.Set("DANKMIRE_TELNET", "will:0,3 do:0,24,31");
  LinuxLine line({.places = &env});
  OpenPort(line);
  WriteAll(sockets.peer(), "\xff\xfd\x01k"s);
  EXPECT_EQ(ReadFromLine(line, 1), "k");
  line.SerialSend("\xff");
  line.Flush();
  EXPECT_EQ(ReadUpTo(sockets.peer(), 5, 0.3), "\xff\xfb\x01\xff\xff");
}

TEST(LinuxLineTest, ASettingItCannotReadIsSaidAndTheSocketSpeaksTelnet) {
  SocketPair sockets;
  Environment env;
  env.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets.line()));
  env.Set("DANKMIRE_TELNET", "rlogin");
  StderrCapture err;
  LinuxLine line({.places = &env});
  OpenPort(line);
  EXPECT_NE(err.Take().find("DANKMIRE_TELNET"), std::string::npos);
  line.SerialSend("\xff");
  line.Flush();
  EXPECT_EQ(ReadUpTo(sockets.peer(), 2, 0.3), "\xff\xff");
}

// ---- DANKMIRE_CHARSET ----

// A UTF-8 caller on a telnet socket: glyphs out as UTF-8, which needs no 255 escaped (CP437's
// 255 is C2 A0); the caller's UTF-8 in as CP437, after the telnet layer, a character cut
// between reads put together and one cut by a purge forgotten.
TEST(LinuxLineTest, AUtf8LineTranslatesBothWaysAroundTheTelnetLayer) {
  SocketPair sockets;
  Environment env;
  env.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets.line()));
  env.Set("DANKMIRE_CHARSET", "utf-8");
  LinuxLine line({.places = &env});
  OpenPort(line);
  EXPECT_EQ(line.CharsetNote(), "utf-8");
  line.SerialSend("\xff\xdb \x1b[1;33mA\r\n");
  line.Flush();
  EXPECT_EQ(ReadUpTo(sockets.peer(), 16, 0.3), "\xc2\xa0\xe2\x96\x88 \x1b[1;33mA\r\n");
  WriteAll(sockets.peer(), "Jos\xc3");
  EXPECT_EQ(ReadFromLine(line, 3), "Jos");
  WriteAll(sockets.peer(), "\xa9\xff\xf1\r\0"s);
  EXPECT_EQ(ReadFromLine(line, 2), "\x82\r");
  WriteAll(sockets.peer(), "\xe2\x96");
  ASSERT_TRUE(Readable(line.WaitFd(), 2000));
  line.SerialPurgeInput();
  WriteAll(sockets.peer(), "\x88k");
  EXPECT_EQ(ReadFromLine(line, 1), "k");
  line.SerialClose();
  EXPECT_EQ(line.CharsetNote(), "utf-8") << "kept for the call's log";
}

// A screen goes out where its CP437 bytes would: three times the bytes, as many writes.
TEST(LinuxLineTest, TheDoorsBytesDecideWhenAUtf8LineWrites) {
  SocketPair sockets;
  Environment env;
  env.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets.line()));
  env.Set("DANKMIRE_CHARSET", "utf-8");
  LinuxLine line({.places = &env});
  OpenPort(line);
  const std::string block(100, '\xdb');
  for (std::size_t sent = 0; sent + block.size() < LinuxLine::kSendChunk; sent += block.size()) {
    line.SerialSend(block);
  }
  EXPECT_FALSE(Readable(sockets.peer(), 50)) << "kept back until the flush";
  line.SerialSend(block);
  EXPECT_TRUE(Readable(sockets.peer(), 2000)) << "out once the door's bytes fill a chunk";
}

TEST(LinuxLineTest, AutoAsksATelnetClientForItsTerminalType) {
  SocketPair sockets;
  Environment env;
  env.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets.line()));
  env.Set("DANKMIRE_CHARSET", "auto");
  LinuxLine line({.places = &env});
  OpenPort(line);
  EXPECT_EQ(ReadUpTo(sockets.peer(), 9, 2), "\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0");
  const double first = line.SecondsUntilReady();
  EXPECT_GT(first, 0);
  EXPECT_LE(first, 1.0);
  // The client agrees, and the question follows; its answer, with a key the door drops.
  WriteAll(sockets.peer(), "\xff\xfb\x18");
  ASSERT_TRUE(Readable(line.WaitFd(), 2000));
  EXPECT_FALSE(line.SerialDataWaiting());
  EXPECT_EQ(ReadUpTo(sockets.peer(), 6, 2), "\xff\xfa\x18\x01\xff\xf0");
  WriteAll(sockets.peer(), "x\xff\xfa\x18\x00XTERM-256COLOR\xff\xf0"s);
  ASSERT_TRUE(Readable(line.WaitFd(), 2000));
  EXPECT_FALSE(line.SerialDataWaiting()) << "what came before the first screen is dropped";
  EXPECT_EQ(line.SecondsUntilReady(), 0);
  EXPECT_EQ(line.CharsetNote(), "auto: utf-8 by the terminal type XTERM-256COLOR");
  line.SerialSend("\xdb");
  line.Flush();
  EXPECT_EQ(ReadUpTo(sockets.peer(), 3, 0.3), "\xe2\x96\x88") << "no probe, no erasure";
}

// A terminal that never answers: CP437 after the bound, the probe blanked, and its answers
// kept from the prompts when they come late.
TEST(LinuxLineTest, AutoOnAPtyProbesAndTakesCp437WithoutAnAnswer) {
  PtyPair pty;
  Environment env;
  env.Set("DANKMIRE_COM1", pty.slave_name);
  env.Set("DANKMIRE_CHARSET", "auto");
  LinuxLine line({.places = &env});
  OpenPort(line);
  const std::string probe(CharsetDetector::kProbe);
  EXPECT_EQ(ReadUpTo(pty.master, probe.size(), 2), probe);
  const auto start = SteadyClock::now();
  for (double left; (left = line.SecondsUntilReady()) > 0;) {
    ASSERT_LT(SecondsSince(start), 5.0);
    Readable(line.WaitFd(), static_cast<int>(left * 1000) + 1);
  }
  EXPECT_GE(SecondsSince(start), 0.5);
  EXPECT_EQ(line.CharsetNote(), "auto: cp437 with no answer");
  const std::string erase(CharsetDetector::kErase);
  EXPECT_EQ(ReadUpTo(pty.master, erase.size(), 2), erase);
  WriteAll(pty.master, "\x1b[1;1Rk\x1b[1;2R\x1b[1;3R");
  EXPECT_EQ(ReadFromLine(line, 7), "k\x1b[1;3R");
  line.SerialSend("\xdb");
  line.Flush();
  EXPECT_EQ(ReadUpTo(pty.master, 1, 0.3), "\xdb");
}

// The bound is kept by the reads too: what comes after it is the call's, late answers apart.
TEST(LinuxLineTest, AutoEndsAtItsBoundWhenTheLineIsReadAfterIt) {
  PtyPair pty;
  Environment env;
  env.Set("DANKMIRE_COM1", pty.slave_name);
  env.Set("DANKMIRE_CHARSET", "auto");
  LinuxLine line({.places = &env});
  OpenPort(line);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  WriteAll(pty.master, "\x1b[1;1Rk");
  EXPECT_EQ(ReadFromLine(line, 1), "k");
  EXPECT_EQ(line.CharsetNote(), "auto: cp437 with no answer");
  EXPECT_EQ(line.SecondsUntilReady(), 0);
}

TEST(LinuxLineTest, ACharsetItCannotReadIsSaidAndTheLineSendsCp437) {
  SocketPair sockets;
  Environment env;
  env.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets.line()));
  env.Set("DANKMIRE_CHARSET", "latin1");
  StderrCapture err;
  LinuxLine line({.places = &env});
  OpenPort(line);
  EXPECT_NE(err.Take().find("DANKMIRE_CHARSET"), std::string::npos);
  EXPECT_EQ(line.CharsetNote(), "");
  line.SerialSend("\xdb");
  line.Flush();
  EXPECT_EQ(ReadUpTo(sockets.peer(), 2, 0.3), "\xdb");
}

TEST(LinuxLineTest, TheDropFilesDescriptorIsTheLineUnlessTheEnvironmentNamesOne) {
  SocketPair handed_over;
  SocketPair named;
  const struct {
    const char* name;
    bool sysop_names_one;  // in DANKMIRE_COM1
    int fd_used;
  } cases[] = {
      {"the drop file's", false, handed_over.line()},
      {"the sysop's", true, named.line()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    if (c.sysop_names_one) env.Set("DANKMIRE_COM1", "fd:" + std::to_string(named.line()));
    LinuxLine line({.places = &env});
    line.SetDefaultDescriptor(1, std::to_string(handed_over.line()));
    OpenPort(line);
    EXPECT_EQ(line.LineFd(), c.fd_used);
    EXPECT_TRUE(fcntl(c.fd_used, F_GETFD) & FD_CLOEXEC);
    line.SerialSend("\xff");
    line.Flush();
    const int peer = c.fd_used == named.line() ? named.peer() : handed_over.peer();
    EXPECT_EQ(ReadUpTo(peer, 2), "\xff\xff");
  }
}

// A socket of the given kind on loopback, bound (and listening) or not; closed at the scope's end.
struct TestSocket {
  TestSocket(int type, bool bind_it, bool listen_it) : fd(socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind_it) {
      EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    if (listen_it) {
      EXPECT_EQ(listen(fd, 0), 0);
    }
  }
  ~TestSocket() { close(fd); }
  // The port it is bound to.
  int Port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return ntohs(address.sin_port);
  }
  int fd;
};

TEST(LinuxLineTest, ADropFileHandleThatIsNoCallerIsLostAtOnce) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  int datagram_pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, datagram_pair), 0);
  const TestSocket listening(SOCK_STREAM, true, true);
  const TestSocket unconnected(SOCK_STREAM, false, false);
  const TestSocket udp(SOCK_DGRAM, true, false);
  // Handles are decimal digits and nothing else.
  const struct {
    const char* name;
    std::string handle;
  } cases[] = {
      {"closed", "987"},
      {"a pipe", std::to_string(pipe_fds[0])},
      {"huge", "2147483647"},
      {"listening TCP", std::to_string(listening.fd)},
      {"unconnected TCP", std::to_string(unconnected.fd)},
      {"UDP", std::to_string(udp.fd)},
      {"a datagram pair", std::to_string(datagram_pair[0])},
      {"negative", "-2"},
      {"very negative", "-100"},
      {"letters after it", std::to_string(listening.fd) + "abc"},
      {"a sign", "+" + std::to_string(listening.fd)},
      {"a control byte", "5\x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    LinuxLine line({.places = &env});
    line.SetDefaultDescriptor(1, c.handle);
    StderrCapture err;
    const auto start = SteadyClock::now();
    OpenPort(line);
    EXPECT_TRUE(line.SerialCarrierLost());
    EXPECT_LT(SecondsSince(start), 1.0);
    const std::string shown = c.handle == "5\x1b" ? "5\\x1B" : c.handle;
    EXPECT_EQ(err.Take(), "dankmire: COM1 line fd:" + shown +
                              " from the drop file is not an open socket or terminal\n");
    EXPECT_EQ(line.WaitFd(), -1);
  }
  for (const int fd : {pipe_fds[0], pipe_fds[1], datagram_pair[0], datagram_pair[1]}) close(fd);
}

// Only a descriptor the process was started with can be the caller's line: any other is one the
// door opened itself, such as its console or a watcher's socket.
TEST(LinuxLineTest, OnlyADescriptorOpenAtTheStartCanBeTheLine) {
  SocketPair before;
  const StartDescriptors start = StartDescriptors::Now();
  SocketPair after;
  EXPECT_TRUE(start.Holds(before.line()));
  EXPECT_FALSE(start.Holds(after.line()));
  EXPECT_FALSE(start.Holds(-1));
  EXPECT_FALSE(start.Holds(StartDescriptors::kLooked));
  const struct {
    const char* name;
    int fd;
    bool named_by_sysop;    // fd:N in DANKMIRE_COM1, else the drop file's handle
    std::string complaint;  // empty: the line is taken
  } cases[] = {
      {"the drop file's, from the start", before.line(), false, ""},
      {"the sysop's, from the start", before.line(), true, ""},
      {"the drop file's, opened since", after.line(), false,
       "dankmire: COM1 line fd:" + std::to_string(after.line()) +
           " from the drop file is not an open socket or terminal\n"},
      {"the sysop's, opened since", after.line(), true,
       "dankmire: cannot use COM1 line fd:" + std::to_string(after.line()) +
           ": not open when the door started\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    if (c.named_by_sysop) env.Set("DANKMIRE_COM1", "fd:" + std::to_string(c.fd));
    LinuxLine line({.places = &env, .start = &start});
    if (!c.named_by_sysop) line.SetDefaultDescriptor(1, std::to_string(c.fd));
    StderrCapture err;
    OpenPort(line);
    EXPECT_EQ(err.Take(), c.complaint);
    EXPECT_EQ(line.SerialCarrierLost(), !c.complaint.empty());
    EXPECT_EQ(line.LineFd(), c.complaint.empty() ? c.fd : -1);
  }
}

// A BBS with many callers hands over a socket numbered high, and may have lowered the limit of
// open files for its doors after opening it: the socket was open at the start all the same. Where
// /proc cannot be read, every number below the limit is asked, and that finds the same.
TEST(LinuxLineTest, AHighDescriptorOpenAtTheStartIsSeen) {
  constexpr int kHigh = 1500;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max <= kHigh + 1) GTEST_SKIP() << "the hard limit of open files is too low";
  rlimit raised = before;
  raised.rlim_cur = kHigh + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  SocketPair handed_over;
  ASSERT_EQ(dup2(handed_over.line(), kHigh), kHigh);
  // The lowest free number: the one a listing of what is open would take for itself.
  const int lowest_free = fcntl(handed_over.line(), F_DUPFD, 0);
  close(lowest_free);

  const StartDescriptors listed = StartDescriptors::Now();
  const StartDescriptors polled = StartDescriptors::Polled();
  EXPECT_TRUE(listed.Holds(kHigh));
  EXPECT_FALSE(listed.Holds(lowest_free));
  for (int fd = -1; fd <= kHigh + 8; ++fd) {
    EXPECT_EQ(listed.Holds(fd), polled.Holds(fd)) << "descriptor " << fd;
  }

  rlimit lowered = before;
  lowered.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_TRUE(StartDescriptors::Now().Holds(kHigh));
  close(kHigh);
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

// A socket the drop file hands over but the sysop replaced must not reach the door's children.
TEST(LinuxLineTest, AHandedOverSocketThatIsNotTheLineIsCloseOnExec) {
  int handed_over[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, handed_over), 0);  // no CLOEXEC, as inherited
  SocketPair named;
  const struct {
    const char* name;
    int port;
  } cases[] = {
      {"another line named for the port", 1},
      {"port 0: a local logon", 0},
      {"another port opened", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fcntl(handed_over[0], F_SETFD, 0);
    Environment env;
    env.Set("DANKMIRE_COM1", "fd:" + std::to_string(named.line()));
    env.Set("DANKMIRE_COM2", "fd:" + std::to_string(named.line()));
    LinuxLine line({.places = &env});
    line.SetDefaultDescriptor(1, std::to_string(handed_over[0]));
    OpenPort(line, c.port);
    EXPECT_TRUE(fcntl(handed_over[0], F_GETFD) & FD_CLOEXEC);
  }
  // The one the line uses is close-on-exec while open and gets its flags back afterwards.
  fcntl(handed_over[0], F_SETFD, 0);
  {
    Environment env;
    LinuxLine line({.places = &env});
    line.SetDefaultDescriptor(1, std::to_string(handed_over[0]));
    OpenPort(line);
    EXPECT_EQ(line.LineFd(), handed_over[0]);
    EXPECT_TRUE(fcntl(handed_over[0], F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_FALSE(fcntl(handed_over[0], F_GETFD) & FD_CLOEXEC);
  close(handed_over[0]);
  close(handed_over[1]);
}

// ---- without a port ----

TEST(LinuxLineTest, WithoutAnOpenPortEveryOperationIsIdle) {
  struct Case {
    const char* name;
    std::function<void(LinuxLine&)> reach;
  };
  const Case cases[] = {
      {"before open", [](LinuxLine&) {}},
      {"port 0", [](LinuxLine& line) { OpenPort(line, 0); }},
      {"after close",
       [](LinuxLine& line) {
         OpenPort(line);
         line.SerialClose();
       }},
      {"after FOSSIL release",
       [](LinuxLine& line) {
         OpenPort(line, 1, 1);
         line.SerialClose();
         line.ReleaseDriver();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair sockets;
    Environment env;
    env.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets.line()));
    LinuxLine line({.places = &env});
    c.reach(line);
    WriteAll(sockets.peer(), "unread");
    line.SerialSend("nothing");
    line.Flush();
    EXPECT_FALSE(Readable(sockets.peer(), 0));
    EXPECT_FALSE(line.SerialDataWaiting());
    EXPECT_EQ(line.SerialReadChar(), 0);
    line.SerialPurgeInput();
    EXPECT_FALSE(line.SerialCarrierLost());
    EXPECT_EQ(line.OutputPending(), 0u);
    EXPECT_EQ(line.WaitFd(), -1);
    EXPECT_FALSE(line.UsesStdio());
    sockets.ClosePeer();
    EXPECT_FALSE(line.SerialCarrierLost());
  }
}

TEST(LinuxLineTest, PortZeroLooksUpNoLine) {
  // Every port named, each look-up counted.
  struct EveryPortNamed : LinePlaces {
    std::string_view LineName(int) const override {
      ++asked;
      return "/nonexistent/line";
    }
    bool AnyHostAllowed() const override { return false; }
    mutable int asked = 0;
  } places;
  LinuxLine line({.places = &places});
  StderrCapture err;
  OpenPort(line, 0);
  EXPECT_EQ(places.asked, 0);
  EXPECT_FALSE(line.SerialCarrierLost());
  EXPECT_EQ(err.Take(), "");
}

// ---- opening ----

TEST(LinuxLineTest, LineThatCannotBeOpenedIsLostFromTheStart) {
  struct Case {
    int port;
    std::string value;
    std::string message;
  };
  const Case cases[] = {
      {1, "/nonexistent/ttyS9",
       "dankmire: cannot open COM1 line /nonexistent/ttyS9: No such file or directory\n"},
      {2, "fd:987", "dankmire: cannot use COM2 line fd:987: Bad file descriptor\n"},
      {3, "fd:socket", "dankmire: COM3 line fd:socket is not a descriptor number\n"},
      {4, "fd:", "dankmire: COM4 line fd: is not a descriptor number\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Environment env;
    env.Set("DANKMIRE_COM" + std::to_string(c.port), c.value);
    LinuxLine line({.places = &env});
    StderrCapture err;
    OpenPort(line, c.port);
    EXPECT_EQ(err.Take(), c.message);
    EXPECT_TRUE(line.SerialCarrierLost());
    EXPECT_FALSE(line.SerialDataWaiting());
    EXPECT_EQ(line.WaitFd(), -1);
    line.SerialSend("into the void");
    line.Flush();
    line.SerialClose();
    EXPECT_FALSE(line.SerialCarrierLost());  // closed: as without a port
  }
}

TEST(LinuxLineTest, PtyDeviceIsRawAndEightBitCleanWhileOpenThenRestored) {
  PtyPair pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  Environment env;
  env.Set("DANKMIRE_COM1", pty.slave_name);
  LinuxLine line({.places = &env});
  OpenPort(line, 1, 0, /*data_bits=*/7, /*parity=*/2);

  termios during{};
  ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(during.c_oflag & OPOST);
  EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(during.c_cflag & PARENB);
  EXPECT_FALSE(line.UsesStdio());
  // A cooked pty would have echoed this back and turned CR into LF.
  WriteAll(pty.master, "\r\x03\x11");
  EXPECT_EQ(ReadFromLine(line, 3), "\r\x03\x11");
  EXPECT_FALSE(Readable(pty.master, 100));

  line.SerialClose();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST(LinuxLineTest, InheritedDescriptorIsCloseOnExecWhileOpenAndGetsItsFlagsBack) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);  // no CLOEXEC, blocking
  Environment env;
  env.Set("DANKMIRE_COM1", "fd:" + std::to_string(fds[0]));
  LinuxLine line({.places = &env});
  OpenPort(line);
  EXPECT_TRUE(fcntl(fds[0], F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(line.WaitFd(), fds[0]);
  line.SerialClose();
  EXPECT_FALSE(fcntl(fds[0], F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
  // The BBS's socket stays open for it.
  EXPECT_EQ(write(fds[0], "k", 1), 1);
  close(fds[0]);
  close(fds[1]);
}

TEST(LinuxLineTest, FossilCloseKeepsTheQueueMeasurableUntilRelease) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Environment env;
  env.Set("DANKMIRE_COM1", "fd:" + std::to_string(fds[0]));
  LinuxLine line({.places = &env});
  int status = 0;
  line.SerialOpen(1, status, 8, 0, 1, 38400, 2, /*use_fossil=*/1);
  line.SerialSend(std::string(1000, 'q'));
  EXPECT_GT(line.OutputPending(), 0u);  // still in the line's own buffer
  line.SerialClose();
  EXPECT_GT(line.OutputPending(), 0u);  // now in the kernel, unread by the far end
  EXPECT_EQ(line.WaitFd(), -1);
  line.SerialSend("after close");
  EXPECT_EQ(ReadUpTo(fds[1], 1000), std::string(1000, 'q'));
  const auto start = SteadyClock::now();
  while (line.OutputPending() > 0 && SecondsSince(start) < 5) Readable(fds[1], 10);
  EXPECT_EQ(line.OutputPending(), 0u);
  EXPECT_TRUE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);  // held until the driver is released
  line.ReleaseDriver();
  EXPECT_FALSE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
  EXPECT_FALSE(Readable(fds[1], 50));  // nothing sent after the close
  close(fds[0]);
  close(fds[1]);
}

TEST(LinuxLineTest, DirectModeReleaseDriverDoesNothing) {
  SocketPair sockets;
  Environment env;
  env.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets.line()));
  LinuxLine line({.places = &env});
  OpenPort(line);
  line.ReleaseDriver();
  line.SerialSend("still open");
  line.Flush();
  EXPECT_EQ(ReadUpTo(sockets.peer(), 10), "still open");
}

// ---- stdio, in a child whose standard input and output are a cooked pty ----

// Bits of the child's exit status, one per failed check.
enum StdioCheck {
  kHookNotCalledOnce = 1,
  kNotStdio = 2,
  kStillCooked = 4,
  kNotEightBit = 8,
  kBlocking = 16,
  kNotRestored = 32,
  kStillNonBlocking = 64,
};

int StdioChild() {
  // Nothing named; each time the line is about to take stdin and stdout counted.
  struct CountsStdioClaims : LinePlaces {
    std::string_view LineName(int) const override { return {}; }
    bool AnyHostAllowed() const override { return false; }
    void TakingStdio() override { ++hooks; }
    int hooks = 0;
  } places;
  int& hooks = places.hooks;
  int failed = 0;
  {
    LinuxLine line({.places = &places});
    int status = 0;
    line.SerialOpen(1, status, 7, 1, 2, 2400, 1, 0);
    termios t{};
    tcgetattr(STDIN_FILENO, &t);
    if (hooks != 1) failed |= kHookNotCalledOnce;
    if (!line.UsesStdio()) failed |= kNotStdio;
    if (t.c_lflag & (ECHO | ICANON)) failed |= kStillCooked;
    if ((t.c_cflag & CSIZE) != CS8 || (t.c_cflag & PARENB)) failed |= kNotEightBit;
    if (!(fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK)) failed |= kBlocking;
    line.SerialSend("raw\n");
    line.SerialClose();
  }
  termios t{};
  tcgetattr(STDIN_FILENO, &t);
  if (!(t.c_lflag & ECHO) || !(t.c_lflag & ICANON)) failed |= kNotRestored;
  if (fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK) failed |= kStillNonBlocking;
  return failed;
}

TEST(LinuxLineTest, StdioLineOnACookedPtyIsRawWhileOpenAndRestoredAfter) {
  PtyPair pty;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pty.slave, STDIN_FILENO);
    dup2(pty.slave, STDOUT_FILENO);
    _exit(StdioChild());
  }
  // Raw output: the LF arrives as it was sent, without the CR a cooked pty adds.
  EXPECT_EQ(ReadUpTo(pty.master, 4), "raw\n");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits of StdioCheck)";
}

// Output on the terminal the line reads from hangs up with it, so the wait watches only the
// input; output on another descriptor is watched for its own hang-up. The child's status is 0
// when HangupFd says so.
TEST(LinuxLineTest, StdoutIsWatchedApartOnlyWhenItIsAnotherTerminal) {
  PtyPair line_pty;
  PtyPair other_pty;
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "the same terminal" : "another terminal");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(line_pty.slave, STDIN_FILENO);
      dup2(same ? line_pty.slave : other_pty.slave, STDOUT_FILENO);
      LinuxLine line;
      OpenPort(line);
      const bool right = line.UsesStdio() && line.WaitFd() == STDIN_FILENO &&
                         line.HangupFd() == (same ? -1 : STDOUT_FILENO);
      _exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// A read that gives 0 bytes is the far end gone, even where poll() shows no hang-up: a socket
// whose caller only shut down sending is readable at its end of file, nothing more.
TEST(LinuxLineTest, AReadOfZeroBytesIsAHangUp) {
  const struct {
    const char* name;
    std::function<void(LinuxLine&)> read;
  } cases[] = {
      {"waiting data", [](LinuxLine& line) { EXPECT_FALSE(line.SerialDataWaiting()); }},
      {"the purge", [](LinuxLine& line) { line.SerialPurgeInput(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair sockets;
    Environment env;
    env.Set("DANKMIRE_COM1", "fd:" + std::to_string(sockets.line()));
    LinuxLine line({.places = &env});
    OpenPort(line);
    ASSERT_FALSE(line.SerialCarrierLost());
    ASSERT_EQ(shutdown(sockets.peer(), SHUT_WR), 0);
    ASSERT_TRUE(Readable(sockets.line(), 2000));
    // A read of 0 bytes sets no errno: what is left there from before must not decide.
    errno = EAGAIN;
    c.read(line);
    EXPECT_EQ(line.WaitFd(), -1);  // lost by that read itself, before any carrier check
    EXPECT_TRUE(line.SerialCarrierLost());
  }
}

// The child's checks of a stdio line whose stdin is quiet and whose stdout is a socket; 0 when
// the line tells the hang-up of stdout alone. `go` is readable once the parent has let go of
// its copy of `output_peer`.
int HangUpOnOutputChild(int output_peer, int go) {
  LinuxLine line;
  OpenPort(line);
  if (!line.UsesStdio()) return 1;
  if (line.SerialCarrierLost()) return 2;
  close(output_peer);
  char byte = 0;
  if (read(go, &byte, 1) != 1) return 3;
  if (!line.SerialCarrierLost()) return 4;
  line.SerialClose();
  return 0;
}

TEST(LinuxLineTest, POLLHUPOnASeparateOutputDescriptorIsAHangUp) {
  SocketPair input;   // stays open and quiet
  SocketPair output;  // its peer closes: POLLHUP on stdout only
  int go[2] = {-1, -1};
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(input.line(), STDIN_FILENO);
    dup2(output.line(), STDOUT_FILENO);
    _exit(HangUpOnOutputChild(output.peer(), go[0]));
  }
  output.ClosePeer();
  EXPECT_EQ(write(go[1], "x", 1), 1);
  close(go[0]);
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check (see HangUpOnOutputChild)";
}

// A stdio line that happens to be a socket (a BBS that gives the door a socket pair as stdin
// and stdout) carries plain bytes: only a socket the drop file or fd:N hands over is a telnet
// connection. The child's exit status is 0 when byte 255 went out alone and came in as data.
int StdioSocketChild() {
  LinuxLine line;
  OpenPort(line);
  if (!line.UsesStdio()) return 1;
  line.SerialSend("\xff\xfd\x05");
  line.Flush();
  if (ReadFromLine(line, 3) != "\xff\xfb\x01") return 2;
  line.SerialClose();
  return 0;
}

TEST(LinuxLineTest, ASocketOnStandardIoSpeaksNoTelnet) {
  SocketPair sockets;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(sockets.line(), STDIN_FILENO);
    dup2(sockets.line(), STDOUT_FILENO);
    _exit(StdioSocketChild());
  }
  EXPECT_EQ(ReadUpTo(sockets.peer(), 4, 0.3), "\xff\xfd\x05");
  WriteAll(sockets.peer(), "\xff\xfb\x01");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check (see StdioSocketChild)";
}

// ---- a relay the door connects to: tcp:HOST:PORT ----

// A listener on a loopback address of the family, and the connection the door makes to it.
class Relay {
 public:
  explicit Relay(int family) : listener_(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *a;
    }
    listening_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                 listen(listener_, 1) == 0 &&
                 getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  ~Relay() {
    if (caller_ >= 0) close(caller_);
    close(listener_);
  }
  bool listening() const { return listening_; }
  int port() const { return port_; }
  // The door's connection, once it has been made (bounded).
  int Caller() {
    if (caller_ < 0 && Readable(listener_, 2000)) caller_ = accept4(listener_, nullptr, nullptr, 0);
    return caller_;
  }
  void CloseCaller() {
    close(caller_);
    caller_ = -1;
  }

 private:
  int listener_;
  bool listening_ = false;
  int port_ = 0;
  int caller_ = -1;
};

TEST(LinuxLineTest, ATcpLineConnectsToARelayOnThisMachineAndCarriesPlainBytes) {
  const struct {
    const char* name;
    int family;
    std::string host;
    std::map<std::string, std::string> more_env;
  } cases[] = {
      {"IPv4", AF_INET, "127.0.0.1", {}},
      {"localhost", AF_INET, "localhost", {}},
      {"IPv6", AF_INET6, "[::1]", {}},
      // The any-address reaches this machine too, but only a sysop who allows other hosts.
      {"another host, allowed", AF_INET, "0.0.0.0", {{"DANKMIRE_TCP_ANY_HOST", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Relay relay(c.family);
    if (!relay.listening()) {
      ADD_FAILURE() << "no loopback listener for " << c.name;
      continue;
    }
    Environment env;
    env.Set("DANKMIRE_COM1", "tcp:" + c.host + ":" + std::to_string(relay.port()));
    for (const auto& [name, value] : c.more_env) env.Set(name, value);
    LinuxLine line({.places = &env});
    StderrCapture err;
    OpenPort(line);
    EXPECT_EQ(err.Take(), "");
    const int caller = relay.Caller();
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(fcntl(line.LineFd(), F_GETFD) & FD_CLOEXEC);
    line.SerialSend("\xff\xfd\x05 plain");
    line.Flush();
    EXPECT_EQ(ReadUpTo(caller, 9), "\xff\xfd\x05 plain");
    WriteAll(caller, "\xff\xfb\x01\r\n");
    EXPECT_EQ(ReadFromLine(line, 5), "\xff\xfb\x01\r\n");
    EXPECT_FALSE(line.SerialCarrierLost());
    // The relay's close is the caller's hang-up.
    relay.CloseCaller();
    const auto closed = SteadyClock::now();
    while (!line.SerialCarrierLost() && SecondsSince(closed) < 2.0) Readable(line.LineFd(), 50);
    EXPECT_TRUE(line.SerialCarrierLost());
    line.SerialClose();
  }
}

TEST(LinuxLineTest, ATcpLineThatCannotConnectIsLostWithTheReason) {
  // A port nobody listens on: bound, then let go.
  const int closed_port = TestSocket(SOCK_STREAM, true, false).Port();
  // A listener whose queue is full leaves the next connection unanswered.
  const TestSocket full(SOCK_STREAM, true, true);
  const int first = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in full_address{};
  full_address.sin_family = AF_INET;
  full_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  full_address.sin_port = htons(static_cast<std::uint16_t>(full.Port()));
  connect(first, reinterpret_cast<sockaddr*>(&full_address), sizeof full_address);
  pollfd connected{first, POLLOUT, 0};
  ASSERT_EQ(poll(&connected, 1, 2000), 1);
  const std::string refused = "127.0.0.1:" + std::to_string(closed_port);
  const std::string silent = "127.0.0.1:" + std::to_string(full.Port());
  const std::string not_address = " is not tcp:HOST:PORT with HOST an IP address or localhost\n";
  const struct {
    std::string address;
    std::string message;
  } cases[] = {
      {refused, "dankmire: cannot connect COM1 line tcp:" + refused + ": Connection refused\n"},
      {silent,
       "dankmire: cannot connect COM1 line tcp:" + silent + ": no answer within 0.5 seconds\n"},
      {"10.1.2.3:23",
       "dankmire: COM1 line tcp:10.1.2.3:23 is not on this machine; set "
       "DANKMIRE_TCP_ANY_HOST=1 to allow another host\n"},
      {"[2001:db8::1]:23",
       "dankmire: COM1 line tcp:[2001:db8::1]:23 is not on this machine; set "
       "DANKMIRE_TCP_ANY_HOST=1 to allow another host\n"},
      {"bbs.example.org:23", "dankmire: COM1 line tcp:bbs.example.org:23" + not_address},
      {"127.0.0.1", "dankmire: COM1 line tcp:127.0.0.1" + not_address},
      {"127.0.0.1:", "dankmire: COM1 line tcp:127.0.0.1:" + not_address},
      {"127.0.0.1:0", "dankmire: COM1 line tcp:127.0.0.1:0" + not_address},
      {"127.0.0.1:65536", "dankmire: COM1 line tcp:127.0.0.1:65536" + not_address},
      {"127.0.0.1:+23", "dankmire: COM1 line tcp:127.0.0.1:+23" + not_address},
      {"127.1:23", "dankmire: COM1 line tcp:127.1:23" + not_address},
      {"::1:23", "dankmire: COM1 line tcp:::1:23" + not_address},
      {"[::1]", "dankmire: COM1 line tcp:[::1]" + not_address},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    Environment env;
    env.Set("DANKMIRE_COM1", "tcp:" + c.address);
    LinuxLine line({.places = &env});
    line.SetConnectSeconds(0.5);
    StderrCapture err;
    const auto start = SteadyClock::now();
    OpenPort(line);
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_EQ(err.Take(), c.message);
    EXPECT_TRUE(line.SerialCarrierLost());
    EXPECT_EQ(line.WaitFd(), -1);
  }
  close(first);
}

}  // namespace
}  // namespace dankmire
