// The file services over the real file system: text lines, fixed records, files written whole
// and lines added, and what each says when it cannot.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/system_error.h"
#include "temp_dir.h"

namespace dankmire {
namespace {

using testing::ScopedChdir;
using testing::TempDir;

// Runs the file services against real files in a temporary directory and compares what comes back,
// byte for byte or line for line, with tables of cases. Text reading goes through AllLines, and
// one table of line cases serves both the memory reader and the file reader. Many tests change the
// current directory first, because the names they pass are relative; that is state of the whole
// process, as are the file size limit and the umask. Tests that need several processes or a limit
// of their own fork, and the parent waits for the child before it looks at the file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads until ReadLine says no, then asks once more. The loop leaves the reader at its end, so the
// extra call shows that the end is stable, and the last check that a failed read leaves an empty
// string rather than the previous line.
std::vector<std::string> AllLines(TextReader& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  // The end stays the end.
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_TRUE(line.empty());
  return lines;
}

struct LineCase {
  std::string label;
  std::string bytes;
  std::vector<std::string> lines;
};

// chunk_edge is 65535 bytes, so in the "cr lf across a read" case the CR is byte 65536, the last
// of the first read, and the LF opens the next one. A reader that forgot the CR between reads
// would report an extra empty line there.
std::vector<LineCase> LineCases() {
  // The file reader takes a file of more than 64 KB in reads of 64 KB.
  const std::string chunk_edge(64 * 1024 - 1, 'a');
  // Exactly the longest line that is kept whole. With "yyyy" behind it the four extra bytes are
  // dropped, and the next line must still start after the line end, not at the cut.
  const std::string longest(TextReader::kMaxLine, 'x');
  // The mixed case runs like this: CR LF ends "a", the lone CR ends an empty line, LF ends "b",
  // the next LF ends an empty line, and the last CR LF ends another, five lines in all. The NUL
  // case passes explicit lengths, since a plain literal would stop at its first NUL.
  return {
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"lf only", "a\nb\n", {"a", "b"}},
      {"lone cr", "a\rb\r", {"a", "b"}},
      {"mixed ends and empty lines", "a\r\n\rb\n\n\r\n", {"a", "", "b", "", ""}},
      {"no final line end", "a\r\nlast", {"a", "last"}},
      {"empty file", "", {}},
      {"only a line end", "\r\n", {""}},
      {"ctrl-z after the first line",
       "a\r\n\x1a"
       "b\r\n",
       {"a"}},
      {"ctrl-z inside a line",
       "a\r\nb\x1a"
       "c\r\n",
       {"a", "b"}},
      {"ctrl-z at the very start",
       "\x1a"
       "a\r\n",
       {}},
      {"nul bytes are data", std::string("a\0b\r\n\0", 6), {std::string("a\0b", 3), {"\0", 1}}},
      {"cr lf across a read", chunk_edge + "\r\nb", {chunk_edge, "b"}},
      {"line of the longest length", longest + "\r\nnext", {longest, "next"}},
      {"over-long line cut", longest + "yyyy\r\nnext", {longest, "next"}},
      {"over-long line across reads", longest + std::string(20000, 'z') + "\r\n", {longest}},
  };
}

TEST(TextReader, SplitsDosLinesFromMemory) {
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.label);
    const auto reader = TextReaderFromString(c.bytes);
    EXPECT_EQ(AllLines(*reader), c.lines);
  }
}

TEST(TextReader, SplitsDosLinesFromAFile) {
  TempDir dir;
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.label);
    // The DosFiles object is a temporary and is gone after this statement, so the reader must be
    // able to work without it. Each case rewrites the same file.
    const auto reader = DosFiles().OpenText(dir.Write("LINES.TXT", c.bytes));
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(AllLines(**reader), c.lines);
  }
}

