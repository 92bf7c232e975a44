// The node record as it lies in the file: 104 bytes of fixed fields, the same for the door that
// reads it and for dankmire-nodes that writes it, and the drop-file kinds its drop-file name
// chooses. Pure functions over bytes; what a field means to the call is the reader's.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace dankmire {

inline constexpr std::size_t kNodeRecordLength = 104;

enum class NodeField { kDropPath, kDropFile, kIrq, kSpare, kFossil, kSpeed };

struct NodeFieldLayout {
  NodeField field;
  std::size_t offset;
  std::size_t length;
};

// The six fields in the order they follow one another; together they fill a record exactly.
inline constexpr std::array<NodeFieldLayout, 6> kNodeRecordLayout = {{
    {NodeField::kDropPath, 0, 80},
    {NodeField::kDropFile, 80, 12},
    {NodeField::kIrq, 92, 2},
    {NodeField::kSpare, 94, 3},  // nothing reads it
    {NodeField::kFossil, 97, 1},
    {NodeField::kSpeed, 98, 6},
}};

const NodeFieldLayout& LayoutOf(NodeField field);

// The bytes of one field as they stand; a record cut short gives what it has of the field,
// which reads as if padded with blanks.
std::string_view NodeRecordField(std::string_view record, NodeField field);

// Writes value into its field, cut to the field's length and padded with blanks; a record
// shorter than kNodeRecordLength is first padded with blanks to the full length.
void PutNodeRecordField(std::string& record, NodeField field, std::string_view value);

// The drop-file formats the door reads.
enum class DropKind { kDoorSys, kDorinfo, kTribbs, kDoor32Sys, kUnknown };

// The kind a drop-file name gives, in either case: DOOR32.SYS by its whole name, since it
// starts like DOOR.SYS; any other by its first four characters.
DropKind DropKindOf(std::string_view drop_file_name);

}  // namespace dankmire
