// The local console and keyboard over a real pty pair: raw mode, drawing, bells, handing the
// terminal to a child, and a terminal that goes away or stops reading.
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/ansi_interpreter.h"
#include "platform/keyboard.h"
#include "platform/local_terminal.h"
#include "platform/terminal_keyboard.h"
#include "pty_harness.h"
#include "vt_model.h"

namespace dankmire {
namespace {

using testing::VtModel;

TEST(TerminalConsoleTest, HeadlessKeepsTheScreen) {
  TerminalConsole console(nullptr);
  EXPECT_TRUE(console.Headless());
  EXPECT_EQ(console.TerminalFd(), -1);
  console.Write(
      "a\xff"
      "b\xfe\a");
  EXPECT_EQ(console.screen().RowTrimmed(1), "a b\xfe");
  console.SetCursor(30, 0);
  EXPECT_EQ(console.CursorRow(), 25);
  EXPECT_EQ(console.CursorCol(), 1);
  console.SetCursor(22, 52);
  console.Write("X");
  EXPECT_EQ(console.screen().at(22, 52).ch, 'X');
  EXPECT_EQ(console.CursorCol(), 53);
  console.Flush();
  console.Bell();
  console.Suspend();
  console.Resume();
  console.DetachStdio();
}

TEST(TerminalConsoleTest, WriteTextPutsGlyphsWithoutActingOnThem) {
  TerminalConsole console(nullptr);
  console.Write("\x1b[2;1Hkeep\x1b[0;1;33;44m");
  console.SetCursor(1, 75);
  console.WriteText("\x1b[2J\r\n\a\xff!");
  const Screen& s = console.screen();
  // Cut at column 80: nothing wraps, scrolls, clears or rings.
  EXPECT_EQ(s.RowText(1).substr(74), std::string("\x1b[2J\r\n", 6));
  EXPECT_EQ(s.RowTrimmed(2), "keep");
  EXPECT_EQ(s.at(1, 75).attr, 0x1e);  // the colour Write set
  EXPECT_EQ(console.CursorRow(), 1);
  EXPECT_EQ(console.CursorCol(), 80);
  console.SetCursor(3, 1);
  console.WriteText(
      "a\xff"
      "b");
  // Asked again: a headless console keeps a text, as it keeps bytes, until the screen is asked.
  EXPECT_EQ(console.screen().RowTrimmed(3), "a b");
  EXPECT_EQ(console.CursorCol(), 4);
}

TEST(TerminalConsoleTest, HeadlessTakesHugeInput) {
  TerminalConsole console(nullptr);
  const std::string line = std::string(79, '\xdb') + "\xff\r\n";
  std::string file;
  while (file.size() < (10u << 20)) file += line;
  console.Write(file);
  EXPECT_EQ(console.screen().RowText(1), std::string(79, '\xdb') + " ");
  EXPECT_EQ(console.CursorRow(), 25);
}

// What a console that interprets every byte at once holds: the interpreter and the screen fed
// as Write, SetCursor and WriteText feed them.
struct EagerScreen {
  AnsiInterpreter interpreter;
  Screen screen;

