// The door layer sees the platform only through its interfaces: a door source that included a
// concrete platform file could not be tested over the fakes, nor run on another platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace dankmire {
namespace {

namespace fs = std::filesystem;

// The platform headers the door may include: abstract classes, the plain value types they
// pass (the Screen a Console holds, the Status Files give back), and the header-only text and
// number helpers every layer shares.
const std::set<std::string> kInterfaceHeaders = {
    "platform/clock.h",   "platform/command_runner.h", "platform/console.h",
    "platform/files.h",   "platform/keyboard.h",       "platform/random.h",
    "platform/result.h",  "platform/screen.h",         "platform/serial_port.h",
    "platform/signals.h", "platform/speaker.h",        "platform/text_number.h",
    "platform/waiter.h",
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

// An interface header that pulled in the system's headers or a concrete file would bring the
// platform into the door all the same.
TEST(LayeringTest, InterfaceHeadersIncludeOnlyTheStandardLibraryAndEachOther) {
  for (const std::string& header : kInterfaceHeaders) {
    SCOPED_TRACE(header);
    ASSERT_TRUE(fs::is_regular_file(kSource / header));
    for (const Include& include : IncludesOf(Slurp(kSource / header))) {
      if (include.angle) {
        // The C++ library's headers have no suffix; <unistd.h>, <poll.h> and the like do.
        EXPECT_EQ(include.target.find('.'), std::string::npos) << "<" << include.target << ">";
      } else {
        EXPECT_EQ(kInterfaceHeaders.count(include.target), 1u) << include.target;
      }
    }
  }
}

}  // namespace
}  // namespace dankmire