// In the first case limit - 2 letters and CR LF fill the limit exactly, so "beyond" starts at the
// first byte that may not be read. In the second the line itself runs ten bytes past the limit and
// its end is never seen.
TEST(TextReader, NothingPastTheLimitIsRead) {
  const std::size_t limit = TextReader::kMaxSettingsText;
  // Both texts open with a run of letters at least this long, so the line-length cut decides what
  // is returned and the limit decides that nothing follows.
  const std::string first_line(TextReader::kMaxLine, 'a');
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"a line ending at the limit", std::string(limit - 2, 'a') + "\r\nbeyond\r\n"},
      {"one line past the limit", std::string(limit + 10, 'a') + "\r\nbeyond"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Result<std::unique_ptr<TextReader>> opened = DosFiles().OpenText(dir.Write("X", c.bytes));
    ASSERT_TRUE(opened.ok());
    std::unique_ptr<TextReader> readers[] = {TextReaderFromString(c.bytes), std::move(*opened)};
    for (const auto& reader : readers) {
      ASSERT_NE(reader, nullptr);
      // The limit is set before the first ReadLine, so it counts from the start of the text.
      reader->LimitTo(limit);
      EXPECT_EQ(AllLines(*reader), std::vector<std::string>{first_line});
    }
  }
}

// A hole in a file reads as NUL bytes, which are data and end no line. Without the limit the
// reader would search the whole 64 GB for a line end after it had already filled its longest line.
TEST(TextReader, ASparseFileWithoutLineEndsIsNotReadToItsEnd) {
  TempDir dir;
  const std::string path = dir / "DOOR.SYS";
  { std::ofstream create(path); }
  // 64 GB of nothing: reading it all would take minutes.
  std::filesystem::resize_file(path, 64ull << 30);
  const auto start = std::chrono::steady_clock::now();
  const auto reader = DosFiles().OpenText(path);
  ASSERT_TRUE(reader.ok());
  (*reader)->LimitTo(TextReader::kMaxSettingsText);
  EXPECT_EQ(AllLines(**reader), std::vector<std::string>{std::string(TextReader::kMaxLine, '\0')});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// What a status says: missing, failed or done, and the reason.
std::pair<Status::Code, std::string> Said(const Status& status) {
  return {status.code(), status.reason()};
}

TEST(DosFiles, TheStatusTellsAMissingFileFromOneThatCannotBeOpened) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  // The target is relative to the link's own directory, so the link points to itself and opening
  // it fails with ELOOP. That must stay distinct from a missing file.
  std::filesystem::create_symlink("LOOP", dir / "LOOP");
  std::filesystem::create_directory(dir / "SUB");
  // SUB exists but is a directory, and is expected to be reported as missing, just like a name in
  // a directory that is not there.
  const struct {
    const char* name;
    int error;
  } cases[] = {{"LOOP", ELOOP}, {"MISSING", ENOENT}, {"SUB", ENOENT}, {"NODIR\\X", ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DosFiles files;
    EXPECT_EQ(Said(files.OpenText(c.name).status()), Said(ErrnoStatus(c.error)));
    EXPECT_EQ(Said(files.ReadRecord(c.name, 1, 4).status()), Said(ErrnoStatus(c.error)));
  }
}

// Each writer's letter and line length belong together: writer 2 sends 202 times 'c'. The first
// letter of a line therefore tells how long it must be, and two lines run into each other show up
// as a wrong length or a foreign letter.
TEST(DosFiles, LinesAppendedAtOnceStayWhole) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  dir.Write("LOG", "first\n");
  constexpr int kWriters = 8;
  constexpr int kLines = 300;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Made after the fork, so each child has its own DosFiles.
      DosFiles files;
      const std::string line(200 + w, static_cast<char>('a' + w));
      for (int i = 0; i < kLines; ++i) {
        if (!files.AppendLine("LOG", line).ok()) _exit(1);
      }
      // _exit skips destructors and the test runner's own ending. A normal return would let the
      // child destroy its copy of the TempDir and go on running tests.
      _exit(0);
    }
    writers.push_back(pid);
  }
  // All the children must have ended before the file is read, or the count could miss lines still
  // to come.
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(dir / "LOG");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "first");
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    // Must stop the test here, because the expected length below is worked out from line[0].
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line, std::string(200 + (line[0] - 'a'), line[0]));
  }
  EXPECT_EQ(count, kWriters * kLines);
}