  void Write(std::string bytes) {
    std::replace(bytes.begin(), bytes.end(), '\xff', ' ');
    interpreter.Feed(bytes, screen);
  }
  void SetCursor(int row, int col) {
    screen.cursor_row = std::clamp(row, 1, Screen::kRows);
    screen.cursor_col = std::clamp(col, 1, Screen::kCols);
  }
  void WriteText(std::string_view text) { PutText(text, interpreter.attr(), screen); }
};

// Bytes of every kind a clear can fall among: colours (reverse too), the cursor saved before a
// clear and put back after it, clears split between writes, sequences left open, byte 255.
std::string ScreenSoup(std::mt19937& random, std::size_t pieces) {
  static const std::vector<std::string> kPieces = {"\x1b[2J",
                                                   "\x1b[2J",
                                                   "\x1b[",
                                                   "2J",
                                                   "\x1b[2",
                                                   "J",
                                                   "\x1b",
                                                   "[2J",
                                                   "\x1b[s",
                                                   "\x1b[u",
                                                   "\x1b[3;4s",
                                                   "1;2s",
                                                   "\x1b[1m",
                                                   "\x1b[44m",
                                                   "\x1b[0m",
                                                   "\x1b[1;33;44m",
                                                   "\x1b[7m",
                                                   "\x1b[5;31m",
                                                   "\x1b[m",
                                                   "\x1b[0;1;32;40m",
                                                   "\x1b[10;70H",
                                                   "\x1b[25;1H",
                                                   "\x1b[3A",
                                                   "\x1b[K",
                                                   "\x1b[1J",
                                                   "\x1b[?25l",
                                                   "\x1b(B",
                                                   "\x1b(",
                                                   "\x1b[38:5:1m",
                                                   "\x1b[1;",
                                                   "Some text ",
                                                   "\xdb\xdb\xb1\xb0",
                                                   "\xff",
                                                   "\r\n",
                                                   "\n",
                                                   "\b",
                                                   "\t",
                                                   "\a",
                                                   std::string(85, 'w'),
                                                   std::string("\0", 1)};
  std::string out;
  for (std::size_t i = 0; i < pieces; ++i) out += kPieces[random() % kPieces.size()];
  return out;
}

// A headless console keeps what nobody looks at and interprets it when asked; whenever it is
// asked, and whatever came between, it holds the screen interpreting every byte at once gives.
TEST(TerminalConsoleTest, KeptBytesGiveTheScreenEveryByteInterpretedGives) {
  std::mt19937 random(22);
  std::vector<std::string> streams;
  const std::filesystem::path corpus =
      std::filesystem::path(DANKMIRE_SOURCE_DIR) / "fuzz/corpus/fuzz_ansi";
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    streams.push_back(bytes);
    // The same screen file drawn again and again, as a menu is.
    streams.push_back("\x1b[2J" + bytes + "\x1b[s\x1b[0m\x1b[2J" + bytes + "\x1b[u\x1b[2J" + bytes);
  }
  for (int i = 0; i < 40; ++i) streams.push_back(ScreenSoup(random, 2000));
  streams.push_back(ScreenSoup(random, 20000));  // beyond what is kept without a clear
  ASSERT_GT(streams.size(), 40u);

  // Once with only the screen asked for now and then, once with cursor moves and texts among
  // the writes as well.
  for (const bool moves : {false, true}) {
    for (std::size_t n = 0; n < streams.size(); ++n) {
      SCOPED_TRACE("stream " + std::to_string(n) + (moves ? " with moves" : ""));
      const std::string& stream = streams[n];
      TerminalConsole console(nullptr);
      EagerScreen eager;
      for (std::size_t at = 0; at < stream.size();) {
        // Often a few bytes only, so writes end inside sequences and clears.
        const std::size_t most = random() % 3 == 0 ? 4 : 300;
        const std::size_t length = std::min<std::size_t>(stream.size() - at, 1 + random() % most);
        const std::string piece = stream.substr(at, length);
        at += length;
        console.Write(piece);
        eager.Write(piece);
        // Moves often, so some fall inside a clear; the screen asked for rarely, so much is kept.
        const unsigned what = random() % (moves ? 48 : 16);
        if (!moves) {
          if (what == 0) {
            ASSERT_TRUE(console.screen() == eager.screen) << "at byte " << at;
          }
        } else if (what < 6) {
          const int row = static_cast<int>(random() % 30) - 2;
          const int col = static_cast<int>(random() % 90) - 5;
          console.SetCursor(row, col);
          eager.SetCursor(row, col);
        } else if (what == 6) {
          console.WriteText("name\x1b[2J\xff");
          eager.WriteText("name\x1b[2J\xff");
        } else if (what == 7) {
          ASSERT_EQ(console.CursorRow(), eager.screen.cursor_row) << "at byte " << at;
          ASSERT_EQ(console.CursorCol(), eager.screen.cursor_col) << "at byte " << at;
        } else if (what == 8) {
          ASSERT_TRUE(console.screen() == eager.screen) << "at byte " << at;
        }
      }
      // The colour the interpreter ends with, as a text written in it shows.
      console.WriteText("end");
      eager.WriteText("end");
      ASSERT_TRUE(console.screen() == eager.screen);
    }
  }
}

// Watchers as the console sees them: none until `watched`, then the screen at each flush.
class SinkForTest : public ScreenSink {
 public:
  bool Watched() const override { return watched; }
  void Publish(const Screen& screen) override { published = screen; }
  void SetScreenSource(ScreenSource source) override { source_ = std::move(source); }
  const Screen& Source() const { return source_(); }

