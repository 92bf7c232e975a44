// What the server prepares in the game directory so the door finds each call as it finds a
// BBS's: a drop directory of its own with one directory per node, record N of the node record
// file pointing at node N's, and a fresh DOOR32.SYS there before each call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nodes/node_records.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace dankmire::server {

inline constexpr std::string_view kDropFile = "DOOR32.SYS";
// The descriptor the door gets the caller's socket as, and DOOR32.SYS names.
inline constexpr int kDoorSocketFd = 3;

// Node N's drop directory as its record names it: DIR/nodeN.
std::string NodeDropPath(std::string_view drop_dir, int node);

// The node record file named on line 3 of BBSDOOR.CFG in the current directory, as the door
// finds it; failed when there is no game directory here.
Result<std::string> NodeRecordFile();

// What a record found in the file lets the server do with it.
enum class RecordUse {
  kTake,    // blank, or the sample the game directory comes with: written for the server
  kOurs,    // points at the server's drop directory already
  kRefuse,  // a sysop's record for something else: left alone
};
RecordUse JudgeRecord(const nodes::NodeRecord& found, int node, std::string_view our_path);

struct NodeClaim {
  std::vector<std::string> written;  // a line for each record written
  // Each record a sysop wrote for something else, with its reason and what to do; when there
  // is one, nothing was written.
  std::vector<std::string> refused;
};
// Records 1 to `count` of the file at `path` made to point at the drop directory, unless one
// of them is refused; failed when the file cannot be read or written.
Result<NodeClaim> ClaimNodeRecords(const std::string& path, std::string_view drop_dir, int count);

// The drop directory and its node directories, made when missing and kept at mode 0700, and
// locked for as long as the returned descriptor is held, so that a second server for the same
// directory refuses to start; failed with the reason when it cannot be.
Result<UniqueFd> PrepareDropDirectory(const std::string& drop_dir, int count);

struct Door32Call {
  int node = 0;
  std::string name;  // CP437
  long baud = 0;
  int minutes = 0;
};
// DOOR32.SYS for a socket call on kDoorSocketFd.
std::string Door32Sys(const Door32Call& call);

// Writes node N's DOOR32.SYS whole, through a temporary file renamed over it, so the door
// never reads half of one.
Status WriteDropFile(const std::string& drop_dir, int node, std::string_view text);
void RemoveDropFile(const std::string& drop_dir, int node);

}  // namespace dankmire::server
