// The door layer sees the platform only through its interfaces: a door source that included a
// concrete platform file could not be tested over the fakes, nor run on another platform. The
// game sees less still: the door as a GameDoor, and the platform's pure interfaces (files, the
// clock, the generator, the shared text rules); what it reaches past that would tie every place
// to the door's machinery.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace dankmire {
namespace {

namespace fs = std::filesystem;

// The platform headers the door may include: abstract classes, the plain value types they
// pass (the Screen a Console holds, the Status Files give back), the header-only text and
// number helpers every layer shares, and the sysop keys' table.
const std::set<std::string> kInterfaceHeaders = {
    "platform/clock.h",        "platform/command_runner.h", "platform/console.h",
    "platform/files.h",        "platform/keyboard.h",       "platform/random.h",
    "platform/result.h",       "platform/screen.h",         "platform/serial_port.h",
    "platform/signals.h",      "platform/speaker.h",        "platform/sysop_keys.h",
    "platform/sysop_report.h", "platform/text_number.h",    "platform/waiter.h",
};

struct Include {
  std::string target;  // as written between the quotes or the angle brackets
  bool angle = false;
  int line = 0;
};

std::vector<Include> IncludesOf(std::string_view text) {
  std::vector<Include> found;
  std::istringstream in{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view rest = line;
    const auto skip_blanks = [&rest] {
      rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    };
    skip_blanks();
    if (!rest.starts_with('#')) continue;
    rest.remove_prefix(1);
    skip_blanks();
    if (!rest.starts_with("include")) continue;
    rest.remove_prefix(7);
    skip_blanks();
    if (rest.empty() || (rest[0] != '"' && rest[0] != '<')) continue;
    const char close = rest[0] == '"' ? '"' : '>';
    const std::size_t end = rest.find(close, 1);
    if (end == std::string_view::npos) continue;
    found.push_back({std::string(rest.substr(1, end - 1)), close == '>', number});
  }
  return found;
}

// The faults of one file: each include of a platform header that is not an interface.
std::vector<std::string> ConcreteIncludes(const std::string& name, std::string_view text) {
  std::vector<std::string> faults;
  for (const Include& include : IncludesOf(text)) {
    if (include.angle || !include.target.starts_with("platform/")) continue;
    if (kInterfaceHeaders.count(include.target) == 0) {
      faults.push_back(name + ":" + std::to_string(include.line) + " includes " + include.target);
    }
  }
  return faults;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kSource = DANKMIRE_SOURCE_DIR;

// The headers outside game/ that a game source may include: the door's face for the game and
// its named values, and the platform headers without a system call behind them.
const std::set<std::string> kGameMayInclude = {
    "door/game_door.h",  "door/door_flags.h", "platform/clock.h",       "platform/files.h",
    "platform/random.h", "platform/result.h", "platform/text_number.h", "platform/screen.h",
};

// The faults of one game file: each include of a door or platform header the game may not see.
std::vector<std::string> GameIncludeFaults(const std::string& name, std::string_view text) {
  std::vector<std::string> faults;
  for (const Include& include : IncludesOf(text)) {
    if (include.angle || include.target.starts_with("game/")) continue;
    if (kGameMayInclude.count(include.target) == 0) {
      faults.push_back(name + ":" + std::to_string(include.line) + " includes " + include.target);
    }
  }
  return faults;
}

// The text with its // comments gone, so a comment that names the Door is no fault.
std::string WithoutComments(std::string_view text) {
  std::string out;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) out += line.substr(0, line.find("//")) + "\n";
  return out;
}

// The public operations class GameDoor declares, by name: the name before the first "(" of
// each declaration up to the class's first "protected:" or "private:".
std::set<std::string> GameDoorOperations(std::string_view header) {
  std::set<std::string> names;
  std::string text = WithoutComments(header);
  text = text.substr(std::min(text.find("class GameDoor"), text.size()));
  text =
      text.substr(0, std::min({text.find("protected:"), text.find("private:"), text.find("};")}));
  const std::regex name(R"((\w+)\s*\()");
  std::istringstream in(text);
  for (std::string declaration; std::getline(in, declaration, ';');) {
    std::smatch found;
    if (std::regex_search(declaration, found, name)) names.insert(found[1]);
  }
  return names;
}

// The faults of one game file: each call on the door (door_, door, door()) of an operation the
// game's door does not have, and each mention of the full Door or its services.
std::vector<std::string> GameCallFaults(const std::string& name, std::string_view text,
                                        const std::set<std::string>& operations) {
  std::vector<std::string> faults;
  const std::regex call(R"(\bdoor(_|\(\))?\s*(\.|->)\s*(\w+)\s*\()");
  const std::regex full_door(R"(\b(Door|DoorServices|DoorState)\b)");
  std::istringstream in{WithoutComments(text)};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string at = name + ":" + std::to_string(number);
    for (std::sregex_iterator it(line.begin(), line.end(), call), end; it != end; ++it) {
      if (operations.count((*it)[3]) == 0) faults.push_back(at + " calls " + (*it)[3].str());
    }
    for (std::sregex_iterator it(line.begin(), line.end(), full_door), end; it != end; ++it) {
      faults.push_back(at + " names " + (*it)[1].str());
    }
  }
  return faults;
}

