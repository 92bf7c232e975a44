#include "nodes/node_records.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>

#include "platform/dos_files.h"
#include "platform/text_number.h"

namespace dankmire::nodes {
namespace {

// A node record file holds at most 99 records; anything far larger was named by mistake.
constexpr std::size_t kMaxFileBytes = 1 << 20;

enum class Kind {
  kDirectory,  // any text without blanks at either end, not empty
  kFileName,   // an 8.3 name of a kind the door reads
  kNumber,     // decimal digits, or nothing
  kFlag,       // Y, N or nothing
  kFree,       // anything that fits
};

struct Rule {
  Field field;
  Kind kind;
  std::string_view shown;  // how messages name the field
};

constexpr std::array<Rule, 6> kRules = {{
    {Field::kDropPath, Kind::kDirectory, "--path"},
    {Field::kDropFile, Kind::kFileName, "--drop"},
    {Field::kIrq, Kind::kNumber, "--irq"},
    {Field::kSpare, Kind::kFree, "the spare field"},
    {Field::kFossil, Kind::kFlag, "--fossil"},
    {Field::kSpeed, Kind::kNumber, "--speed"},
}};

std::string TrimTrailing(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? "" : text.substr(0, last + 1));
}

// C0, DEL and C1: what a terminal may take as a command rather than as text.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// The character that starts `text` and its length in bytes; length 0 where the bytes are not
// UTF-8 (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
struct Utf8Char {
  char32_t value = 0;
  std::size_t length = 0;
};

Utf8Char DecodeUtf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) return {lead, 1};
  struct Form {
    unsigned char mask, bits;
    std::size_t length;
    char32_t smallest;
  };
  static constexpr Form kForms[] = {
      {0xe0, 0xc0, 2, 0x80}, {0xf0, 0xe0, 3, 0x800}, {0xf8, 0xf0, 4, 0x10000}};
  for (const Form& f : kForms) {
    if ((lead & f.mask) != f.bits) continue;
    if (text.size() < f.length) return {};
    char32_t value = lead & static_cast<unsigned char>(~f.mask);
    for (std::size_t i = 1; i < f.length; ++i) {
      const auto next = static_cast<unsigned char>(text[i]);
      if ((next & 0xc0) != 0x80) return {};
      value = (value << 6) | (next & 0x3f);
    }
    if (value < f.smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return {};
    return {value, f.length};
  }
  return {};
}

// Why a value cannot be stored as text the sysop's terminal shows safely; empty when it can.
std::string CheckText(std::string_view shown, std::string_view value) {
  for (std::size_t at = 0; at < value.size();) {
    const Utf8Char c = DecodeUtf8(value.substr(at));
    if (c.length == 0) return std::string(shown) + " holds bytes that are not valid UTF-8";
    if (IsControl(c.value)) return std::string(shown) + " holds a control character";
    at += c.length;
  }
  return "";
}

// The text as it may reach a terminal: every control and every byte that is not UTF-8 written
// as \xNN, so that nothing in a record can drive the terminal it is listed on.
std::string Shown(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = DecodeUtf8(text.substr(at));
    const std::size_t length = std::max<std::size_t>(c.length, 1);
    if (c.length == 0 || IsControl(c.value)) {
      for (std::size_t i = 0; i < length; ++i) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[at + i]));
        out += escaped;
      }
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool KnownDropKind(std::string_view name) { return DropKindOf(name) != DropKind::kUnknown; }

std::string Quoted(std::string_view text) { return std::string("\"").append(text).append("\""); }

// The reason a value of this kind is refused; empty when it is fine.
std::string CheckKind(const Rule& rule, std::string_view value) {
  const std::string name(rule.shown);
  switch (rule.kind) {
    case Kind::kDirectory:
      if (value.empty()) return name + " must not be empty";
      if (value.front() == ' ' || value.back() == ' ') {
        return name + " must not begin or end with a blank: the door drops them";
      }
      return "";
    case Kind::kFileName:
      if (value.empty()) return name + " must not be empty";
      if (value.find_first_of(" /\\") != std::string_view::npos) {
        return name + " takes the file name only (no blanks, no directory): " + Quoted(value);
      }
      // The door knows DOOR32.SYS by its whole name; any other name that starts like it
      // would be read as DOOR.SYS, and every line of it misread.
      if (UpperCase(value).rfind("DOOR32", 0) == 0 && DropKindOf(value) != DropKind::kDoor32Sys) {
        return name + " " + Quoted(value) +
               " is another format than DOOR.SYS: name it DOOR32.SYS, as the BBS writes it";
      }
      if (!KnownDropKind(value)) {
        return name + " " + Quoted(value) +
               " is not a drop file the door reads: use DOOR.SYS, DOOR32.SYS, DORINFO1.DEF or "
               "TRIBBS.SYS";
      }
      return "";
    case Kind::kNumber:
      if (!AllDigits(value)) return name + " must be a whole number, not " + Quoted(value);
      return "";
    case Kind::kFlag:
      if (value != "" && value != "Y" && value != "N") {
        return name + " must be Y or N, not " + Quoted(value);
      }
      return "";
    case Kind::kFree:
      return "";
  }
  return "";
}

