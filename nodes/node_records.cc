// The record rules: what each field may hold (as text the sysop's terminal shows safely), and
// what a node record file's bytes must look like.
#include "nodes/node_records.h"

#include <algorithm>
#include <cstdio>

#include "platform/text_number.h"

namespace dankmire::nodes {
namespace {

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

// Failed when a value cannot be stored as text the sysop's terminal shows safely.
Status CheckText(std::string_view shown, std::string_view value) {
  for (std::size_t at = 0; at < value.size();) {
    const Utf8Char c = DecodeUtf8(value.substr(at));
    if (c.length == 0) {
      return Status::Failed(std::string(shown) + " holds bytes that are not valid UTF-8");
    }
    if (IsControl(c.value))
      return Status::Failed(std::string(shown) + " holds a control character");
    at += c.length;
  }
  return Status::Done();
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Failed when `value` is not the name of a drop file the door reads; `name` is the field's.
Status CheckDropFileName(const std::string& name, std::string_view value) {
  if (value.empty()) return Status::Failed(name + " must not be empty");
  if (value.find_first_of(" /\\") != std::string_view::npos) {
    return Status::Failed(name +
                          " takes the file name only (no blanks, no directory): " + Quoted(value));
  }
  // The door knows DOOR32.SYS by its whole name; any other name that starts like it would be
  // read as DOOR.SYS, and every line of it misread.
  if (UpperCase(value).rfind("DOOR32", 0) == 0 && DropKindOf(value) != DropKind::kDoor32Sys) {
    return Status::Failed(name + " " + Quoted(value) +
                          " is another format than DOOR.SYS: name it DOOR32.SYS, as the BBS "
                          "writes it");
  }
  if (DropKindOf(value) == DropKind::kUnknown) {
    return Status::Failed(name + " " + Quoted(value) +
                          " is not a drop file the door reads: use DOOR.SYS, DOOR32.SYS, "
                          "DORINFO1.DEF or TRIBBS.SYS");
  }
  return Status::Done();
}

// Failed when a value of this kind is refused.
Status CheckKind(const Rule& rule, std::string_view value) {
  const std::string name(rule.shown);
  switch (rule.kind) {
    case Kind::kDirectory:
      if (value.empty()) return Status::Failed(name + " must not be empty");
      if (value.front() == ' ' || value.back() == ' ') {
        return Status::Failed(name + " must not begin or end with a blank: the door drops them");
      }
      return Status::Done();
    case Kind::kFileName:
      return CheckDropFileName(name, value);
    case Kind::kNumber:
      if (!AllDigits(value))
        return Status::Failed(name + " must be a whole number, not " + Quoted(value));
      return Status::Done();
    case Kind::kFlag:
      if (value != "" && value != "Y" && value != "N") {
        return Status::Failed(name + " must be Y or N, not " + Quoted(value));
      }
      return Status::Done();
    case Kind::kFree:
      return Status::Done();
  }
  return Status::Done();
}

// The name of the field's option without its dashes, for messages; empty for the spare field.
std::string_view OptionName(Field field) {
  for (const FieldOption& o : kOptions) {
    if (o.field == field) return o.option.substr(2);
  }
  return "";
}

// Failed when 104 bytes do not read like a node record, whoever wrote it. Line ends, a Ctrl-Z
// and NULs belong to text files and programs; the numbers are digits and blanks and the FOSSIL
// flag is Y or N in either case, as the door reads them.
Status CheckRecordShape(std::string_view record) {
  if (record.find_first_of(std::string_view("\0\r\n\x1a", 4)) != std::string_view::npos) {
    return Status::Failed("holds line ends or binary bytes");
  }
  for (const NodeFieldLayout& l : kNodeRecordLayout) {
    const std::string_view field = NodeRecordField(record, l.field);
    std::string_view allowed;
    if (l.field == Field::kIrq || l.field == Field::kSpeed) allowed = " 0123456789";
    if (l.field == Field::kFossil) allowed = " YNyn";
    if (!allowed.empty() && field.find_first_not_of(allowed) != std::string_view::npos) {
      return Status::Failed("has " + Quoted(Shown(field)) + " where " +
                            std::string(OptionName(l.field)) + " goes");
    }
  }
  return Status::Done();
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

Status CheckRecord(const NodeRecord& record) {
  for (const Rule& rule : kRules) {
    const std::string& value = record[rule.field];
    const std::size_t length = LayoutOf(rule.field).length;
    if (Status text = CheckText(rule.shown, value); !text.ok()) return text;
    if (value.size() > length) {
      return Status::Failed(std::string(rule.shown) + " " + Quoted(value) + " is " +
                            std::to_string(value.size()) +
                            " characters long; the field holds at most " + std::to_string(length));
    }
    if (Status kind = CheckKind(rule, value); !kind.ok()) return kind;
  }
  return Status::Done();
}

std::string FormatRecord(const NodeRecord& record) {
  std::string bytes(kNodeRecordLength, ' ');
  for (const NodeFieldLayout& l : kNodeRecordLayout) {
    PutNodeRecordField(bytes, l.field, record[l.field]);
  }
  return bytes;
}

Result<int> ParseNodeNumber(std::string_view text) {
  const std::string refused =
      "the node must be a number from 1 to " + std::to_string(kMaxNode) + ", not " + Quoted(text);
  if (text.empty() || text.size() > 2 || !AllDigits(text)) {
    const bool too_big = !text.empty() && AllDigits(text);
    return Status::Failed(too_big ? refused + " (the door reads two digits of its node number)"
                                  : refused);
  }
  const int node = std::stoi(std::string(text));
  if (node < 1) return Status::Failed(refused);
  return node;
}

Status CheckRecordFile(std::string_view contents) {
  if (contents.size() % kNodeRecordLength != 0) {
    return Status::Failed(std::to_string(contents.size()) + " bytes are not a whole number of " +
                          std::to_string(kNodeRecordLength) + "-byte records");
  }
  for (std::size_t at = 0; at < contents.size(); at += kNodeRecordLength) {
    if (const Status shape = CheckRecordShape(contents.substr(at, kNodeRecordLength));
        !shape.ok()) {
      return Status::Failed("record " + std::to_string(at / kNodeRecordLength + 1) + " " +
                            shape.reason());
    }
  }
  return Status::Done();
}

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

std::string Quoted(std::string_view text) { return std::string("\"").append(text).append("\""); }

}  // namespace dankmire::nodes
