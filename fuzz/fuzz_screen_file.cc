// A screen file of any bytes, shown the way the game shows one: split into DOS lines, each
// printed with a line end to the local console and to the caller. Both readers of DOS text
// (the in-memory one and the file one, whose reads end every 16 KB) must give the lines an
// independent splitter gives, and the game must send exactly those lines to both sides.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "fakes.h"
#include "fuzz/fuzz_support.h"
#include "game/game.h"
#include "platform/dos_files.h"
#include "platform/files.h"

namespace {

using dankmire::Screen;
using dankmire::TextReader;
using dankmire::fuzz::Escaped;
using dankmire::fuzz::Require;
using dankmire::testing::FakeDoorEnv;
using dankmire::testing::FakeRandom;

// DOS text as the file services promise it: CR LF, LF or a lone CR end a line, Ctrl-Z ends
// the text, a last line without a line end counts when it holds anything, and a line keeps
// at most its first kMaxLine bytes.
std::vector<std::string> ReferenceLines(std::string_view text) {
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
    lines.emplace_back(line.substr(0, TextReader::kMaxLine));
    if (end == std::string_view::npos) break;
    at = end + 1;
    if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

std::vector<std::string> ReadAll(TextReader& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  Require(!reader.ReadLine(line) && line.empty(), "a reader at its end stays there");
  return lines;
}

std::string Described(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out.append("[").append(Escaped(l.substr(0, 80))).append("]");
  return out;
}

// The file reader over the same bytes, in memory but through a descriptor as a real file.
void CheckFileReader(std::string_view bytes, const std::vector<std::string>& expected) {
  const int fd = memfd_create("screen", MFD_CLOEXEC);
  if (fd < 0) return;  // no memfd here: the in-memory reader is still checked
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const auto reader = dankmire::OpenTextFile("/proc/self/fd/" + std::to_string(fd));
  close(fd);
  if (done < bytes.size() || !reader.ok()) return;
  Require(ReadAll(**reader) == expected, "the file reader splits lines as DOS does",
          Described(expected));
}

void CheckShown(const std::string& bytes, const std::vector<std::string>& lines) {
  FakeDoorEnv env;
  env.StartRemote();
  FakeRandom random;
  dankmire::Game game(env.door, env.files, env.clock, random);
  env.files.Put("SCREEN.ANS", bytes);
  const bool ended = env.Run([&] { game.ShowScreen("screen.ans"); });
  Require(!ended, "a screen file never ends the call");

  std::string shown;
  for (const std::string& line : lines) shown += line + "\r\n";
  Require(env.line.sent() == shown, "the caller gets the lines with CR LF");
  Require(env.console.written() == shown, "the local console gets the same");
  const Screen& screen = env.console.screen();
  Require(screen.cursor_row >= 1 && screen.cursor_row <= Screen::kRows && screen.cursor_col >= 1 &&
              screen.cursor_col <= Screen::kCols,
          "cursor inside 1..25 x 1..80");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> expected = ReferenceLines(bytes);

  const auto in_memory = dankmire::TextReaderFromString(bytes);
  Require(ReadAll(*in_memory) == expected, "the in-memory reader splits lines as DOS does",
          Described(expected));
  CheckFileReader(bytes, expected);
  CheckShown(bytes, expected);
  return 0;
}