  bool watched = false;
  Screen published;

 private:
  ScreenSource source_;
};

// A watcher who comes in the middle of a screen, after screens whose status bar rows, values
// and title (texts) and cursor moves were only kept, gets the screen of a watcher there all
// along, and from then on the same screens.
TEST(TerminalConsoleTest, AWatcherWhoComesAfterKeptBarsSeesWhatOneThereAllAlongSees) {
  SinkForTest late_sink, early_sink;
  early_sink.watched = true;
  TerminalConsole late(nullptr, nullptr, {}, &late_sink);
  TerminalConsole early(nullptr, nullptr, {}, &early_sink);
  const auto write = [&](std::string_view bytes) {
    late.Write(bytes);
    early.Write(bytes);
  };
  const auto text = [&](std::string_view t) {
    late.WriteText(t);
    early.WriteText(t);
  };
  const auto locate = [&](int row, int col) {
    const std::string move = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    write(move);
    late.SetCursor(row, col);
    early.SetCursor(row, col);
  };
  const std::string blanks(79, ' ');
  const std::string menu =
      "\x1b[0;1;32mSmoke \x1b[0;32;42mG\xff\x1b[0;1;32m Dealer\r\n\x1b[7mreverse\x1b[0m "
      "wrapping" +
      std::string(90, 'w') + "\r\n\x1b[s";
  for (int screen = 0; screen < 40; ++screen) {
    // A clear of the screen, then the bar drawn over it as the door draws it.
    write("\x1b[0m\x1b[1;37m\x1b[40m");
    locate(1, 1);
    write("\r\n\r\n\x1b[2J");
    write("\x1b[24;1H\x1b[0;1;33;44m" + blanks);
    write("\x1b[25;1H" + blanks);
    locate(1, 1);
    write("\x1b[24;2H\x1b[0;1;33;44mUser:");
    write("\x1b[24;8H");
    text("A name\x1b[2J\xff" + std::to_string(screen));
    write("\x1b[25;56H");
    text(std::to_string(60 - screen));
    locate(24, 40);
    write("\x1b[0m\x1b[24;25H\x1b[0;1;31;44m   ");
    text("Title");
    write("   ");
    locate(1, 1);
    write("\x1b[0m\x1b[1;37m\x1b[40m");
    // The screen file, a watcher coming in the middle of the last one.
    write(menu.substr(0, menu.size() / 2));
    if (screen == 39) late_sink.watched = true;
    ASSERT_TRUE(late_sink.Source() == early_sink.Source()) << "screen " << screen;
    write(menu.substr(menu.size() / 2));
    write("\x1b[22;35H\x1b[0m\x1b[33m\x1b[40mChoose A Option:");
    late.Flush();
    early.Flush();
  }
  EXPECT_TRUE(late_sink.published == early_sink.published);
  EXPECT_EQ(late_sink.published.RowTrimmed(24).substr(0, 14), " User: A name\x1b");
}

class TerminalOverPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    name_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    CloseMaster();
    close(slave_);
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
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

  void Type(std::string_view keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  bool Raw() const { return e2e::IsRaw(slave_); }
  bool Cooked() const { return e2e::IsCooked(slave_); }

  std::unique_ptr<LocalTerminal> OpenTerminal() {
    auto terminal = LocalTerminal::OpenDevice(name_);
    EXPECT_NE(terminal, nullptr);
    return terminal;
  }

  void Resize(unsigned short rows, unsigned short cols) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }

  // Fills the terminal's output buffers, which nobody reads, with what changes nothing on
  // the screen (a colour reset), until they take no more.
  void FillUp() {
    const int flags = fcntl(slave_, F_GETFL);
    fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
    std::string resets;
    while (resets.size() < 4096) resets += "\x1b[0m";
    // The kernel moves what was written on in the background, making a little room again.
    for (int refused = 0; refused < 20;) {
      if (write(slave_, resets.data(), resets.size()) > 0) {
        refused = 0;
      } else {
        ++refused;
        poll(nullptr, 0, 10);
      }
    }
    fcntl(slave_, F_SETFL, flags);
  }