// The name of the field's option without its dashes, for messages; empty for the spare field.
std::string_view OptionName(Field field) {
  for (const FieldOption& o : kOptions) {
    if (o.field == field) return o.option.substr(2);
  }
  return "";
}

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  // Closes now, so a failing close can be reported.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// The bytes at [offset, offset + size) that exist before the write, to put back if it fails.
std::string ReadAt(int fd, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Opens the file for writing; `created` tells whether it did not exist before.
int OpenForWrite(const std::string& path, bool& created) {
  created = false;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    created = fd >= 0;
  }
  return fd;
}

// Another writer holds the lock for one record's write; waits for it, but not forever.
bool LockExclusive(int fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  auto pause = std::chrono::milliseconds(1);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file opened for writing and locked against every other writer; -1 with errno set when
// it cannot be. A file that another writer removed or replaced while this one waited is opened
// again, so that the lock is on the file the path names.
int OpenLocked(const std::string& path, bool& created) {
  constexpr int kTries = 10;
  for (int i = 0; i < kTries; ++i) {
    Descriptor fd(OpenForWrite(path, created));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;  // created by another writer just now
      return -1;
    }
    if (!LockExclusive(fd.get())) return -1;
    struct stat held {};
    struct stat named {};
    if (fstat(fd.get(), &held) != 0) return -1;
    if (stat(path.c_str(), &named) == 0 && SameFile(held, named)) return fd.Release();
  }
  errno = EAGAIN;
  return -1;
}

// Why 104 bytes do not read like a node record, whoever wrote it; empty when they do. Line ends,
// a Ctrl-Z and NULs belong to text files and programs; the numbers are digits and blanks and
// the FOSSIL flag is Y or N in either case, as the door reads them.
std::string ShapeFault(std::string_view record) {
  if (record.find_first_of(std::string_view("\0\r\n\x1a", 4)) != std::string_view::npos) {
    return "holds line ends or binary bytes";
  }
  for (const NodeFieldLayout& l : kNodeRecordLayout) {
    const std::string_view field = NodeRecordField(record, l.field);
    std::string_view allowed;
    if (l.field == Field::kIrq || l.field == Field::kSpeed) allowed = " 0123456789";
    if (l.field == Field::kFossil) allowed = " YNyn";
    if (!allowed.empty() && field.find_first_not_of(allowed) != std::string_view::npos) {
      return "has " + Quoted(Shown(field)) + " where " + std::string(OptionName(l.field)) + " goes";
    }
  }
  return "";
}

// Why the file's contents cannot be a node record file; empty when they can.
std::string FileFault(std::string_view contents) {
  if (contents.size() % kNodeRecordLength != 0) {
    return std::to_string(contents.size()) + " bytes are not a whole number of " +
           std::to_string(kNodeRecordLength) + "-byte records";
  }
  for (std::size_t at = 0; at < contents.size(); at += kNodeRecordLength) {
    const std::string why = ShapeFault(contents.substr(at, kNodeRecordLength));
    if (!why.empty()) return "record " + std::to_string(at / kNodeRecordLength + 1) + " " + why;
  }
  return "";
}

// One field of a record, const or not.
template <typename Record>
auto& FieldOf(Record& r, Field field) {
  switch (field) {
    case Field::kDropPath:
      return r.drop_path;
    case Field::kDropFile:
      return r.drop_file;
    case Field::kIrq:
      return r.irq;
    case Field::kSpare:
      return r.spare;
    case Field::kFossil:
      return r.fossil;
    case Field::kSpeed:
      break;
  }
  return r.speed;
}

