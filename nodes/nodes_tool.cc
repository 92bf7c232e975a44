// The command line of dankmire-nodes, and the listing it prints.
#include "nodes/nodes_tool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <utility>

#include "nodes/node_file.h"
#include "platform/dos_names.h"
#include "platform/text_number.h"

namespace dankmire::nodes {
namespace {

bool KnownDropKind(std::string_view name) { return DropKindOf(name) != DropKind::kUnknown; }

// The column widths here must match ListingEntry: six characters for the node number, then 14, 5,
// 8 and 8, with the directory last. FormatListing and Set both print this header, so a width
// changed in one place has to change in the other.
constexpr std::string_view kListingHeader = "node  drop file     irq  fossil  speed   directory\n";

// Pads to width but always leaves at least one space, so an overlong value pushes the later
// columns right instead of running into them: 14 characters in a column of 14 come back as 15.
// Nothing is cut off, and empty text becomes a dash so that the column still reads as one.
std::string Column(std::string_view text, std::size_t width) {
  std::string shown(text.empty() ? "-" : text);
  shown.resize(std::max(width, shown.size() + 1), ' ');
  return shown;
}

// A record's line of the listing, and a note under it when the door cannot use the record.
std::string ListingEntry(const NodeRecord& r, std::size_t node) {
  // The 4 is a minimum width, so node 7 gives three spaces, the digit and two spaces, six
  // characters in all. snprintf cuts off whatever would not fit the buffer.
  char number[16];
  std::snprintf(number, sizeof number, "%4zu  ", node);
  // A blank record returns here, so it never gets either of the notes below, even beyond the last
  // node.
  if (IsBlank(r)) {
    return std::string(number) + "(blank: the door stops with \"Could not find your  file.\")\n";
  }
  // Padding is counted on the text that Shown returns, since that is what gets printed. The
  // directory needs no padding because nothing follows it.
  std::string line = std::string(number) + Column(Shown(r.drop_file), 14) +
                     Column(Shown(r.irq), 5) + Column(Shown(r.fossil), 8) +
                     Column(Shown(r.speed), 8) + (r.drop_path.empty() ? "-" : Shown(r.drop_path)) +
                     "\n";
  // The node limit is tested first: a record the door never reads gets that one note, whatever its
  // drop file name.
  if (node > static_cast<std::size_t>(kMaxNode)) {
    line +=
        "      ^ beyond node " + std::to_string(kMaxNode) + ": the door never reads this record\n";
  } else if (!KnownDropKind(r.drop_file)) {
    line += "      ^ the door has no reader for " + Quoted(Shown(r.drop_file)) +
            " and stops with \"Could not find your " + Shown(UpperCase(r.drop_file)) + " file.\"\n";
  }
  return line;
}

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

// These become the exit statuses that RunNodesTool returns, so they must agree with the end of
// kHelp.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsageError = 2;

// The values `set` was given, by option.
using SetOptions = std::map<std::string, std::string, std::less<>>;

// --name VALUE and --name=VALUE, for the options `set` knows.
Result<SetOptions> ParseSetOptions(const std::vector<std::string>& args, std::size_t first) {
  SetOptions values;
  for (std::size_t i = first; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    // Only the first equals sign splits, so --path=a=b gives the value a=b. With --path= the value
    // is empty but counts as given, and the next argument is not taken for it. An argument without
    // the leading dashes stays whole and fails the look-up below.
    if (const std::size_t eq = name.find('=');
        name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    const bool known = std::any_of(kOptions.begin(), kOptions.end(),
                                   [&](const FieldOption& o) { return o.option == name; });
    if (!known) return Status::Failed("unknown option " + Quoted(name));
    if (!has_value) {
      if (i + 1 >= args.size()) return Status::Failed(name + " needs a value");
      // The next argument is the value whatever it looks like, even another option's name;
      // advancing i keeps it from being read again as an option.
      value = args[++i];
    }
    // An option given twice keeps its last value.
    values[name] = value;
  }
  return values;
}

// The fallback stands in only for an option that was not given; one given with an empty value
// stays empty.
std::string ValueOr(const SetOptions& values, std::string_view name, std::string_view fallback) {
  const auto it = values.find(name);
  return it == values.end() ? std::string(fallback) : it->second;
}

// Done when the directory that a record's --path names is one the door finds, started in the
// game directory (the node record file's) as a BBS starts it; else failed, with why not.
Status CheckDirectory(const std::string& record_file, std::string_view drop_path) {
  std::string_view dos = drop_path;
  // The drive is dropped only to see whether a slash follows it: C:\BBS\NODE1 is absolute because
  // \BBS\NODE1 is.
  if (dos.size() >= 2 && dos[1] == ':') dos.remove_prefix(2);
  const bool absolute = !dos.empty() && (dos.front() == '\\' || dos.front() == '/');
  const std::filesystem::path game_dir = std::filesystem::path(record_file).parent_path();
  // A record file given without a directory has an empty parent path; the dot keeps NODE1 from
  // turning into /NODE1, at the root. With /games/DANKMIRE.INF it becomes /games/NODE1.
  const std::string name = absolute ? std::string(drop_path)
                                    : (game_dir.empty() ? std::string(".") : game_dir.string()) +
                                          "/" + std::string(drop_path);
  // Used for messages only. The error_code overload reports failure without throwing, and
  // lexically_normal folds dots in the text without looking at the disk.
  const auto shown = [](std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code ignored;
    return Shown(std::filesystem::absolute(path, ignored).lexically_normal().string());
  };
  struct stat st {};
  if (const Result<std::string> found = ResolveDosPath(name); found.ok()) {
    if (stat(found->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Status::Done();
    return Status::Failed(shown(*found) + " is not a directory");
  }
  return Status::Failed("there is no directory " + shown(absolute ? std::string(dos) : name));
}

int Usage(std::ostream& err, const std::string& why) {
  err << "dankmire-nodes: " << why << "\n" << kUsage;
  return kUsageError;
}

// Unlike Usage, this leaves out the usage text: the command line was understood, but a value or
// the file was not accepted.
int Refused(std::ostream& err, const Status& why) {
  err << "dankmire-nodes: " << why.reason() << "\n";
  return kRefused;
}

int List(const std::string& path, std::ostream& out, std::ostream& err) {
  const Result<std::vector<NodeRecord>> records = ReadRecords(path);
  if (!records.ok()) return Refused(err, records.status());
  out << FormatListing(*records);
  return kDone;
}

int Set(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 3) return Usage(err, "set needs a FILE and a NODE");
  const std::string& path = args[1];
  const Result<SetOptions> options = ParseSetOptions(args, 3);
  if (!options.ok()) return Usage(err, options.status().reason());
  // This asks only whether the options were given. It comes before the node number is parsed, so a
  // missing --drop exits with 2 even if NODE is bad too.
  if (!options->count("--path") || !options->count("--drop")) {
    return Usage(err, "set needs --path and --drop");
  }
  const Result<int> node = ParseNodeNumber(args[2]);
  if (!node.ok()) return Refused(err, node.status());
  NodeRecord record;
  record.drop_path = ValueOr(*options, "--path", "");
  record.drop_file = ValueOr(*options, "--drop", "");
  record.irq = ValueOr(*options, "--irq", "");
  record.fossil = UpperCase(ValueOr(*options, "--fossil", "N"));
  record.speed = ValueOr(*options, "--speed", "0");
  if (const Status written = WriteRecord(path, *node, record); !written.ok()) {
    return Refused(err, written);
  }
  out << "dankmire-nodes: wrote node " << *node << " of " << path << "\n";
  // The line is built from the record in memory, not read back from the file, and carries the same
  // notes as list would give.
  out << kListingHeader << ListingEntry(record, static_cast<std::size_t>(*node));
  // The BBS may make the directory later; until then each call on the node fails to start.
  if (const Status there = CheckDirectory(path, record.drop_path); !there.ok()) {
    err << "dankmire-nodes: warning: --path " << Shown(record.drop_path) << ": " << there.reason()
        << "; node " << *node << " cannot start until it is there\n";
  }
  return kDone;
}

}  // namespace

std::string FormatListing(const std::vector<NodeRecord>& records) {
  std::string out(kListingHeader);
  // Records are stored from index 0 but nodes count from 1. With no records the listing is the
  // header alone.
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
  // A lone argument that is no command is taken as a FILE to list. A file named set or help
  // therefore needs an explicit list before it, and a mistyped command followed by a FILE is
  // reported as unknown.
  if (args.size() == 1 && command.rfind("-", 0) != 0) return List(command, out, err);
  return Usage(err, "unknown command " + Quoted(command));
}

}  // namespace dankmire::nodes