// Under `ulimit -f`, in a child of its own: a line that would pass the limit leaves nothing of
// itself, where a write would have put in the part that fits.
TEST(DosFiles, ALineGoesInWholeOrNotAtAllUnderTheFileSizeLimit) {
  const std::string before = "2026-12-25 10:00:00 node 1 -: an older line\n";
  const std::string line = "2026-12-25 11:00:00 node 2 Bud: carrier lost";
  // The size here excludes the line feed that AppendLine adds, hence the + 1 in the case where the
  // line just fits.
  const struct {
    const char* name;
    std::size_t room;  // bytes the limit leaves after what is there
    bool fits;
  } cases[] = {
      {"room for the line", line.size() + 1, true},
      {"room for part of it", 10, false},
      {"no room at all", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScopedChdir in_dir(dir.path());
    dir.Write("LOG", before);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The default action of SIGXFSZ ends the process. Ignored, a write past the limit fails with
      // an error instead, which AppendLine can report.
      signal(SIGXFSZ, SIG_IGN);  // as the door runs
      // The limit is an absolute file size, not a number of bytes to add, so the text already
      // there is counted in. It is set in the child because it would otherwise bind every later
      // test in this process.
      const rlimit limit{before.size() + c.room, RLIM_INFINITY};
      // 3 keeps a failed setup apart from 1, a refused line, which two of the cases expect.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      DosFiles files;
      _exit(files.AppendLine("LOG", line).ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.fits ? 0 : 1);
    EXPECT_EQ(ReadAll(dir / "LOG"), c.fits ? before + line + "\n" : before);
  }
}

// Why a line is not in the log, for the sysop: the real reason, never one left over.
TEST(DosFiles, AppendWholeLineSaysWhyTheLineIsNotThere) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  dir.Write("TARGET", "");
  std::filesystem::create_symlink("TARGET", dir / "LINK");
  dir.MakeDir("FOLDER");
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  // O_NONBLOCK lets this open return although nobody writes. Holding the read end also means that
  // a non-blocking open for writing succeeds on FIFO, so the refusal has to come from the kind of
  // file. UNREAD has no reader, and there the open itself fails with ENXIO, "No such device or
  // address".
  const int reader = open((dir / "FIFO").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(mkfifo((dir / "UNREAD").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string reason;
  } cases[] = {
      {"LINK", "a symbolic link, which is not written through"},
      {"FOLDER", "Is a directory"},
      {"FIFO", "not a regular file"},
      {"UNREAD", "No such device or address"},
      {"GONE/LOG", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text for EAGAIN is none of the expected reasons, so a status built from this leftover
    // value fails the comparison.
    errno = EAGAIN;  // what an earlier call might have left
    const Status appended = AppendWholeLine(c.name, "x");
    EXPECT_FALSE(appended.ok());
    EXPECT_EQ(appended.reason(), c.reason);
  }
  char byte;
  // 0 means an empty FIFO with no writer left. A byte sent would give 1, and a write end still
  // open would give -1.
  EXPECT_EQ(read(reader, &byte, 1), 0);  // nothing went into the FIFO
  close(reader);
  EXPECT_EQ(std::filesystem::file_size(dir / "TARGET"), 0u);
  EXPECT_TRUE(AppendWholeLine("LOG", "x").ok());
  EXPECT_EQ(ReadAll(dir / "LOG"), "x\n");
}

TEST(DosFiles, AppendLineWritesNoLinkAndNoPath) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  dir.Write("TARGET", "");
  std::filesystem::create_symlink("TARGET", dir / "LINK");
  DosFiles files;
  EXPECT_FALSE(files.AppendLine("LINK", "x").ok());
  EXPECT_FALSE(files.AppendLine("SUB/LOG", "x").ok());
  // The failed status alone would not show whether the link had been followed before the refusal;
  // the untouched size does.
  EXPECT_EQ(std::filesystem::file_size(dir / "TARGET"), 0u);
}

TEST(DosFilesOpenText, OnlyReadableRegularFilesOpen) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  dir.Write("screen.ans", "x\r\n");
  dir.MakeDir("folder");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Upper-case names have to be found by a search of the directory, while "pipe" matches exactly.
  // Both routes must refuse the FIFO.
  DosFiles files;
  EXPECT_TRUE(files.OpenText("SCREEN.ANS").ok());
  EXPECT_FALSE(files.OpenText("MISSING.ANS").ok());
  EXPECT_FALSE(files.OpenText("FOLDER").ok());
  // A FIFO has no writer here: opening it must neither block nor give an endless text.
  EXPECT_FALSE(files.OpenText("PIPE").ok());
  EXPECT_FALSE(files.OpenText("pipe").ok());
  // Nor with a writer that has sent something and stays.
  const int writer = open((dir / "pipe").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // On Linux O_RDWR opens both ends of a FIFO, so this open needs no partner and the bytes written
  // stay waiting in the pipe until the close.
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "x\r\n", 3), 3);
  EXPECT_FALSE(files.OpenText("PIPE").ok());
  EXPECT_FALSE(files.OpenText("pipe").ok());
  close(writer);
  if (geteuid() != 0) {  // root reads anything
    dir.Write("secret.txt", "x\r\n");
    ASSERT_EQ(chmod((dir / "secret.txt").c_str(), 0), 0);
    EXPECT_FALSE(files.OpenText("SECRET.TXT").ok());
  }
}

