// The node record file as dankmire-nodes sees it: a record's fields as text, reading records out
// of a file, checking and formatting one record, and writing it without touching the others. The
// layout itself is door/node_record.h, the one the door reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "door/node_record.h"

namespace dankmire::nodes {

// The door takes its node number from the first two characters of its command line.
inline constexpr int kMaxNode = 99;

using Field = NodeField;

struct FieldOption {
  Field field;
  std::string_view option;
};

// How `set` names the fields; the spare field has no option: `set` always writes it blank.
inline constexpr std::array<FieldOption, 5> kOptions = {{
    {Field::kDropPath, "--path"},
    {Field::kDropFile, "--drop"},
    {Field::kIrq, "--irq"},
    {Field::kFossil, "--fossil"},
    {Field::kSpeed, "--speed"},
}};

// One record's fields as text, trailing blanks removed.
struct NodeRecord {
  std::string drop_path;
  std::string drop_file;
  std::string irq;
  std::string spare;
  std::string fossil;
  std::string speed;

  std::string& operator[](Field field);
  const std::string& operator[](Field field) const;
  bool operator==(const NodeRecord&) const = default;
};

// A value, or the message that says why there is none.
template <typename T>
struct Checked {
  T value{};
  std::string error;  // empty when value is good
  bool ok() const { return error.empty(); }
};

// The fields of one record; bytes missing at the end read as blanks, as the door reads them.
NodeRecord ParseRecord(std::string_view bytes);
// Every record of a file's contents; a short last record is padded with blanks.
std::vector<NodeRecord> ParseRecords(std::string_view contents);
bool IsBlank(const NodeRecord& record);

// Why the record cannot be stored as it is (a value too long for its field, a letter where a
// number goes, a drop file the door has no reader for); empty when it can.
std::string CheckRecord(const NodeRecord& record);
// The 104 bytes of a record that CheckRecord accepts, each field padded with blanks.
std::string FormatRecord(const NodeRecord& record);
// A node number as the sysop typed it: 1 to kMaxNode.
Checked<int> ParseNodeNumber(std::string_view text);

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
// file is put back as it was. Gives the reason on failure, empty on success.
std::string WriteRecord(const std::string& path, int node, const NodeRecord& record);
// The records of the file at path, for listing.
Checked<std::vector<NodeRecord>> ReadRecords(const std::string& path);

// The listing of `dankmire-nodes list`: one line per node.
std::string FormatListing(const std::vector<NodeRecord>& records);

// The whole tool: args without the program name; its output and messages go to out and err.
// Returns the exit status: 0 done, 1 refused or failed, 2 a command line it does not understand.
int RunNodesTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dankmire::nodes