  // Runs the console's part of the door's wait, reading the terminal meanwhile, until `done`
  // or 5 s have passed; what the terminal got.
  std::string ServeUntil(TerminalConsole& console,
                         const std::function<bool(const std::string&)>& done) {
    std::string out;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done(out) && std::chrono::steady_clock::now() < give_up) {
      std::vector<pollfd> fds;
      console.AddPollFds(fds);
      const std::size_t own = fds.size();
      fds.push_back(pollfd{master_, POLLIN, 0});
      poll(fds.data(), fds.size(), 100);
      console.Serve(fds.data(), own);
      char buffer[4096];
      for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return out;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

TEST_F(TerminalOverPtyTest, RawWhileOpenRestoredAfter) {
  ASSERT_TRUE(Cooked());
  {
    auto terminal = OpenTerminal();
    TerminalConsole console(terminal.get());
    EXPECT_TRUE(Raw());
    EXPECT_FALSE(console.Headless());
    EXPECT_EQ(console.TerminalFd(), terminal->fd());
    EXPECT_FALSE(terminal->on_stdio());
  }
  EXPECT_TRUE(Cooked());
}

TEST_F(TerminalOverPtyTest, DrawsTheScreenAndThenOnlyChanges) {
  auto terminal = OpenTerminal();
  TerminalConsole console(terminal.get());
  std::mt19937 rng(5);
  Screen junk;
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) junk.at(r, c).ch = 'A' + rng() % 26;
  }
  VtModel sysop(junk);

  console.Write("\x1b[2;3H\x1b[1;33;44mHello \xc9\xcd\xbb\xff!");
  console.Flush();
  sysop.Feed(Drain());
  EXPECT_TRUE(sysop.screen() == console.screen());
  EXPECT_EQ(sysop.screen().RowTrimmed(2), "  Hello \xc9\xcd\xbb !");

  console.Write("\r\n\x1b[0mWorld");
  console.Flush();
  const std::string second = Drain();
  EXPECT_LT(second.size(), 60u);
  sysop.Feed(second);
  EXPECT_TRUE(sysop.screen() == console.screen());
  EXPECT_EQ(sysop.oddities(), 0);

  console.Flush();
  EXPECT_EQ(Drain(), "");
}