// The lines OpenText gives for `name`; nullopt when it opens nothing.
std::optional<std::vector<std::string>> LinesOf(std::string_view name) {
  // nullopt and an empty list are different answers: nothing opened, or a file without lines.
  Result<std::unique_ptr<TextReader>> opened = DosFiles().OpenText(name);
  if (!opened.ok()) return std::nullopt;
  return AllLines(**opened);
}

TEST(DosFilesOpenText, FindsTheFileAsDosNamesAreFound) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  dir.Write("intro.ans", "intro\r\n");
  dir.Write("case/abc", "abc");
  dir.Write("case/ABC", "ABC");
  dir.Write("case/Abc", "Abc");
  dir.Write("node1/DOOR.SYS", "node1\r\n");
  dir.Write("Node2/door.sys", "node2\r\n");
  dir.Write("NODE3/door.sys", "node3\r\n");
  dir.Symlink(dir / "gone", "shadow.ans");
  dir.Write("SHADOW.ANS", "upper\r\n");
  using Lines = std::vector<std::string>;
  // "Smallest" is by byte value, where capitals come first: aBC matches ABC, Abc and abc, and ABC
  // wins. Shadow.ans likewise takes SHADOW.ANS over the dangling shadow.ans, although shadow.ans
  // asked for exactly opens nothing. The last name is the nine letters of a real file plus a NUL,
  // and would open that file if it were cut at the NUL.
  const struct {
    std::string name;
    std::optional<Lines> lines;  // nullopt: nothing opens
  } cases[] = {
      {"intro.ans", Lines{"intro"}},
      {"INTRO.ANS", Lines{"intro"}},
      {"C:.\\Intro.Ans", Lines{"intro"}},
      {dir.path() + "\\INTRO.ANS", Lines{"intro"}},
      // The exact name wins; otherwise the smallest of the case-insensitive matches.
      {"case\\Abc", Lines{"Abc"}},
      {"CASE\\abc", Lines{"abc"}},
      {"case\\aBC", Lines{"ABC"}},
      {"NODE1\\DOOR.SYS", Lines{"node1"}},
      {"node2\\DOOR.SYS", Lines{"node2"}},
      {"NODE3\\DOOR.SYS", Lines{"node3"}},
      // Even an exact name that leads nowhere: another spelling is not taken in its place.
      {"shadow.ans", std::nullopt},
      {"Shadow.ans", Lines{"upper"}},
      {"nothere.ans", std::nullopt},
      {"NOPE\\DOOR.SYS", std::nullopt},
      {"intro.ans\\more", std::nullopt},
      {std::string("intro.ans\0", 10), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesOf(c.name), c.lines);
  }
}

