/*
 * Cuts the fixed-width fields out of a node record, writes them back, and sorts drop-file names
 * into kinds. Reading and writing both find a field's place through LayoutOf, so the header's
 * table alone decides it. Nothing is kept between calls.
 */
#include "door/node_record.h"

#include <algorithm>

#include "platform/text_number.h"

namespace dankmire {

const NodeFieldLayout& LayoutOf(NodeField field) {
  // The result is dereferenced unchecked, so each NodeField needs its row in kNodeRecordLayout.
  return *std::find_if(kNodeRecordLayout.begin(), kNodeRecordLayout.end(),
                       [field](const NodeFieldLayout& l) { return l.field == field; });
}

std::string_view NodeRecordField(std::string_view record, NodeField field) {
  const NodeFieldLayout& l = LayoutOf(field);
  return l.offset < record.size() ? record.substr(l.offset, l.length) : std::string_view();
}

void PutNodeRecordField(std::string& record, NodeField field, std::string_view value) {
  const NodeFieldLayout& l = LayoutOf(field);
  if (record.size() < kNodeRecordLength) record.resize(kNodeRecordLength, ' ');
  std::string padded(value.substr(0, l.length));
  // Exactly l.length bytes go in, so the fields after this one keep their offsets.
  padded.resize(l.length, ' ');
  record.replace(l.offset, l.length, padded);
}

DropKind DropKindOf(std::string_view drop_file_name) {
  const std::string name = UpperCase(drop_file_name);
  if (name == "DOOR32.SYS") return DropKind::kDoor32Sys;
  const std::string_view prefix = std::string_view(name).substr(0, 4);
  if (prefix == "DOOR") return DropKind::kDoorSys;
  if (prefix == "DORI") return DropKind::kDorinfo;
  if (prefix == "TRIB") return DropKind::kTribbs;
  return DropKind::kUnknown;
}

}  // namespace dankmire
