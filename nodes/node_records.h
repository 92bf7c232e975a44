// The node record as dankmire-nodes sees it: a record's fields as text, the rules a value keeps
// to be stored, and what makes a file's bytes a node record file at all. The layout itself is
// door/node_record.h, the one the door reads; the file on disk is nodes/node_file.h.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "door/node_record.h"
#include "platform/result.h"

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

// The fields of one record; bytes missing at the end read as blanks, as the door reads them.
NodeRecord ParseRecord(std::string_view bytes);
// Every record of a file's contents; a short last record is padded with blanks.
std::vector<NodeRecord> ParseRecords(std::string_view contents);
bool IsBlank(const NodeRecord& record);

// Failed, with why, when the record cannot be stored as it is (a value too long for its field,
// a letter where a number goes, a drop file the door has no reader for).
Status CheckRecord(const NodeRecord& record);
// The 104 bytes of a record that CheckRecord accepts, each field padded with blanks.
std::string FormatRecord(const NodeRecord& record);
// A node number as the sysop typed it: 1 to kMaxNode.
Result<int> ParseNodeNumber(std::string_view text);

// Failed, with why, when a file's contents cannot be a node record file, whoever wrote it: not
// a whole number of records, or a record that does not read like one (line ends or binary
// bytes, letters where the door reads numbers).
Status CheckRecordFile(std::string_view contents);

// Text as it may reach a terminal: every control and every byte that is not UTF-8 written as
// \xNN, so that nothing in a record can drive the terminal it is listed on.
std::string Shown(std::string_view text);
// A value as the messages quote it.
std::string Quoted(std::string_view text);

}  // namespace dankmire::nodes
