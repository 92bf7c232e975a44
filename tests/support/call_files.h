// The files a BBS leaves for a call, as the unit tests write them: a node record and a
// DOOR.SYS, each line by line so a test changes just the lines it is about. Written out by hand
// rather than through the door's own codec, so a fault there cannot hide in the fixture too.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dankmire::testing {

// The fields of one node record as written, each padded with blanks to its width.
struct NodeFields {
  std::string drop_path;
  std::string drop_file;
  std::string irq = "";
  std::string spare = "";
  std::string fossil = "N";
  std::string speed = "0";
};

// One 104-byte node record: drop path, drop file name, IRQ, spare, FOSSIL flag, speed.
inline std::string NodeRecord(const NodeFields& f) {
  const auto padded = [](std::string_view text, std::size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
  };
  return padded(f.drop_path, 80) + padded(f.drop_file, 12) + padded(f.irq, 2) + padded(f.spare, 3) +
         padded(f.fossil, 1) + padded(f.speed, 6);
}

inline std::string JoinLines(const std::vector<std::string>& lines, std::string_view end = "\r\n") {
  std::string out;
  for (const std::string& line : lines) out += line + std::string(end);
  return out;
}

// Lines by number (from 1) with the text that replaces them.
using LineChanges = std::map<int, std::string>;

inline std::string WithChanges(std::vector<std::string> lines, const LineChanges& changes,
                               std::string_view end) {
  for (const auto& [number, text] : changes) lines.at(number - 1) = text;
  return JoinLines(lines, end);
}

// A typical DOOR.SYS for the caller "Test Caller": COM1, 38400 baud, 8 data bits, level 90,
// 60 minutes, ANSI (line 20 "GR").
inline std::string DoorSys(const LineChanges& changes = {}, std::string_view end = "\r\n") {
  return WithChanges({"COM1:",
                      "38400",
                      "8",
                      "1",
                      "38400",
                      "Y",
                      "Y",
                      "Y",
                      "Y",
                      "Test Caller",
                      "Anytown, USA",
                      "555-555-1212",
                      "555-555-1212",
                      "SECRET",
                      "90",
                      "12",
                      "01/14/25",
                      "3600",
                      "60",
                      "GR",
                      "24",
                      "N"},
                     changes, end);
}

}  // namespace dankmire::testing
