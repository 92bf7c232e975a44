// The hand-off to the doctor add-on: the player's state goes out in a file the add-on reads,
// then the add-on runs while the game waits. Nothing comes back from it.
#include <algorithm>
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

// The name comes from the caller's keyboard; it must stay one file in the current directory:
// no drive, no directory, no way up, and nothing the system would cut short.
bool IsPlainFileName(std::string_view name) {
  constexpr std::string_view kSeparators(":\\/\0", 4);
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(kSeparators) == std::string_view::npos;
}

std::string Quoted(std::string_view text) { return std::string("\"").append(text).append("\""); }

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
  // Without the file the add-on would read a stale one, or none: better not to start it.
  if (!door_.services().files.WriteFile(file_name, PlayerRecord(player_))) return;
  door_.RunCommand(kAddOnCommand);
}

}  // namespace dankmire