// ---- listing ----

constexpr std::string_view kListingHeader = "node  drop file     irq  fossil  speed   directory\n";

std::string Column(std::string_view text, std::size_t width) {
  std::string shown(text.empty() ? "-" : text);
  shown.resize(std::max(width, shown.size() + 1), ' ');
  return shown;
}

// A record's line of the listing, and a note under it when the door cannot use the record.
std::string ListingEntry(const NodeRecord& r, std::size_t node) {
  char number[16];
  std::snprintf(number, sizeof number, "%4zu  ", node);
  if (IsBlank(r)) {
    return std::string(number) + "(blank: the door stops with \"Could not find your  file.\")\n";
  }
  std::string line = std::string(number) + Column(Shown(r.drop_file), 14) +
                     Column(Shown(r.irq), 5) + Column(Shown(r.fossil), 8) +
                     Column(Shown(r.speed), 8) + (r.drop_path.empty() ? "-" : Shown(r.drop_path)) +
                     "\n";
  if (node > static_cast<std::size_t>(kMaxNode)) {
    line +=
        "      ^ beyond node " + std::to_string(kMaxNode) + ": the door never reads this record\n";
  } else if (!KnownDropKind(r.drop_file)) {
    line += "      ^ the door has no reader for " + Quoted(Shown(r.drop_file)) +
            " and stops with \"Could not find your " + Shown(UpperCase(r.drop_file)) + " file.\"\n";
  }
  return line;
}

// ---- the command line ----

constexpr std::string_view kUsage =
    "Usage: dankmire-nodes [list] FILE\n"
    "       dankmire-nodes set FILE NODE --path DIR --drop NAME [--irq N] [--fossil Y|N]\n"
    "                          [--speed N]\n"
    "       dankmire-nodes --help\n";

constexpr std::string_view kHelp =
    "\n"
    "Lists or writes the records of a Dankmire node record file (DANKMIRE.INF in the game\n"
    "directory, or the name on line 3 of BBSDOOR.CFG). Record N tells the door, started as\n"
    "`dankmire N`, where the BBS leaves the drop file for node N and how to use the line.\n"
    "\n"
    "  list FILE       one line per record: node, drop file, IRQ, FOSSIL flag, speed and\n"
    "                  the drop file's directory\n"
    "  set FILE NODE   writes record NODE (1 to 99) and no other byte of the file; a\n"
    "                  shorter file grows with blank records, a missing one is created;\n"
    "                  a file that is not empty and not whole 104-byte records is refused\n"
    "\n"
    "  --path DIR      directory of the drop file, at most 80 characters; relative paths\n"
    "                  start in the game directory\n"
    "  --drop NAME     drop file name, at most 12 characters: DOOR.SYS, DOOR32.SYS,\n"
    "                  DORINFO1.DEF (or another DORINFO number) or TRIBBS.SYS, in either\n"
    "                  case\n"
    "  --irq N         IRQ for direct UART access, 0 to 99; blank (the port's usual one)\n"
    "                  when not given\n"
    "  --fossil Y|N    FOSSIL flag; N when not given\n"
    "  --speed N       port speed, up to 6 digits; 0 (keep the speed the BBS set) when not\n"
    "                  given\n"
    "\n"
    "Exit status: 0 done; 1 a value or the file was refused, or the file could not be read\n"
    "or written; 2 the command line was not understood.\n";

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsageError = 2;

struct SetOptions {
  std::map<std::string, std::string, std::less<>> values;
  std::string error;
};

// --name VALUE and --name=VALUE, for the options `set` knows.
SetOptions ParseSetOptions(const std::vector<std::string>& args, std::size_t first) {
  SetOptions o;
  for (std::size_t i = first; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    if (const std::size_t eq = name.find('=');
        name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    const bool known = std::any_of(kOptions.begin(), kOptions.end(),
                                   [&](const FieldOption& o) { return o.option == name; });
    if (!known) {
      o.error = "unknown option " + Quoted(name);
      return o;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        o.error = name + " needs a value";
        return o;
      }
      value = args[++i];
    }
    o.values[name] = value;
  }
  return o;
}

std::string ValueOr(const SetOptions& o, std::string_view name, std::string_view fallback) {
  const auto it = o.values.find(name);
  return it == o.values.end() ? std::string(fallback) : it->second;
}

