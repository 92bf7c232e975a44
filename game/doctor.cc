// The hand-off to the doctor add-on: the player's state goes out in a file the add-on reads,
// then the add-on runs while the game waits. Nothing comes back from it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "game/game.h"

namespace dankmire {
namespace {

constexpr std::string_view kAddOnFile = "doctor.exe";
constexpr std::string_view kAddOnCommand = "DOCTOR";
// The add-on finds the player's file by the first characters of the name.
constexpr std::size_t kFileNameLength = 11;

constexpr Outcome kNotInstalled = {.colour = 15, .texts = {{{"Please install Sawbonia today!"}}}};

// Bytes no plain file name holds: a drive or directory separator, and the control bytes (NUL
// would cut the name short, the others are a paste's stray keys that no directory listing
// shows). CP437's letters above 127 are letters.
bool IsNameByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte != 0x7F && c != ':' && c != '\\' && c != '/';
}

// The name comes from the caller's keyboard; it must stay one file in the current directory:
// no drive, no directory, no way up, and nothing the system would cut short.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         std::all_of(name.begin(), name.end(), IsNameByte);
}

std::string Quoted(std::string_view text) { return std::string("\"").append(text).append("\""); }

// Fields 1, 9 and 14 of the record are texts in double quotes, the others whole numbers.
constexpr std::array<bool, 15> kTextFields = {true, false, false, false, false, false, false, false,
                                              true, false, false, false, false, true,  false};

// Takes one field of the record off the front of `line`; false when it is not of its kind.
bool TakeField(std::string_view& line, bool text) {
  std::size_t end = 0;
  if (text) {
    if (line.empty() || line.front() != '"') return false;
    end = line.find('"', 1);
    if (end == std::string_view::npos) return false;
    ++end;
  } else {
    if (!line.empty() && line.front() == '-') ++end;
    const std::size_t digits = end;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    if (end == digits) return false;
  }
  line.remove_prefix(end);
  return true;
}

// Whether a line reads as a player record this game writes, whatever its values: such a file
// is a player's own and may be replaced by the next hand-off.
bool IsPlayerRecord(std::string_view line) {
  for (std::size_t i = 0; i < kTextFields.size(); ++i) {
    if (i > 0) {
      if (line.empty() || line.front() != ',') return false;
      line.remove_prefix(1);
    }
    if (!TakeField(line, kTextFields[i])) return false;
  }
  return line.empty();
}

// The record has no escape for a double quote, so one inside the name would end field 1 early
// for the add-on; an apostrophe keeps the fields apart and reads much the same. The file's
// name keeps the name as typed.
std::string NameField(std::string_view name) {
  std::string field(name);
  std::replace(field.begin(), field.end(), '"', '\'');
  return Quoted(field);
}

// One line of 15 comma-separated fields in the order the add-on reads them; the zeros are
// fields the game has no value for.
std::string PlayerRecord(const PlayerState& p) {
  const std::string fields[] = {
      NameField(p.PlayerName),
      NumberText(p.Buzz),
      NumberText(p.Weed),
      NumberText(p.Money),
      "0",
      NumberText(p.Bank),
      "0",
      "0",
      Quoted(p.Disease),
      NumberText(p.PimpScore),
      NumberText(p.Condoms),
      NumberText(p.ExtraStat1),
      NumberText(p.ExtraStat3),
      Quoted(p.JobName),
      NumberText(p.Pay),
  };
  std::string line = fields[0];
  for (std::size_t i = 1; i < std::size(fields); ++i) line += "," + fields[i];
  return line + "\r\n";
}

}  // namespace

void Game::DoctorHandOff() {
  if (door_.FileExists(kAddOnFile) == 0) {
    RunOutcome(kNotInstalled);
    return;
  }
  const std::string file_name = player_.PlayerName.substr(0, kFileNameLength);
  if (!IsPlainFileName(file_name)) return;
  // A name the installation or anyone else already uses is not the player's to write over:
  // it is no name for a player file, as a path is not.
  const Result<FoundFile> found = files_.FindFile(file_name);
  if (found.ok() && !(found->plain && IsPlayerRecord(found->first_line))) return;
  // Without the file the add-on would read a stale one, or none: better not to start it.
  if (!files_.WriteFile(found.ok() ? found->name : file_name, PlayerRecord(player_)).ok()) return;
  door_.RunCommand(kAddOnCommand);
}

}  // namespace dankmire