TEST(LayeringTest, IncludeLinesAreReadAsTheCompilerReadsThem) {
  const std::string text =
      "#include \"platform/linux_line.h\"\n"
      "  #  include   \"platform/poll_waiter.h\"  // spaced out\n"
      "#include <unistd.h>\n"
      "#include \"platform/console.h\"\n"
      "#include \"door/door.h\"\n"
      "// #include is mentioned here, not used\n"
      "#define X \"platform/terminal_mode.h\"\n";
  EXPECT_EQ(ConcreteIncludes("x.cc", text),
            (std::vector<std::string>{"x.cc:1 includes platform/linux_line.h",
                                      "x.cc:2 includes platform/poll_waiter.h"}));
}

TEST(LayeringTest, DoorIncludesNoConcretePlatformFile) {
  std::vector<std::string> faults;
  int files = 0;
  int platform_includes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "door")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = Slurp(entry.path());
    for (const Include& include : IncludesOf(text)) {
      platform_includes += include.target.starts_with("platform/") ? 1 : 0;
    }
    const auto found = ConcreteIncludes(fs::relative(entry.path(), kSource).string(), text);
    faults.insert(faults.end(), found.begin(), found.end());
  }
  // Not vacuously: the door was found, and it does use the platform.
  EXPECT_GT(files, 0);
  EXPECT_GT(platform_includes, 0);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// Each of the headers includes only the C++ library's headers and the others of the set.
void ExpectIncludeOnlyEachOther(const std::set<std::string>& headers) {
  for (const std::string& header : headers) {
    SCOPED_TRACE(header);
    ASSERT_TRUE(fs::is_regular_file(kSource / header));
    for (const Include& include : IncludesOf(Slurp(kSource / header))) {
      if (include.angle) {
        // The C++ library's headers have no suffix; <unistd.h>, <poll.h> and the like do.
        EXPECT_EQ(include.target.find('.'), std::string::npos) << "<" << include.target << ">";
      } else {
        EXPECT_EQ(headers.count(include.target), 1u) << include.target;
      }
    }
  }
}

// An interface header that pulled in the system's headers or a concrete file would bring the
// platform into the door all the same.
TEST(LayeringTest, InterfaceHeadersIncludeOnlyTheStandardLibraryAndEachOther) {
  ExpectIncludeOnlyEachOther(kInterfaceHeaders);
}

TEST(LayeringTest, GameLinesAreReadForWhatTheyReach) {
  const std::set<std::string> operations = GameDoorOperations(
      "struct DoorSettings { std::string Title{}; };\n"
      "class GameDoor {\n public:\n virtual ~GameDoor() = default;\n"
      "  virtual void DoorCls() = 0;  // virtual void Hidden()\n"
      "  [[noreturn]] void DoorExit(Farewell f);\n"
      "  virtual const std::string& InputLine() const = 0;\n"
      " protected:\n  virtual void CloseCall(Farewell f) = 0;\n};\n");
  EXPECT_EQ(operations, (std::set<std::string>{"GameDoor", "DoorCls", "DoorExit", "InputLine"}));
  const std::string text =
      "#include \"platform/dos_files.h\"\n"
      "#include \"door/door.h\"\n"
      "#include \"door/game_door.h\"\n"
      "#include \"game/game.h\"\n"
      "  door_.DoorCls();\n"
      "  Files& files = door_.services().files;\n"
      "  game.door().DoorLocate(22, 1);\n"
      "  door.InputLine(); door -> DoorWait (2);\n"
      "  static_cast<Door&>(door_).DoorExit(Farewell::kNone);  // the Door, in a comment\n";
  EXPECT_EQ(GameIncludeFaults("x.cc", text),
            (std::vector<std::string>{"x.cc:1 includes platform/dos_files.h",
                                      "x.cc:2 includes door/door.h"}));
  EXPECT_EQ(GameCallFaults("x.cc", text, operations),
            (std::vector<std::string>{"x.cc:6 calls services", "x.cc:7 calls DoorLocate",
                                      "x.cc:8 calls DoorWait", "x.cc:9 names Door"}));
}

TEST(LayeringTest, TheGameSeesOnlyItsDoorAndThePurePlatform) {
  const std::set<std::string> operations = GameDoorOperations(Slurp(kSource / "door/game_door.h"));
  // Not vacuously: the game's door has its operations, and the game calls some of them.
  EXPECT_GT(operations.count("DoorPrint"), 0u);
  std::vector<std::string> faults;
  int files = 0;
  int calls = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "game")) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), kSource).string();
    ++files;
    const std::string text = Slurp(entry.path());
    calls += static_cast<int>(text.find("door_.") != std::string::npos);
    for (const auto& found :
         {GameIncludeFaults(name, text), GameCallFaults(name, text, operations)}) {
      faults.insert(faults.end(), found.begin(), found.end());
    }
  }
  EXPECT_GT(files, 0);
  EXPECT_GT(calls, 0);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// The headers a game file may include must not bring the rest in behind them.
TEST(LayeringTest, TheGamesHeadersIncludeOnlyWhatTheGameMaySee) {
  ExpectIncludeOnlyEachOther(kGameMayInclude);
}

}  // namespace
}  // namespace dankmire