TEST_F(TerminalOverPtyTest, LeavesTheCursorBelowTheLastScreen) {
  const std::string bar = "\x1b[24;1H\x1b[44m" + std::string(80 + 79, ' ');
  struct Case {
    const char* name;
    std::string screen;
    unsigned short rows;  // 0: the terminal does not say
    std::string last_bytes;
  } cases[] = {
      {"blank screen", "", 25, "\x1b[0m\x1b[1;1H"},
      {"messages on rows 1 and 13", "Loss\x1b[13;1HShutting\x1b[1;1H", 25, "\x1b[0m\x1b[14;1H"},
      {"blanks in colour show", "\x1b[44m\x1b[7;9H ", 25, "\x1b[0m\x1b[8;1H"},
      {"grey blanks do not", "\x1b[5;1H\x1b[1;37m    \xff", 25, "\x1b[0m\x1b[1;1H"},
      {"full screen, taller terminal", bar, 30, "\x1b[0m\x1b[26;1H"},
      {"full screen, 80x25", bar, 25, "\x1b[0m\x1b[25;1H\r\n"},
      {"full screen, size unknown", bar, 0, "\x1b[0m\x1b[25;1H\r\n"},
      {"row 20 on a 20-row terminal", "\x1b[20;1Hx", 20, "\x1b[0m\x1b[20;1H\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsize size{};
    size.ws_row = c.rows;
    size.ws_col = c.rows == 0 ? 0 : 80;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    auto terminal = OpenTerminal();
    {
      TerminalConsole console(terminal.get());
      console.Write(c.screen);
      console.Flush();
      Drain();
    }
    EXPECT_EQ(Drain(), c.last_bytes);
  }
}

TEST_F(TerminalOverPtyTest, LongWritesFlushOnTheirOwn) {
  auto terminal = OpenTerminal();
  TerminalConsole console(terminal.get());
  console.Write(std::string(3 * TerminalConsole::kFlushEvery, 'x'));
  EXPECT_NE(Drain(), "");
}

TEST_F(TerminalOverPtyTest, BellsRingOutsideTheScreen) {
  auto terminal = OpenTerminal();
  TerminalConsole console(terminal.get());
  console.Flush();
  Drain();
  console.Bell();
  EXPECT_EQ(Drain(), "\a");
  console.Write("x\a");
  console.Flush();
  VtModel sysop;
  sysop.Feed(Drain());
  EXPECT_EQ(sysop.bells(), 1);
  EXPECT_EQ(console.screen().RowTrimmed(1), "x");
}

TEST_F(TerminalOverPtyTest, SuspendHandsOverResumeRedraws) {
  auto terminal = OpenTerminal();
  TerminalConsole console(terminal.get());
  console.Write("\x1b[44m\x1b[2J\x1b[10;10HThe door's screen");
  console.Flush();
  VtModel sysop;
  sysop.Feed(Drain());

  console.Suspend();
  EXPECT_TRUE(Cooked());
  EXPECT_EQ(console.TerminalFd(), terminal->fd());
  // The child's output lands on the terminal and over the door's picture.
  ASSERT_EQ(write(slave_, "JUNK", 4), 4);
  console.Write("\x1b[12;1Hwritten meanwhile");
  console.Resume();
  EXPECT_TRUE(Raw());
  sysop.Feed(Drain());
  EXPECT_TRUE(sysop.screen() == console.screen());
  EXPECT_EQ(sysop.screen().RowTrimmed(12), "written meanwhile");
}

TEST_F(TerminalOverPtyTest, HangUpWhileWritingGoesHeadless) {
  auto terminal = OpenTerminal();
  TerminalConsole console(terminal.get());
  console.Flush();
  CloseMaster();
  console.Write("still going");
  console.Flush();
  console.Bell();
  EXPECT_TRUE(console.Headless());
  EXPECT_EQ(console.TerminalFd(), -1);
  EXPECT_EQ(console.screen().RowTrimmed(1), "still going");
  EXPECT_EQ(terminal->Write("x"), LocalTerminal::WriteResult::kClosed);
}

TEST_F(TerminalOverPtyTest, HangUpWhileReadingLeavesNoKeyboard) {
  auto terminal = OpenTerminal();
  TerminalKeyboard keyboard(terminal.get());
  EXPECT_EQ(keyboard.WaitFd(), terminal->fd());
  CloseMaster();
  EXPECT_EQ(keyboard.Poll(), "");
  EXPECT_EQ(keyboard.Peek(), 0);
  EXPECT_EQ(keyboard.WaitFd(), -1);
  EXPECT_TRUE(terminal->closed());
}

// Waits, as the door's wait does, until a key can be peeked; 0 if none comes in 2 s.
int WaitForKey(TerminalKeyboard& keyboard) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < give_up) {
    if (const int key = keyboard.Peek(); key != 0) return key;
    const double pending = keyboard.PendingTimeout();
    pollfd p{keyboard.WaitFd(), POLLIN, 0};
    poll(&p, 1, pending >= 0 ? static_cast<int>(pending * 1000) + 1 : 100);
  }
  return 0;
}

TEST_F(TerminalOverPtyTest, KeysFromTheTerminal) {
  auto terminal = OpenTerminal();
  TerminalKeyboard keyboard(terminal.get());
  EXPECT_EQ(keyboard.Poll(), "");
  EXPECT_LT(keyboard.PendingTimeout(), 0);
  Type("\x1bOPa\x7f\x1b[6~\r");
  EXPECT_EQ(WaitForKey(keyboard), -scan::kF1);
  EXPECT_EQ(keyboard.Peek(), -scan::kF1);
  EXPECT_EQ(keyboard.Poll(), std::string("\0;", 2));
  EXPECT_EQ(keyboard.Peek(), 'a');
  EXPECT_EQ(keyboard.Poll(), "a");
  EXPECT_EQ(keyboard.Poll(), "\b");
  EXPECT_EQ(keyboard.Peek(), -scan::kPgDn);
  EXPECT_EQ(keyboard.Poll(), std::string("\0Q", 2));
  EXPECT_EQ(keyboard.Poll(), "\r");
  EXPECT_EQ(keyboard.Poll(), "");
}