// Why the directory that a record's --path names is not one the door finds, started in the
// game directory (the node record file's) as a BBS starts it; empty when it is there.
std::string DirectoryProblem(const std::string& record_file, std::string_view drop_path) {
  std::string_view dos = drop_path;
  if (dos.size() >= 2 && dos[1] == ':') dos.remove_prefix(2);
  const bool absolute = !dos.empty() && (dos.front() == '\\' || dos.front() == '/');
  const std::filesystem::path game_dir = std::filesystem::path(record_file).parent_path();
  const std::string name = absolute ? std::string(drop_path)
                                    : (game_dir.empty() ? std::string(".") : game_dir.string()) +
                                          "/" + std::string(drop_path);
  const auto shown = [](std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code ignored;
    return Shown(std::filesystem::absolute(path, ignored).lexically_normal().string());
  };
  struct stat st {};
  if (const Result<std::string> found = ResolveDosPath(name); found.ok()) {
    if (stat(found->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "";
    return shown(*found) + " is not a directory";
  }
  return "there is no directory " + shown(absolute ? std::string(dos) : name);
}

int Usage(std::ostream& err, const std::string& why) {
  err << "dankmire-nodes: " << why << "\n" << kUsage;
  return kUsageError;
}

int List(const std::string& path, std::ostream& out, std::ostream& err) {
  const Checked<std::vector<NodeRecord>> records = ReadRecords(path);
  if (!records.ok()) {
    err << "dankmire-nodes: " << records.error << "\n";
    return kRefused;
  }
  out << FormatListing(records.value);
  return kDone;
}

int Set(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 3) return Usage(err, "set needs a FILE and a NODE");
  const std::string& path = args[1];
  const SetOptions options = ParseSetOptions(args, 3);
  if (!options.error.empty()) return Usage(err, options.error);
  if (!options.values.count("--path") || !options.values.count("--drop")) {
    return Usage(err, "set needs --path and --drop");
  }
  const Checked<int> node = ParseNodeNumber(args[2]);
  if (!node.ok()) {
    err << "dankmire-nodes: " << node.error << "\n";
    return kRefused;
  }
  NodeRecord record;
  record.drop_path = ValueOr(options, "--path", "");
  record.drop_file = ValueOr(options, "--drop", "");
  record.irq = ValueOr(options, "--irq", "");
  record.fossil = UpperCase(ValueOr(options, "--fossil", "N"));
  record.speed = ValueOr(options, "--speed", "0");
  if (const std::string why = WriteRecord(path, node.value, record); !why.empty()) {
    err << "dankmire-nodes: " << why << "\n";
    return kRefused;
  }
  out << "dankmire-nodes: wrote node " << node.value << " of " << path << "\n";
  out << kListingHeader << ListingEntry(record, static_cast<std::size_t>(node.value));
  // The BBS may make the directory later; until then each call on the node fails to start.
  if (const std::string why = DirectoryProblem(path, record.drop_path); !why.empty()) {
    err << "dankmire-nodes: warning: --path " << Shown(record.drop_path) << ": " << why << "; node "
        << node.value << " cannot start until it is there\n";
  }
  return kDone;
}

}  // namespace

std::string& NodeRecord::operator[](Field field) { return FieldOf(*this, field); }

const std::string& NodeRecord::operator[](Field field) const { return FieldOf(*this, field); }

NodeRecord ParseRecord(std::string_view bytes) {
  NodeRecord record;
  // Trailing blanks go, so bytes missing at the end read as the blanks they stand for.
  for (const NodeFieldLayout& l : kNodeRecordLayout) {
    record[l.field] = TrimTrailing(NodeRecordField(bytes, l.field));
  }
  return record;
}

std::vector<NodeRecord> ParseRecords(std::string_view contents) {
  std::vector<NodeRecord> records;
  for (std::size_t at = 0; at < contents.size(); at += kNodeRecordLength) {
    records.push_back(ParseRecord(contents.substr(at)));
  }
  return records;
}

bool IsBlank(const NodeRecord& record) { return record == NodeRecord{}; }

std::string CheckRecord(const NodeRecord& record) {
  for (const Rule& rule : kRules) {
    const std::string& value = record[rule.field];
    const std::size_t length = LayoutOf(rule.field).length;
    if (std::string why = CheckText(rule.shown, value); !why.empty()) return why;
    if (value.size() > length) {
      return std::string(rule.shown) + " " + Quoted(value) + " is " + std::to_string(value.size()) +
             " characters long; the field holds at most " + std::to_string(length);
    }
    if (std::string why = CheckKind(rule, value); !why.empty()) return why;
  }
  return "";
}