// Nothing of a file is kept from one open to the next: a screen changed between two draws is
// drawn as it is now, whichever way it was changed.
TEST(DosFilesOpenText, EachOpenReadsTheFileAsItIsNow) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  using Lines = std::vector<std::string>;
  // Opening with both in and out neither creates nor empties the file, so the bytes change in
  // place while the file and its size stay the same. That holds only for a text of equal length,
  // as "first" and "FIRST" are; a shorter one would leave the old tail. The inner lambda copies
  // the bytes because it runs after the argument is gone.
  const auto rewrite = [&](const std::string& bytes) {
    return [&dir, bytes] {
      std::ofstream out(dir / "menu.ans", std::ios::binary | std::ios::in | std::ios::out);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
  };
  // The steps build on each other and must keep their order. The cut to 8 bytes, for instance,
  // leaves exactly "second" and its CR LF from the step before, and the rename puts a different
  // file under the name.
  const struct {
    const char* label;
    std::function<void()> change;
    std::optional<Lines> lines;
  } steps[] = {
      {"written", [&] { dir.Write("menu.ans", "first\r\n"); }, Lines{"first"}},
      {"the same size, other bytes", rewrite("FIRST\r\n"), Lines{"FIRST"}},
      {"grown", [&] { dir.Write("menu.ans", "second\r\nmore\r\n"); }, Lines{"second", "more"}},
      {"cut short", [&] { std::filesystem::resize_file(dir / "menu.ans", 8); }, Lines{"second"}},
      {"replaced by a rename",
       [&] {
         dir.Write("new.tmp", "third\r\n");
         std::filesystem::rename(dir / "new.tmp", dir / "menu.ans");
       },
       Lines{"third"}},
      {"removed", [&] { std::filesystem::remove(dir / "menu.ans"); }, std::nullopt},
      {"back under another spelling", [&] { dir.Write("MENU.ANS", "fourth\r\n"); },
       Lines{"fourth"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    step.change();
    EXPECT_EQ(LinesOf("menu.ans"), step.lines);
  }
}

// The size seen at the open is where the reader expects the end, not where it stops: a file
// that grows before it is read is read to its new end, and one cut short to what is left.
TEST(DosFilesOpenText, AFileChangedAfterItsOpenIsReadToItsEnd) {
  TempDir dir;
  const std::string path = dir.Write("SCREEN.ANS", "a\r\n");
  std::string many;
  std::vector<std::string> many_lines{"a"};
  // The list already holds "a", so the numbers start at 1 and each line says its own place. 200 KB
  // takes several reads of 64 KB.
  while (many.size() < 200 * 1024) {
    many_lines.push_back(std::to_string(many_lines.size()));
    many += many_lines.back() + "\r\n";
  }
  const struct {
    const char* label;
    std::string after_open;  // appended; empty: the file is cut to its first line instead
    std::vector<std::string> lines;
  } cases[] = {
      {"one byte more", "b", {"a", "b"}},
      {"a line more", "b\r\n", {"a", "b"}},
      {"many reads more", many, many_lines},
      {"cut short", "", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Written before the open, so the size seen there is 3 bytes in the growing cases and 9 in the
    // cut one. The change comes between the open and the first ReadLine.
    dir.Write("SCREEN.ANS", c.after_open.empty() ? "a\r\nb\r\nc\r\n" : "a\r\n");
    Result<std::unique_ptr<TextReader>> opened = DosFiles().OpenText(path);
    ASSERT_TRUE(opened.ok());
    if (c.after_open.empty()) {
      std::filesystem::resize_file(path, 3);
    } else {
      std::ofstream(path, std::ios::binary | std::ios::app) << c.after_open;
    }
    EXPECT_EQ(AllLines(**opened), c.lines);
  }
}

TEST(DosFilesReadRecord, BlankPadsShortAndMissingRecords) {
  TempDir dir;
  const std::string first(10, '1');
  const std::string second(10, '2');
  dir.Write("nodes.dat", first + second + "333");
  DosFiles files;
  // The whole path is in capitals, so the directories above the file have to be found without
  // regard to case as well.
  const std::string name = UpperCase(dir / "NODES.DAT");
  struct Case {
    long record;
    std::string expected;
  };
  // Records count from 1, and record n starts at byte (n - 1) * 10. Record 3 starts at 20, where
  // only "333" is left, and is filled up with seven blanks. With LONG_MIN the subtraction would
  // overflow, and with LONG_MAX the multiplication, so both ends have to be caught before the
  // offset is worked out.
  const Case cases[] = {
      {1, first},
      {2, second},
      {3, "333       "},  // the file ends inside the record
      {4, std::string(10, ' ')},
      {0, std::string(10, ' ')},
      {-1, std::string(10, ' ')},
      {LONG_MIN, std::string(10, ' ')},
      {LONG_MAX, std::string(10, ' ')},  // its offset is past any file
  };
  for (const Case& c : cases) {
    const Result<std::string> read = files.ReadRecord(name, c.record, 10);
    ASSERT_TRUE(read.ok()) << "record " << c.record;
    EXPECT_EQ(*read, c.expected) << "record " << c.record;
  }
  // A record that is not there is blank and counts as success, but a file that is missing or is a
  // directory is an error.
  EXPECT_FALSE(files.ReadRecord(dir / "missing.dat", 1, 10).ok());
  EXPECT_FALSE(files.ReadRecord(dir.path(), 1, 10).ok());
}

TEST(DosFilesWriteFile, CreatesOrEmptiesAPlainFileHere) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  DosFiles files;
  ASSERT_TRUE(files.WriteFile("Player One", "a,b,c\r\n").ok());
  EXPECT_EQ(ReadAll(dir / "Player One"), "a,b,c\r\n");
  struct stat st;
  ASSERT_EQ(stat((dir / "Player One").c_str(), &st), 0);
  // The mask can only be read by setting it, so it is set to 0 and put back at once. The expected
  // mode follows it: 022 gives 0644, 077 gives 0600.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

  ASSERT_TRUE(files.WriteFile("Player One", "z").ok());
  EXPECT_EQ(ReadAll(dir / "Player One"), "z");  // replaced whole, not overwritten in place

  for (const std::string bad : {"", ".", "..", "sub/name", "/etc/passwd", "dir/"}) {
    EXPECT_FALSE(files.WriteFile(bad, "x").ok()) << bad;
  }
  // Cut at the NUL this would be the valid name "a", and the listing at the end would show such a
  // file.
  EXPECT_FALSE(files.WriteFile(std::string("a\0b", 3), "x").ok());

  // A symlink planted under the player's name must not redirect the write.
  dir.Write("victim.txt", "keep");
  dir.Symlink(dir / "victim.txt", "Mallory");
  EXPECT_FALSE(files.WriteFile("Mallory", "overwritten").ok());
  EXPECT_EQ(ReadAll(dir / "victim.txt"), "keep");

  dir.MakeDir("folder");
  EXPECT_FALSE(files.WriteFile("folder", "x").ok());

  // Nor may a hard link: rewriting the file would rewrite its other name too.
  dir.Write("elsewhere", "keep");
  ASSERT_EQ(link((dir / "elsewhere").c_str(), (dir / "Linked").c_str()), 0);
  EXPECT_FALSE(files.WriteFile("Linked", "overwritten").ok());
  EXPECT_EQ(ReadAll(dir / "elsewhere"), "keep");

  // What stays is the named files and nothing else: no temporary file.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  // A directory is listed in no fixed order. Sorted by byte, the capitals come before the small
  // letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Linked", "Mallory", "Player One", "elsewhere",
                                             "folder", "victim.txt"}));
}

