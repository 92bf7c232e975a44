/*
 * Sets up the node records and private directories through which each door learns of its caller.
 * NodeRecordFile finds the record file, ClaimNodeRecords points its records at this server's
 * directories, PrepareDropDirectory makes those directories and returns the lock on them, and
 * WriteDropFile puts the text from Door32Sys in place for a call. They share NodeDropPath for a
 * node's directory, so the path in a record and the path written to agree. The lock lasts only
 * while the returned descriptor is kept open.
 */
#include "server/node_setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <initializer_list>
#include <memory>

#include "door/node_record.h"
#include "nodes/node_file.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/text_number.h"
#include "server/caller_name.h"
#include "server/system_failure.h"

namespace dankmire::server {
namespace {

// The records the game directory comes with (tools/make_nodes.py writes them), pointing at
// its sample drop files: nobody's nodes, so the server may take them.
struct SampleRecord {
  int node;
  std::string_view drop_path;
  std::string_view drop_file;
};
// JudgeRecord compares these with text already put through Comparable and UpperCase, so an entry
// must be upper case, with no separator at its end.
constexpr std::array<SampleRecord, 3> kSamples = {{
    {1, "NODE1", "DOOR.SYS"},
    {2, "NODE2", "DORINFO1.DEF"},
    {3, "NODE3", "TRIBBS.SYS"},
}};

// The BBS name and security level DOOR32.SYS gives; the door shows the level, nothing else.
constexpr std::string_view kSoftwareName = "dankmire-server";
constexpr int kSecurityLevel = 100;

// A directory as the door compares it: upper case, either separator, no separator at the end.
std::string Comparable(std::string_view path) {
  // For example, `drop\Node1\` becomes `DROP/NODE1`.
  std::string out = UpperCase(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The pieces of a message, one after the other.
std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (const std::string_view piece : pieces) joined += piece;
  return joined;
}

Status Failure(std::string_view what, std::string_view path) {
  return SystemFailure(std::string(what) + " " + std::string(path));
}

// A directory of this user's, mode 0700: made when missing; another user's, or anything but a
// directory, is refused rather than used.
Status OwnDirectory(const std::string& path) {
  // Something already at the path is no failure yet; the checks below decide whether it can be
  // used.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Failure("cannot make", path);
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the directory check even when it leads
  // to a directory.
  if (lstat(path.c_str(), &st) != 0) return Failure("cannot look at", path);
  if (!S_ISDIR(st.st_mode)) return Status::Failed(path + " is not a directory");
  if (st.st_uid != geteuid()) {
    return Status::Failed(
        path + " belongs to user id " + std::to_string(st.st_uid) +
        ", not to the server's user: the callers' drop files must be the server's alone");
  }
  // Needed for a directory that was already there with another mode, and for a new one whose mode
  // the umask cut down. The owner is checked first, so another user's directory is never changed.
  if ((st.st_mode & 07777) != 0700 && chmod(path.c_str(), 0700) != 0) {
    return Failure("cannot make private", path);
  }
  return Status::Done();
}

// All of `text` written to `fd`, the file at `path`.
Status WriteAll(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure too, or the loop could go round without end. A short
    // write is normal: the rest goes in the next turn.
    if (n <= 0) return Failure("cannot write", path);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::Done();
}

std::string NodeDirectory(const std::string& drop_dir, int node) {
  return drop_dir + "/node" + std::to_string(node);
}

}  // namespace

std::string NodeDropPath(std::string_view drop_dir, int node) {
  std::string dir(drop_dir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return NodeDirectory(dir, node);
}

Result<std::string> NodeRecordFile() {
  const Result<std::unique_ptr<TextReader>> cfg = DosFiles().OpenText("BBSDOOR.CFG");
  if (!cfg.ok()) {
    return Status::Failed(
        "no BBSDOOR.CFG here: start the server in the game directory, or give --dir");
  }
  (*cfg)->LimitTo(TextReader::kMaxSettingsText);
  std::string line;
  for (int n = 1; n <= 3; ++n) {
    if (!(*cfg)->ReadLine(line)) line.clear();
  }
  if (line.empty()) return Status::Failed("line 3 of BBSDOOR.CFG names no node record file");
  // Found as the door finds it; a file not there yet is made under that name.
  const Result<std::string> found = ResolveDosPath(line);
  return found.ok() ? *found : line;
}

// The order is blank, ours, sample, then refused. kOurs is neither written nor refused, so a
// restart finds its records in place and leaves them alone.
RecordUse JudgeRecord(const nodes::NodeRecord& found, int node, std::string_view our_path) {
  if (nodes::IsBlank(found)) return RecordUse::kTake;
  const std::string path = Comparable(found.drop_path);
  const std::string file = UpperCase(found.drop_file);
  if (path == Comparable(our_path) && file == kDropFile) return RecordUse::kOurs;
  for (const SampleRecord& s : kSamples) {
    // A sample counts only in its own record: NODE2 with DORINFO1.DEF may be taken in record 2,
    // but in record 3 it is refused.
    if (s.node == node && path == s.drop_path && file == s.drop_file) return RecordUse::kTake;
  }
  return RecordUse::kRefuse;
}

namespace {

// Every record judged first: a start that is refused writes nothing. The records to write go
// to `to_write`; the refusals are returned.
std::vector<std::string> JudgeRecords(const std::vector<nodes::NodeRecord>& records,
                                      const std::string& path, std::string_view drop_dir, int count,
                                      std::vector<int>& to_write) {
  std::vector<std::string> refused;
  for (int node = 1; node <= count; ++node) {
    const std::string ours = NodeDropPath(drop_dir, node);
    // Records count from 1 and the vector from 0. A node past the end of the file is judged as a
    // default-made record.
    const nodes::NodeRecord found = static_cast<std::size_t>(node) <= records.size()
                                        ? records[static_cast<std::size_t>(node - 1)]
                                        : nodes::NodeRecord{};
    const RecordUse use = JudgeRecord(found, node, ours);
    if (use == RecordUse::kTake) to_write.push_back(node);
    if (use != RecordUse::kRefuse) continue;
    const std::string number = std::to_string(node);
    refused.push_back(
        Joined({"record ", number, " of ", path, " points at \"", found.drop_path, "\\",
                found.drop_file, "\", not at this server's ", ours, ": a BBS may run node ", number,
                ". Serve fewer --nodes, or give the node to the server with "
                "`dankmire-nodes set ",
                path, " ", number, " --path ", ours, " --drop DOOR32.SYS`"}));
  }
  return refused;
}

}  // namespace

// Refusals come back inside a successful result, so a caller must look at `refused` as well as at
// ok(). A failed Result means that reading or writing the file went wrong.
Result<NodeClaim> ClaimNodeRecords(const std::string& path, std::string_view drop_dir, int count) {
  std::vector<nodes::NodeRecord> records;
  // A file that does not exist leaves `records` empty, so every node is judged as past its end.
  if (access(path.c_str(), F_OK) == 0) {
    Result<std::vector<nodes::NodeRecord>> read = nodes::ReadRecords(path);
    if (!read.ok()) return Status::Failed(read.status().reason());
    records = std::move(*read);
  }
  NodeClaim claim;
  std::vector<int> to_write;
  claim.refused = JudgeRecords(records, path, drop_dir, count, to_write);
  if (!claim.refused.empty()) return claim;
  for (const int node : to_write) {
    // No IRQ, no FOSSIL, speed 0: a socket.
    const nodes::NodeRecord record{
        NodeDropPath(drop_dir, node), std::string(kDropFile), "", "", "N", "0"};
    // Records are written one at a time: a failure here leaves the earlier ones written, and the
    // messages about them are lost with the claim.
    if (const Status why = nodes::WriteRecord(path, node, record); !why.ok()) {
      return Status::Failed(Joined({"record ", std::to_string(node), ": ", why.reason()}));
    }
    claim.written.push_back(Joined(
        {"record ", std::to_string(node), " of ", path, " now points at ", record.drop_path}));
  }
  return claim;
}

Result<UniqueFd> PrepareDropDirectory(const std::string& drop_dir, int count) {
  // The door reads at most 80 characters of a record's directory.
  const std::size_t longest = NodeDropPath(drop_dir, count).size();
  const std::size_t room = LayoutOf(NodeField::kDropPath).length;
  if (longest > room) {
    return Status::Failed(
        "--drop-dir " + drop_dir + " is too long: node directories under it take " +
        std::to_string(longest) + " characters, and a node record holds " + std::to_string(room));
  }
  if (Status own = OwnDirectory(drop_dir); !own.ok()) return own;
  // The directory itself is what is locked, so no lock file is left behind. O_CLOEXEC keeps a
  // program the server starts from holding the lock after the server has gone.
  UniqueFd lock(open(drop_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!lock) return Failure("cannot open", drop_dir);
  // LOCK_NB makes a second server fail at once with EWOULDBLOCK instead of waiting for the first
  // to end.
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return Failure("cannot lock", drop_dir);
    return Status::Failed("another dankmire-server is serving from " + drop_dir +
                          ": each server needs a game directory of its own");
  }
  // Only with the lock held, so a server that is turned away has not touched the node directories.
  for (int node = 1; node <= count; ++node) {
    if (Status own = OwnDirectory(NodeDropPath(drop_dir, node)); !own.ok()) return own;
  }
  return lock;
}

std::string Door32Sys(const Door32Call& call) {
  const std::string name = DropFileName(call.name);
  // The door tells these lines apart by position alone, so their order and number are the format:
  // one added or left out would shift all that follow. The name stands twice, as real name and as
  // handle, since a call has only one.
  const std::string lines[] = {
      "2",  // comm type: telnet, a socket
      std::to_string(kDoorSocketFd),
      std::to_string(call.baud),
      std::string(kSoftwareName),
      "0",  // the caller's record number: the server keeps no users
      name,
      name,
      std::to_string(kSecurityLevel),
      std::to_string(call.minutes),
      "1",  // ANSI
      std::to_string(call.node),
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

Status WriteDropFile(const std::string& drop_dir, int node, std::string_view text) {
  const std::string dir = NodeDropPath(drop_dir, node);
  const std::string path = dir + "/" + std::string(kDropFile);
  // Written under another name, then renamed over the real one in a single step, so a door finds
  // either the old file or the whole new one. It is in the same directory because rename cannot
  // cross file systems.
  const std::string temporary = dir + "/.DOOR32.SYS.new";
  // O_TRUNC reuses what an interrupted write left behind; O_NOFOLLOW fails when the name is a
  // symbolic link.
  UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Failure("cannot write", temporary);
  Status written = WriteAll(fd.get(), text, temporary);
  // Closed before the rename, and the result counts, since the system may report a failed write
  // only at close.
  if (written.ok() && (!fd.Close() || rename(temporary.c_str(), path.c_str()) != 0)) {
    written = Failure("cannot write", path);
  }
  if (!written.ok()) unlink(temporary.c_str());
  return written;
}

void RemoveDropFile(const std::string& drop_dir, int node) {
  // The result is not looked at: with no drop file there, this does nothing.
  unlink((NodeDropPath(drop_dir, node) + "/" + std::string(kDropFile)).c_str());
}

}  // namespace dankmire::server
