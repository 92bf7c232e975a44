// The node record file on disk: its records read for listing, and one record written without
// touching the others, under a lock that keeps two writers' records apart. dankmire-nodes and
// anything else that sets up node records write through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/node_records.h"
#include "platform/result.h"

namespace dankmire::nodes {

// The one write that stores record_bytes as record `node` of a file of file_size bytes: at the
// record's own offset, or, when the file ends before it, from the end of the file with blanks
// filling the gap.
struct RecordWrite {
  std::uint64_t offset = 0;
  std::string bytes;
};
RecordWrite PlanWrite(std::uint64_t file_size, int node, std::string_view record_bytes);

// Stores the record as record `node` of the file at path, creating the file when it is
// missing. Only that record's bytes (and blanks up to it) are written; when a write fails, the
// file is put back as it was. Failed, with why, when the record or the file is refused or the
// write fails.
Status WriteRecord(const std::string& path, int node, const NodeRecord& record);
// The records of the file at path, for listing.
Result<std::vector<NodeRecord>> ReadRecords(const std::string& path);

}  // namespace dankmire::nodes
