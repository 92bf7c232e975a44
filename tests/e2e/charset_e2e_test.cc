// A caller whose terminal shows UTF-8: DANKMIRE_CHARSET=utf-8 over a pty, and auto over a pty
// and a handed-over telnet socket, where the door asks the client what it is. What the caller
// receives is checked against a CP437 table of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "tests/e2e/call_driver.h"

namespace dankmire::e2e {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Steady = std::chrono::steady_clock;

// The glyphs of CP437's upper half, 16 a row, as a PC shows them.
const char* const kUpperHalf[] = {
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "áíóúñÑªº¿⌐¬½¼¡«»", "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "αßΓπΣσµτΦΘΩδ∞φε∩", "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0",
};

// CP437 text as a UTF-8 terminal must be sent it: bytes below 0x80 as they are.
std::string AsUtf8(std::string_view cp437) {
  static const std::vector<std::string> glyphs = [] {
    std::vector<std::string> out;
    for (const char* row : kUpperHalf) {
      for (const char* c = row; *c != '\0';) {
        std::size_t length = 1;
        while ((static_cast<unsigned char>(c[length]) & 0xc0) == 0x80) ++length;
        out.emplace_back(c, length);
        c += length;
      }
    }
    return out;
  }();
  EXPECT_EQ(glyphs.size(), 128u);
  std::string out;
  for (const char ch : cp437) {
    const auto b = static_cast<unsigned char>(ch);
    out += b < 0x80 ? std::string(1, ch) : glyphs.at(b - 0x80);
  }
  return out;
}

// The intro's first line as the game directory has it.
std::string IntroFirstLine(const GameDir& dir) {
  const std::string intro = dir.Read("intro.ans").value_or("");
  return intro.substr(0, intro.find("\r\n"));
}

// The add-on stands in for the real one: the game writes the player's file before it starts.
void InstallDoctor(const GameDir& dir) {
  dir.Write("doctor.exe", "#!/bin/sh\n");
  std::filesystem::permissions(dir.path() / "doctor.exe", std::filesystem::perms::owner_all);
}

std::optional<std::string> WaitForFile(Call& call, const std::string& name) {
  const auto deadline = Steady::now() + 10s;
  while (Steady::now() < deadline) {
    if (auto text = call.dir().Read(name); text && !text->empty()) return text;
    call.Settle(20ms, 100ms);
  }
  return std::nullopt;
}

std::string LastLogLine(const GameDir& dir) {
  std::string log = dir.Read("DANKMIRE.LOG").value_or("");
  while (!log.empty() && log.back() == '\n') log.pop_back();
  return log.substr(log.rfind('\n') + 1);
}

// Types a name at the name prompt in the writes given, Enter on its own; at the main menu after.
bool EnterName(Call& call, const std::vector<std::string>& writes, const std::string& echo) {
  const std::size_t from = call.line().output().size();
  for (const std::string& w : writes) {
    const std::size_t before = call.line().output().size();
    call.line().Send(w);
    call.Settle(60ms, 2s);
    // Each write reaches the door as a read of its own.
    if (call.line().output().size() == before && !w.empty()) call.Settle(200ms, 2s);
  }
  if (!call.WaitLine(echo, 5s, from)) return false;
  const std::size_t menu_from = call.line().output().size();
  call.line().Send("\r");
  return call.WaitLine("Choose A Option:", 5s, menu_from);
}

// The player's file as the game writes it for the add-on (D at the main menu).
std::optional<std::string> PlayerFile(Call& call, const std::string& file_name) {
  call.Settle(100ms, 1s);
  call.line().Send("D");
  return WaitForFile(call, file_name);
}

Launch Utf8Launch(const char* charset = "utf-8") {
  Launch launch;
  launch.env["DANKMIRE_CHARSET"] = charset;
  return launch;
}

TEST(CharsetE2E, AUtf8CallerGetsTheArtAsUtf8AndTypesANameWithAnAccent) {
  Call call;
  InstallDoctor(call.dir());
  const std::string first_line = IntroFirstLine(call.dir());
  ASSERT_GT(first_line.find('\xb0'), 0u);
  call.Start(Utf8Launch());
  ASSERT_TRUE(call.WaitLine(AsUtf8(first_line), 10s)) << call.line().output();
  EXPECT_EQ(call.line().output().find('\xb0'), std::string::npos) << "no CP437 byte as it is";
  ASSERT_TRUE(call.ToNamePrompt());

  // é cut between two writes is one character: one echo, one byte of the name.
  ASSERT_TRUE(EnterName(call, {"Jos\xc3", "\xa9"}, "Jos\xc3\xa9"));
  const std::optional<std::string> record = PlayerFile(call, "Jos\x82");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->substr(0, 7), "\"Jos\x82\",");
  ASSERT_TRUE(call.WaitLine("Choose A Option:", 5s, call.line().output().size() - 200));

  // The stats screen shows the name as typed.
  call.Settle(100ms, 1s);
  const std::size_t stats_from = call.line().output().size();
  call.line().Send("Y");
  ASSERT_TRUE(call.WaitLine("To Continue", 5s, stats_from));
  EXPECT_NE(call.line().output().find("\x1b[8;6HJos\xc3\xa9", stats_from), std::string::npos);