// Once the door's wait reports on the terminal, the keyboard reads only what a wait found.
TEST_F(TerminalOverPtyTest, KeysAreReadOnceAWaitHasFoundThem) {
  auto terminal = OpenTerminal();
  TerminalKeyboard keyboard(terminal.get());
  keyboard.Polled(0);
  Type("k");
  pollfd p{keyboard.WaitFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_EQ(keyboard.Peek(), 0);  // there, but no wait has said so
  keyboard.Polled(p.revents);
  EXPECT_EQ(keyboard.Poll(), "k");
  EXPECT_EQ(keyboard.Poll(), "");
  keyboard.Polled(POLLHUP);  // a hang-up is read too, and found
  CloseMaster();
  EXPECT_EQ(keyboard.Poll(), "");
  EXPECT_EQ(keyboard.WaitFd(), -1);
}

TEST_F(TerminalOverPtyTest, LoneEscapeWaitsItsTime) {
  auto terminal = OpenTerminal();
  TerminalKeyboard keyboard(terminal.get());
  Type("\x1b");
  pollfd p{keyboard.WaitFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keyboard.Peek(), 0);
  const double pending = keyboard.PendingTimeout();
  EXPECT_GE(pending, 0);
  EXPECT_LE(pending, std::chrono::duration<double>(KeyDecoder::kEscapeTimeout).count());
  EXPECT_EQ(WaitForKey(keyboard), 27);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_EQ(keyboard.Poll(), "\x1b");
  EXPECT_LT(keyboard.PendingTimeout(), 0);
}

TEST_F(TerminalOverPtyTest, FunctionKeySplitByASlowLinkIsOneKey) {
  auto terminal = OpenTerminal();
  TerminalKeyboard keyboard(terminal.get());
  Type("\x1b[");
  pollfd p{keyboard.WaitFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  const auto first_look = std::chrono::steady_clock::now();
  EXPECT_EQ(keyboard.Peek(), 0);
  // Longer than a lone ESC waits, well inside a begun sequence's time.
  poll(nullptr, 0, 120);
  if (std::chrono::steady_clock::now() - first_look > KeyDecoder::kSequenceTimeout * 3 / 4) {
    GTEST_SKIP() << "the machine is too loaded to time a gap in the key";
  }
  EXPECT_EQ(keyboard.Peek(), 0);
  Type("15~");
  EXPECT_EQ(WaitForKey(keyboard), -scan::kF5);
  EXPECT_EQ(keyboard.Poll(), std::string("\0?", 2));
  EXPECT_EQ(keyboard.Poll(), "");
}

TEST_F(TerminalOverPtyTest, StuckTerminalDoesNotHoldTheDoor) {
  auto terminal = OpenTerminal();
  // Nobody reads the other end, so the terminal's buffers fill and stay full.
  const std::string lots(4 << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(terminal->Write(lots), LocalTerminal::WriteResult::kDropped);
  const auto first = std::chrono::steady_clock::now() - start;
  EXPECT_GE(first, std::chrono::milliseconds(1500));
  EXPECT_LT(first, std::chrono::seconds(10));
  // While it stays stuck, further writes give up at once instead of waiting again.
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(terminal->Write(lots), LocalTerminal::WriteResult::kDropped);
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(1500));
  EXPECT_FALSE(terminal->closed());
  // Once the other end reads again, writing works again.
  Drain();
  EXPECT_EQ(terminal->Write("ok"), LocalTerminal::WriteResult::kWritten);
  EXPECT_EQ(Drain(), "ok");
}

// The console never waits for its terminal: while the terminal takes nothing, flushes cost
// nothing; once it reads again, the wait sends it the rest and then the screen as it is now.
TEST_F(TerminalOverPtyTest, AStalledTerminalHoldsNothingUpAndCatchesUpLater) {
  auto terminal = OpenTerminal();
  TerminalConsole console(terminal.get());
  console.Write("\x1b[2J\x1b[1;1HBefore the stall");
  console.Flush();
  std::string shown = Drain();
  FillUp();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    console.Write("\x1b[" + std::to_string(2 + i % 20) + ";1H\x1b[1;3" + std::to_string(i % 8) +
                  "mLine " + std::to_string(i) + " \xdb\xb1");
    console.Flush();
    console.Bell();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(console.Headless());
  std::vector<pollfd> waiting;
  console.AddPollFds(waiting);
  ASSERT_EQ(waiting.size(), 1u) << "the terminal took it all: nothing was held back";
  EXPECT_EQ(waiting[0].events, POLLOUT);
  shown += ServeUntil(console, [&](const std::string& out) {
    VtModel sysop;
    sysop.Feed(shown + out);
    return sysop.screen() == console.screen();
  });
  VtModel sysop;
  sysop.Feed(shown);
  EXPECT_TRUE(sysop.screen() == console.screen()) << sysop.screen().RowText(21);
  EXPECT_EQ(sysop.oddities(), 0);
  EXPECT_GE(sysop.bells(), 1);
}

TEST_F(TerminalOverPtyTest, ASmallTerminalShowsTheNoteAndAnyChangeOfSizeDrawsItAll) {
  Resize(20, 70);
  auto terminal = OpenTerminal();
  TerminalConsole console(terminal.get(), nullptr, [](int rows, int cols) {
    return rows >= 25 && cols >= 80 ? std::string()
                                    : "Too small at " + std::to_string(cols) + "x" +
                                          std::to_string(rows) + " for the whole screen";
  });
  console.Write("\x1b[2;3H\x1b[1;33;44mThe screen\x1b[25;1HStatus");
  console.Flush();
  std::string out = Drain();
  EXPECT_NE(out.find("Too small at 70x20 for the whole screen"), std::string::npos) << out;
  EXPECT_EQ(out.find("The screen"), std::string::npos) << out;
  // Words wrap at the terminal's width; lines beyond its height are left out.
  Resize(2, 12);
  console.Flush();
  EXPECT_TRUE(Drain().ends_with("\x1b[2J\x1b[1;1HToo small at\r\n12x2 for the"));

  Screen junk;
  for (int row = 1; row <= Screen::kRows; ++row) junk.at(row, 40).ch = '#';
  struct Step {
    const char* name;
    unsigned short rows, cols;
  } steps[] = {{"large enough", 25, 80}, {"larger still", 30, 100}, {"back to 80x25", 25, 80}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Resize(step.rows, step.cols);
    console.Flush();
    VtModel sysop(junk);  // whatever the terminal made of what it showed before
    sysop.Feed(Drain());
    EXPECT_TRUE(sysop.screen() == console.screen()) << sysop.screen().RowText(2);
  }
  console.Flush();
  EXPECT_EQ(Drain(), "");

  // Made larger while the door waits: the note's timer looks again, no flush needed.
  Resize(20, 70);
  console.Flush();
  EXPECT_NE(Drain().find("Too small at 70x20"), std::string::npos);
  Resize(25, 80);
  const std::string later = ServeUntil(console, [&](const std::string& got) {
    VtModel sysop(junk);
    sysop.Feed(got);
    return sysop.screen() == console.screen();
  });
  VtModel sysop(junk);
  sysop.Feed(later);
  EXPECT_TRUE(sysop.screen() == console.screen()) << later;
  // The timer stops with the note.
  std::vector<pollfd> fds;
  console.AddPollFds(fds);
  EXPECT_TRUE(fds.empty());
}

TEST_F(TerminalOverPtyTest, DetachStdioLeavesADeviceAlone) {
  auto terminal = OpenTerminal();
  TerminalConsole console(terminal.get());
  console.DetachStdio();
  EXPECT_FALSE(console.Headless());
  EXPECT_TRUE(Raw());
}

TEST_F(TerminalOverPtyTest, NamedTerminalIsOneDoorsAtATime) {
  auto first = OpenTerminal();
  std::string why;
  EXPECT_EQ(LocalTerminal::OpenDevice(name_, &why), nullptr);
  EXPECT_NE(why.find("is in use by another door"), std::string::npos) << why;
  first.reset();
  EXPECT_NE(LocalTerminal::OpenDevice(name_), nullptr);
}

}  // namespace
}  // namespace dankmire