TEST(DosFilesWriteFile, ReplacesTheFileByRenameSoOpenReadersKeepTheOldOne) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  dir.Write("Player", "old record\r\n");
  const int before = open((dir / "Player").c_str(), O_RDONLY);
  ASSERT_GE(before, 0);
  DosFiles files;
  ASSERT_TRUE(files.WriteFile("Player", "new record\r\n").ok());
  char bytes[32] = {};
  // Both records are 12 bytes long, so only the content tells the old file from the new. The
  // descriptor still refers to the file that had the name before the rename.
  ASSERT_EQ(pread(before, bytes, sizeof bytes, 0), 12);
  EXPECT_EQ(std::string(bytes, 12), "old record\r\n") << "the old file was not written into";
  close(before);
  EXPECT_EQ(ReadAll(dir / "Player"), "new record\r\n");
}

TEST(DosFilesFindFile, FindsAsTheDoorLooksUpAndTellsAPlainFile) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  dir.Write("BBSDOOR.CFG", "The BBS\r\nSysop\r\n");
  dir.Write("Yourmom", "\"Yourmom\",0\nsecond line");
  dir.Write("private/notes", "secret\r\n");
  ASSERT_EQ(link((dir / "private/notes").c_str(), (dir / "Hardlink").c_str()), 0);
  dir.Symlink(dir / "private/notes", "Symlink");
  dir.MakeDir("Folder");
  // A file that is not plain is still found, under its real spelling, but its first line stays
  // empty, so "secret" does not come out through either link. A hard link counts as not plain
  // although it is a regular file.
  struct Case {
    std::string name;
    std::optional<FoundFile> found;
  } cases[] = {
      {"BBSDOOR.CFG", FoundFile{"BBSDOOR.CFG", true, "The BBS"}},
      {"bbsdoor.cfg", FoundFile{"BBSDOOR.CFG", true, "The BBS"}},
      {"YOURMOM", FoundFile{"Yourmom", true, "\"Yourmom\",0"}},
      {"hardlink", FoundFile{"Hardlink", false, ""}},
      {"Symlink", FoundFile{"Symlink", false, ""}},
      {"folder", FoundFile{"Folder", false, ""}},
      {"Nobody", std::nullopt},
      {"private/notes", std::nullopt},  // not a plain name
      {"..", std::nullopt},
  };
  DosFiles files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<FoundFile> found = files.FindFile(c.name);
    // Both sides must agree before the lines below look into either value.
    ASSERT_EQ(found.ok(), c.found.has_value());
    if (!found.ok()) continue;
    EXPECT_EQ(found->name, c.found->name);
    EXPECT_EQ(found->plain, c.found->plain);
    EXPECT_EQ(found->first_line, c.found->first_line);
  }
}

// The node tool holds an exclusive lock while it writes; the door does not wait it out.
TEST(DosFilesReadRecord, ReadsPromptlyWhileAWriterHoldsTheFile) {
  TempDir dir;
  const std::string path = dir.Write("nodes.dat", "0123456789");
  const int writer = open(path.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  // An flock lock belongs to the open file, not to the process, so a second open in this same
  // process would also have to wait if it asked for the lock. A plain read does not ask.
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  const Result<std::string> read = DosFiles().ReadRecord(path, 1, 10);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, "0123456789");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  close(writer);
}

}  // namespace
}  // namespace dankmire