std::string FormatRecord(const NodeRecord& record) {
  std::string bytes(kNodeRecordLength, ' ');
  for (const NodeFieldLayout& l : kNodeRecordLayout) {
    PutNodeRecordField(bytes, l.field, record[l.field]);
  }
  return bytes;
}

Checked<int> ParseNodeNumber(std::string_view text) {
  const std::string refused =
      "the node must be a number from 1 to " + std::to_string(kMaxNode) + ", not " + Quoted(text);
  if (text.empty() || text.size() > 2 || !AllDigits(text)) {
    const bool too_big = !text.empty() && AllDigits(text);
    return {0, too_big ? refused + " (the door reads two digits of its node number)" : refused};
  }
  const int node = std::stoi(std::string(text));
  if (node < 1) return {0, refused};
  return {node, ""};
}

RecordWrite PlanWrite(std::uint64_t file_size, int node, std::string_view record_bytes) {
  const std::uint64_t offset = static_cast<std::uint64_t>(node - 1) * kNodeRecordLength;
  if (file_size >= offset) return {offset, std::string(record_bytes)};
  return {file_size, std::string(offset - file_size, ' ') + std::string(record_bytes)};
}

std::string WriteRecord(const std::string& path, int node, const NodeRecord& record) {
  if (std::string why = CheckRecord(record); !why.empty()) return why;
  if (node < 1 || node > kMaxNode) return ParseNodeNumber(std::to_string(node)).error;

  bool created = false;
  // Held to the end: a writer that read the file's size while another grew it would blank the
  // other's record.
  Descriptor fd(OpenLocked(path, created));
  if (fd.get() < 0) {
    if (errno == EWOULDBLOCK) return path + " is held by another program; try again";
    return Errno("cannot open", path);
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return Errno("cannot read", path);
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";

  const auto old_size = static_cast<std::uint64_t>(st.st_size);
  if (old_size > kMaxFileBytes) {
    return path + " is not a node record file (far larger than one); nothing was written";
  }
  const std::string contents = ReadAt(fd.get(), 0, static_cast<std::size_t>(old_size));
  if (contents.size() != old_size) return Errno("cannot read", path);
  if (const std::string why = FileFault(contents); !why.empty()) {
    return path + " is not a node record file: " + why + "; nothing was written";
  }
  const RecordWrite plan = PlanWrite(old_size, node, FormatRecord(record));
  const std::string before = ReadAt(fd.get(), plan.offset, plan.bytes.size());
  if (!WriteAllAt(fd.get(), plan.bytes, plan.offset) || fsync(fd.get()) != 0) {
    const std::string why = Errno("cannot write", path);
    // Put back what was there, so a full disk or a failing device leaves the old file.
    WriteAllAt(fd.get(), before, plan.offset);
    [[maybe_unused]] const int ignored = ftruncate(fd.get(), static_cast<off_t>(old_size));
    if (created) unlink(path.c_str());
    return why;
  }
  if (!fd.Close()) return Errno("cannot write", path);
  return "";
}

Checked<std::vector<NodeRecord>> ReadRecords(const std::string& path) {
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return {{}, Errno("cannot read", path)};
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return {{}, Errno("cannot read", path)};
  if (!S_ISREG(st.st_mode)) return {{}, path + " is not a regular file"};
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    return {{}, path + " is far larger than a node record file; is it the right file?"};
  }
  const std::string contents = ReadAt(fd.get(), 0, static_cast<std::size_t>(st.st_size));
  return {ParseRecords(contents), ""};
}

std::string FormatListing(const std::vector<NodeRecord>& records) {
  std::string out(kListingHeader);
  for (std::size_t i = 0; i < records.size(); ++i) out += ListingEntry(records[i], i + 1);
  return out;
}

int RunNodesTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err, "no FILE given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage << kHelp;
    return kDone;
  }
  if (command == "set") return Set(args, out, err);
  if (command == "list") {
    if (args.size() != 2) return Usage(err, "list needs exactly one FILE");
    return List(args[1], out, err);
  }
  if (args.size() == 1 && command.rfind("-", 0) != 0) return List(command, out, err);
  return Usage(err, "unknown command " + Quoted(command));
}

}  // namespace dankmire::nodes
