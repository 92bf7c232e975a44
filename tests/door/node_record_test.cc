// The node record codec the door and dankmire-nodes share: drop-file kinds by name, and fields
// read from and written into a record of any length.
#include "door/node_record.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace dankmire::testing {
namespace {

// The name is compared without regard to case. The whole name DOOR32.SYS has to be tried before
// the four-character prefix, since it begins with DOOR as well; tried second, it would come out as
// kDoorSys, as DOOR32.TXT does here. A leading space shifts the prefix, and "DOO" is too short to
// have one, so both are kUnknown.
TEST(DropKindOf, DoorThirtyTwoByWholeNameThenTheFirstFourCharacters) {
  const struct {
    std::string_view name;
    DropKind kind;
  } cases[] = {
      {"DOOR.SYS", DropKind::kDoorSys},
      {"door.sys", DropKind::kDoorSys},
      {"DOOR32.SYS", DropKind::kDoor32Sys},
      {"Door32.Sys", DropKind::kDoor32Sys},
      {"DOOR32.TXT", DropKind::kDoorSys},
      {"DOORX", DropKind::kDoorSys},
      {"DORINFO1.DEF", DropKind::kDorinfo},
      {"dorinfo9.def", DropKind::kDorinfo},
      {"TRIBBS.SYS", DropKind::kTribbs},
      {"CHAIN.TXT", DropKind::kUnknown},
      {" DOOR.SYS", DropKind::kUnknown},
      {"DOO", DropKind::kUnknown},
      {"", DropKind::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(DropKindOf(c.name), c.kind) << c.name;
}

TEST(NodeRecordField, AShortRecordGivesWhatItHasOfEachField) {
  // The record ends after 80 + 12 + 1 = 93 characters: the two-character IRQ field has only its
  // first one and the speed field begins past the end, so it reads as empty.
  const std::string record = std::string(80, 'p') + "DOOR.SYS    4";
  EXPECT_EQ(NodeRecordField(record, NodeField::kDropPath), std::string(80, 'p'));
  EXPECT_EQ(NodeRecordField(record, NodeField::kDropFile), "DOOR.SYS    ");
  EXPECT_EQ(NodeRecordField(record, NodeField::kIrq), "4");
  EXPECT_EQ(NodeRecordField(record, NodeField::kSpeed), "");
  EXPECT_EQ(NodeRecordField("", NodeField::kDropPath), "");
}

TEST(PutNodeRecordField, CutsAndPadsEachValueToItsFieldAndLeavesTheOthers) {
  // Writing the speed first, into an empty string, makes the record grow to its full length in
  // spaces, so the later writes land in front of it.
  std::string record;
  PutNodeRecordField(record, NodeField::kSpeed, "38400");
  PutNodeRecordField(record, NodeField::kDropFile, "DORINFO1.DEFX");
  PutNodeRecordField(record, NodeField::kIrq, "7");
  ASSERT_EQ(record.size(), kNodeRecordLength);
  EXPECT_EQ(record, std::string(80, ' ') + "DORINFO1.DEF" + "7 " + "   " + " " + "38400 ");
  for (const NodeFieldLayout& l : kNodeRecordLayout) {
    // One character more than the field holds, so that a missing cut would spill into the next
    // field and move the last non-space position.
    const std::string value(l.length + 1, 'x');
    std::string filled(kNodeRecordLength, ' ');
    PutNodeRecordField(filled, l.field, value);
    EXPECT_EQ(NodeRecordField(filled, l.field), value.substr(0, l.length));
    EXPECT_EQ(filled.find_first_not_of(' '), l.offset);
    EXPECT_EQ(filled.find_last_not_of(' '), l.offset + l.length - 1);
  }
}

}  // namespace
}  // namespace dankmire::testing