  call.door().Signal(SIGHUP);
  EXPECT_EQ(call.Wait(6s), 0);
  EXPECT_NE(LastLogLine(call.dir()).find(": carrier lost (utf-8)"), std::string::npos)
      << LastLogLine(call.dir());
  call.ExpectLeftNothingBehind();
}

// A name of fifteen accented letters fills the field (thirty bytes of UTF-8 would be cut at
// fifteen); a character CP437 has not is '?', and bytes that are no UTF-8 never reach the file.
TEST(CharsetE2E, NamesCountCharactersAndOnlyCp437ReachesThePlayerFile) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::string echo;
    std::string file;    // its name: the first eleven characters
    std::string stored;  // the record's first field
  } cases[] = {
      {"fifteen accented letters",
       {"ÇüéâäàåçêëèïîìÄ"},
       "ÇüéâäàåçêëèïîìÄ",
       "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a",
       "\"\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\""},
      {"an emoji and bytes that are no UTF-8",
       {"B\xffu\xf0\x9f\x98\x80",
        "\x80"
        "d\xe2\x82"},
       "Bu?d",
       "Bu?d",
       "\"Bu?d\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    InstallDoctor(call.dir());
    call.Start(Utf8Launch());
    ASSERT_TRUE(call.ToNamePrompt());
    ASSERT_TRUE(EnterName(call, c.writes, c.echo));
    const std::optional<std::string> record = PlayerFile(call, c.file);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->substr(0, c.stored.size() + 1), c.stored + ",");
    call.door().Signal(SIGHUP);
    EXPECT_EQ(call.Wait(6s), 0);
  }
}

