// ConsoleSpeaker: a tone is the console's bell, never waited for.
#include "platform/console_speaker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen.h"
#include "wait_test_support.h"

namespace dankmire {
namespace {

// A console that only counts bells.
class BellConsole : public Console {
 public:
  void Write(std::string_view) override {}
  void WriteText(std::string_view) override {}
  void SetCursor(int, int) override {}
  int CursorRow() const override { return 1; }
  int CursorCol() const override { return 1; }
  const Screen& screen() const override { return screen_; }
  void Flush() override {}
  void Suspend() override {}
  void Resume() override {}
  bool Headless() const override { return true; }
  void Bell() override { ++bells; }
  int TerminalFd() const override { return -1; }
  int bells = 0;

 private:
  Screen screen_;
};

TEST(ConsoleSpeakerTest, ToneRingsTheConsoleBellOnce) {
  BellConsole console;
  ConsoleSpeaker speaker(console);
  const auto start = wait_test::SteadyClock::now();
  speaker.Tone(2000, 0.5);
  EXPECT_EQ(console.bells, 1);
  EXPECT_LT(wait_test::SecondsSince(start), 0.4);  // the door does not wait for the tone
}

}  // namespace
}  // namespace dankmire
