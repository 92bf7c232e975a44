// Plays a door call over the pty harness as a caller and a BBS would: starts node 1 with the
// caller on a line of its own, tells where the game is waiting from what the caller was sent,
// answers it, and checks afterwards that the door left nothing behind.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty_harness.h"

namespace dankmire::e2e {

// A 104-byte record of the node record file.
std::string NodeRecord(std::string_view path, std::string_view drop_name);
// A DOOR.SYS for a caller on `com` with `minutes` left; `ansi` is line 20 ("GR" for colour).
std::string DoorSys(std::string_view com, std::string_view name, int minutes,
                    std::string_view ansi = "GR");

inline constexpr std::string_view kF8 = "\x1b[19~";

// Where the caller's line is, and with it where the sysop's console is.
enum class Line {
  kDevice,  // a pty named by DANKMIRE_COM1; the console is stdin and stdout
  kStdio,   // stdin and stdout, the door's controlling terminal, as BBS software connects a
            // door; the console is a pty named by DANKMIRE_CONSOLE
  kNone,    // a local game: no caller, the console is stdin and stdout, as `make play` starts it
  kHandedOver,  // a descriptor the test leaves open for the door and names in the drop file;
                // stdin and stdout are /dev/null, the console a pty named by DANKMIRE_CONSOLE
};

// What the game directory holds at the start.
enum class GameFiles {
  kRemoteCaller,  // node 1 is a DOOR.SYS caller on COM1 with 999 minutes
  kAsShipped,     // data/ as it is: the game files and the sample nodes 1 to 3
  kShippedOnly,   // the game directory as installed: no node has a record
};

// The sysop's terminal's window size.
struct ConsoleSize {
  unsigned short rows = 25;
  unsigned short cols = 80;
};

// The kind of wait the door is in, as the caller's screen shows it.
enum class Place {
  kUnknown,
  kPause,
  kName,
  kMainMenu,
  kSmokeAmount,
  kDealer,
  kDealerBuy,
  kStore,
  kHeadShop,
  kBongList,
  kCondomShop,
  kCondomBuy,
  kOther,
  kWhorehouse,
  kSchool,
  kHospital,
  kJump,
};
const char* PlaceName(Place place);

// How the door answered a key.
enum class Answer {
  kReady,     // it drew a prompt or a pause and waits again
  kEcho,      // it sent something (an echo) and went quiet without a new prompt
  kSilent,    // it sent nothing: the key was ignored (or purged by the next prompt)
  kEnded,     // the program ended
  kTimedOut,  // output never settled
};

struct Launch {
  std::string binary;  // empty: the door under test
  // Empty: the call's own game directory; else one of the test's, such as one that several
  // calls share or an installed copy.
  std::filesystem::path cwd;
  std::vector<std::string> args = {"1"};
  std::map<std::string, std::string> env;
  // kDevice: the console pty is also the door's controlling terminal.
  bool console_controls = false;
  // Above 0: the door's descriptor limit (`ulimit -n`).
  int open_files = 0;
  // kStdio: whether the sysop watches on the console pty (DANKMIRE_CONSOLE).
  bool console = true;
  // Where the door's standard error goes: a pipe the test reads (stderr_text), or a terminal.
  enum class Stderr { kPipe, kLine, kConsole } stderr_to = Stderr::kPipe;
};

class Call {
 public:
  // A fresh game directory; every end-to-end test starts the door through here.
  explicit Call(Line line = Line::kDevice, GameFiles files = GameFiles::kRemoteCaller,
                ConsoleSize console = {});
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // The game directory may be changed until Start.
  const GameDir& dir() const { return dir_; }
  void Start(const Launch& launch = {});

  Pty& line() { return line_; }
  Pty& console() { return console_; }
  DoorProcess& door() { return *door_; }

  // Reads what both ptys have now (only the console's when the line is not to be read).
  void Pump(bool read_line = true);
  // Waits until the line's output after `from` holds `text`, reading both ptys meanwhile.
  bool WaitLine(std::string_view text, std::chrono::milliseconds timeout, std::size_t from = 0);
  // The same for the console, whose output is looked at without its ANSI sequences.
  bool WaitConsole(std::string_view text, std::chrono::milliseconds timeout);
  // Reads both ptys until the line has sent nothing for `quiet` (at most `limit`).
  void Settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
  // Waits until the door asks for input: its last bytes to the caller are a prompt or a pause.
  bool WaitReady(std::chrono::milliseconds timeout);
  // Sends bytes as one write and waits for the door's answer.
  Answer Key(std::string_view bytes);
  // A key for a prompt or pause, sent again when it went unanswered (it can arrive just
  // before the prompt purges its input); true when the door drew its next wait.
  bool Choose(std::string_view key);
  // Writes bytes to the line without reading it, so output the door sends piles up.
  void SendWithoutReading(std::string_view bytes);
  // At the main menu: makes the door redraw it until the line takes no more output, then
  // leaves it blocked in the middle of sending.
  void BackUpLine();
  // The exit status once the door ends within timeout; both ptys are read meanwhile unless
  // read_line is false.
  std::optional<int> Wait(std::chrono::milliseconds timeout, bool read_line = true);

  // What the caller was sent since the last screen clear.
  std::string_view Screen() const;
  Place Where() const;
  // Answers the three opening pauses; true once the name prompt asks.
  bool ToNamePrompt();
  // The opening pauses, then the name (sent as one chunk, Enter on its own): the main menu.
  bool PlayIntro(std::string_view name = "Bud");
  // Leaves wherever the door waits until the main menu asks again.
  bool ToMainMenu();
  // Q at the main menu, any key at the farewell screen, and the end with status 0.
  bool Quit();

  // After the end: every pty still connected has its settings from before the start, no
  // process of the door's session is left, and standard error holds no sanitizer report.
  void ExpectLeftNothingBehind();

 private:
  Answer Await(std::size_t from);
  void Idle(std::chrono::milliseconds timeout, bool read_line);

  Line kind_;
  GameDir dir_;
  Pty line_;
  Pty console_;
  termios line_before_{};
  termios console_before_{};
  std::unique_ptr<DoorProcess> door_;
  // The first line of each menu's screen file, which tells menus with the same prompt apart.
  std::vector<std::pair<std::string, Place>> signatures_;
};

// Whether the door's output ends where it waits for input: a prompt's field or the pause.
bool EndsReady(std::string_view output);
// Processes in the session led by `leader`, or children of it.
std::vector<pid_t> ProcessesOfSession(pid_t leader);
// The first line of an AddressSanitizer, LeakSanitizer or UBSan report; empty when none.
std::string SanitizerReport(std::string_view text);
bool SameTermios(const termios& a, const termios& b);

}  // namespace dankmire::e2e