// Not a socket: auto is the cursor probe alone. The terminal's answers never reach a prompt,
// and the probe's character is blanked before the first screen.
TEST(CharsetE2E, AutoOnAPtyAsksWhereTheCursorIs) {
  const std::string probe = "\x1b[1;1H\x1b[6n\xc3\xa9\x1b[6n";
  struct Case {
    const char* name;
    std::string answer;  // empty: none
    const char* log;
  } cases[] = {
      {"one column: UTF-8", "\x1b[1;1R\x1b[1;2R", "(auto: utf-8 by the cursor probe)"},
      {"two columns: CP437", "\x1b[1;1R\x1b[1;3R", "(auto: cp437 by the cursor probe)"},
      {"no answer: CP437 within the bound", "", "(auto: cp437 with no answer)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call;
    const std::string first_line = IntroFirstLine(call.dir());
    const auto start = Steady::now();
    call.Start(Utf8Launch("auto"));
    ASSERT_TRUE(call.WaitLine(probe, 5s));
    EXPECT_EQ(call.line().output().find(probe), 0u) << "the probe comes first";
    if (!c.answer.empty()) call.line().Send(c.answer);
    const bool utf8 = c.answer.ends_with("2R");
    ASSERT_TRUE(call.WaitLine(utf8 ? AsUtf8(first_line) : first_line, 10s));
    if (c.answer.empty()) {
      EXPECT_LT(Steady::now() - start, 6s);  // a second, with room for a loaded machine
    }
    const std::string& out = call.line().output();
    const std::size_t erase = out.find("\x1b[1;1H  \x1b[1;1H", probe.size());
    EXPECT_LT(erase, out.find("\x1b[2J")) << "blanked before the first screen";
    ASSERT_TRUE(call.ToNamePrompt()) << "the answers were no keys for the pauses";
    call.door().Signal(SIGHUP);
    EXPECT_EQ(call.Wait(6s), 0);
    EXPECT_NE(LastLogLine(call.dir()).find(c.log), std::string::npos) << LastLogLine(call.dir());
  }
}

// The caller's telnet client on a socket the door inherits, as from DOOR32.SYS. It answers the
// door's terminal-type question with `terminal` (or refuses it when empty, or stays silent when
// `silent`), and the cursor probe when `cursor_columns` is 1 or 2.
class TelnetCaller {
 public:
  struct Behaviour {
    std::string terminal;
    bool silent = false;
    int cursor_columns = 0;
  };

  explicit TelnetCaller(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client_ = fds[0];
    // Far from the descriptors a process starts with, and inherited.
    door_ = fcntl(fds[1], F_DUPFD, 40);
    close(fds[1]);
    fcntl(client_, F_SETFL, O_NONBLOCK);
  }
  ~TelnetCaller() {
    if (client_ >= 0) close(client_);
    if (door_ >= 0) close(door_);
  }

  void Start(Call& call) {
    call.dir().Write("bbs/node1/DOOR32.SYS", "2\n" + std::to_string(door_) +
                                                 "\n38400\nBBS\n2\nTest Caller\nTest Caller\n90\n"
                                                 "60\n1\n1\n");
    StartOptions tool;
    tool.binary = DANKMIRE_NODES_BINARY;
    tool.args = {
        "set",    "DANKMIRE.INF", "1", "--path", (call.dir().path() / "bbs/node1").string(),
        "--drop", "DOOR32.SYS"};
    tool.cwd = call.dir().path();
    DoorProcess nodes(tool);
    ASSERT_EQ(nodes.Wait(10s), 0) << nodes.stderr_text();
    call.Start(Utf8Launch("auto"));
    close(door_);
    door_ = -1;
  }

  // Reads and answers until `text` has come in the data (after `from`).
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout, std::size_t from = 0) {
    const auto deadline = Steady::now() + timeout;
    for (;;) {
      Pump();
      if (data_.find(text, std::min(from, data_.size())) != std::string::npos) return true;
      if (Steady::now() >= deadline) return false;
      pollfd p{client_, POLLIN, 0};
      poll(&p, 1, 20);
    }
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(client_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  const std::string& data() const { return data_; }
  const std::string& raw() const { return raw_; }

 private:
  void Pump() {
    char buffer[65536];
    for (ssize_t n; (n = read(client_, buffer, sizeof buffer)) > 0;) {
      raw_.append(buffer, static_cast<std::size_t>(n));
      for (ssize_t i = 0; i < n; ++i) Decode(buffer[i]);
    }
  }
  void Decode(char c) {
    if (command_.empty() && c != '\xff') {
      data_ += c;
      if (data_.ends_with("\x1b[6n")) AnswerCursor();
      return;
    }
    command_ += c;
    if (command_ == "\xff\xff") {
      data_ += '\xff';
      command_.clear();
    } else if (command_ == "\xff\xfd\x18") {  // DO TERMINAL-TYPE
      if (!behaviour_.silent) Send(behaviour_.terminal.empty() ? "\xff\xfc\x18" : "\xff\xfb\x18");
      command_.clear();
    } else if (command_ == "\xff\xfa\x18\x01\xff\xf0") {  // SEND
      // Once, as a client that had agreed before the door asks; one that refuses says nothing.
      if (!behaviour_.terminal.empty() && !answered_) {
        Send("\xff\xfa\x18\x00"s + behaviour_.terminal + "\xff\xf0");
      }
      answered_ = true;
      command_.clear();
    } else if (command_.size() == 3 && command_[1] != '\xfa') {
      command_.clear();  // another negotiation: nothing to answer here
    } else if (command_.size() > 16) {
      command_.clear();
    }
  }
  void AnswerCursor() {
    if (behaviour_.cursor_columns == 0) return;
    ++cursor_asks_;
    Send(cursor_asks_ == 1 ? "\x1b[1;1R"
                           : "\x1b[1;" + std::to_string(1 + behaviour_.cursor_columns) + "R");
  }

  Behaviour behaviour_;
  int client_ = -1;
  int door_ = -1;
  std::string raw_;
  std::string data_;
  std::string command_;
  int cursor_asks_ = 0;
  bool answered_ = false;
};

TEST(CharsetE2E, AutoOnATelnetSocketAsksTheTerminalTypeThenTheCursor) {
  struct Case {
    const char* name;
    TelnetCaller::Behaviour client;
    bool utf8;
    const char* log;
  } cases[] = {
      {"xterm", {"xterm-256color"}, true, "(auto: utf-8 by the terminal type xterm-256color)"},
      {"SyncTERM", {"syncterm"}, false, "(auto: cp437 by the terminal type syncterm)"},
      {"refused, then the probe", {"", false, 1}, true, "(auto: utf-8 by the cursor probe)"},
      {"silent, then the probe", {"", true, 2}, false, "(auto: cp437 by the cursor probe)"},
      {"neither", {"", true, 0}, false, "(auto: cp437 with no answer)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(Line::kHandedOver, GameFiles::kAsShipped);
    TelnetCaller client(c.client);
    const std::string first_line = IntroFirstLine(call.dir());
    const auto start = Steady::now();
    client.Start(call);
    ASSERT_TRUE(client.WaitFor(c.utf8 ? AsUtf8(first_line) : first_line, 10s)) << client.data();
    // Two seconds at most, with room for a loaded machine.
    EXPECT_LT(Steady::now() - start, 7s);
    const bool probed = c.client.terminal.empty();
    EXPECT_EQ(client.data().find("\x1b[6n") != std::string::npos, probed);
    // No byte 255 in a UTF-8 screen, so nothing was escaped in it.
    if (c.utf8) {
      EXPECT_EQ(client.raw().find('\xff', client.raw().find("\x1b[2J")), std::string::npos);
    }
    // The pauses take keys: nothing of the answers was left for them.
    for (int pause = 0; pause < 3; ++pause) {
      const std::size_t from = client.data().size();
      ASSERT_TRUE(client.WaitFor("Continue", 5s, from > 200 ? from - 200 : 0));
      call.Settle(100ms, 1s);
      client.Send(" ");
    }
    ASSERT_TRUE(client.WaitFor("What is your name?:", 5s));
    call.door().Signal(SIGHUP);
    EXPECT_EQ(call.Wait(6s), 0);
    EXPECT_NE(LastLogLine(call.dir()).find(c.log), std::string::npos) << LastLogLine(call.dir());
  }
}

}  // namespace
}  // namespace dankmire::e2e
