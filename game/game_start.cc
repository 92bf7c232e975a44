// The player's state, the game's idioms and the start of a run.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/game.h"
#include "game/work_table.h"

namespace dankmire {
namespace {

// The PC's clock ticks 18.2 times a second; two draws within one tick get the same seed.
constexpr double kTicksPerSecond = 18.2;

constexpr std::string_view kProgramTitle = "Dankmire v1.6Beta";

}  // namespace

std::int16_t Halve(std::int16_t value) {
  // Exact halves go to the even neighbour, as the PC's integer conversion rounds.
  const int half = value / 2;
  if (value % 2 == 0) return static_cast<std::int16_t>(half);
  const int other = value > 0 ? half + 1 : half - 1;
  return static_cast<std::int16_t>(half % 2 == 0 ? half : other);
}

std::string ShownNumber(int value) {
  return value < 0 ? NumberText(value) : std::string(" ").append(NumberText(value));
}

namespace {

std::int16_t& FieldOf(PlayerState& p, Field field) {
  switch (field) {
    case Field::kWeed:
      return p.Weed;
    case Field::kMoney:
      return p.Money;
    case Field::kBuzz:
      return p.Buzz;
    case Field::kWorkHours:
      return p.WorkHours;
    case Field::kHighCount:
      return p.HighCount;
    case Field::kBank:
      return p.Bank;
    case Field::kPimpScore:
      return p.PimpScore;
    case Field::kCondoms:
      return p.Condoms;
    case Field::kNone:
      break;
  }
  return p.Roll;  // unreachable: kNone ends the list before it is looked up
}

}  // namespace

void ApplyEffects(PlayerState& player, const std::array<Effect, kMaxEffects>& effects) {
  for (const Effect& e : effects) {
    if (e.field == Field::kNone) break;
    std::int16_t& f = FieldOf(player, e.field);
    switch (e.op) {
      case Op::kAdd:
        AddTo(f, e.amount);
        break;
      case Op::kSet:
        f = e.amount;
        break;
      case Op::kHalve:
        f = Halve(f);
        break;
    }
  }
}

Game::Game(GameDoor& door, Files& files, Clock& clock, Random& random)
    : door_(door), files_(files), clock_(clock), random_(random) {}

bool Game::Answered(std::string_view key) const {
  const bool letter = key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z';
  return (letter ? door_.InputUpper() : door_.InputLine()) == key;
}

void Game::ShowScreen(std::string_view name) {
  const Result<std::unique_ptr<TextReader>> file = files_.OpenText(name);
  if (!file.ok()) return;  // a missing screen shows nothing
  TextReader& reader = **file;
  reader.LimitTo(TextReader::kMaxScreenText);
  std::string line;
  while (reader.ReadLine(line)) {
    // Each print looks for a hang-up; SIGTERM is looked for here too, since a long screen
    // has no wait in it, where the door would otherwise see it.
    door_.DoorPrint(line, LineEnd::kNewLine);
    door_.DoorCheckStop();
  }
}

void Game::ShowScreenPaused(std::string_view name) {
  door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
  door_.DoorCls();
  ShowScreen(name);
  door_.DoorPause(23);
}

void Game::DrawRoll(int n) {
  const double ticks = std::floor(clock_.Now() * kTicksPerSecond);
  random_.Seed(static_cast<std::uint32_t>(ticks));
  DrawRollNoReseed(n);
}

void Game::DrawRollNoReseed(int n) {
  const double r = random_.Next();
  const int roll = static_cast<int>(std::floor(r * n)) + 1;
  player_.Roll = static_cast<std::int16_t>(std::clamp(roll, 1, std::max(n, 1)));
}

void Game::StandardPrompt(std::string_view prompt, int width) {
  door_.DoorInput({.field_width = width,
                   .auto_enter = AutoEnter::kOn,
                   .field_fg = Colour::kBrightWhite,
                   .field_bg = Colour::kBlue,
                   .prompt_blink = Blink::kOff,
                   .prompt = prompt,
                   .prompt_fg = Colour::kYellow,
                   .prompt_bg = Colour::kBlack,
                   .row = 22,
                   .column = 35,
                   .mask_input = MaskInput::kOff});
}

void Game::RunOutcome(const Outcome& o) {
  switch (o.screen) {
    case ScreenSteps::kClearThenColour:
      door_.DoorCls();
      door_.DoorColor(ColourNumber(o.colour), Colour::kBlack, Blink::kOff);
      break;
    case ScreenSteps::kColourOnly:
      door_.DoorColor(ColourNumber(o.colour), Colour::kBlack, Blink::kOff);
      break;
    case ScreenSteps::kColourThenClear:
      door_.DoorColor(ColourNumber(o.colour), Colour::kBlack, Blink::kOff);
      door_.DoorCls();
      break;
    case ScreenSteps::kClearOnly:
      door_.DoorCls();
      break;
    case ScreenSteps::kNothing:
      break;
  }
  for (const Text& t : o.texts) {
    if (t.text.empty()) break;
    if (t.colour >= 0) door_.DoorColor(ColourNumber(t.colour), Colour::kBlack, Blink::kOff);
    door_.DoorPrint(t.text, LineEnd::kNone);
  }
  ApplyEffects(player_, o.before);
  door_.DoorPause(23);
  ApplyEffects(player_, o.after);
}

// The name prompt's field, and the most of a name the stats screen has room for.
constexpr int kNameLength = 15;

void Game::GameStart() {
  DoorSettings settings{.ProgramTitle = std::string(kProgramTitle)};
  // Missing lines, or a missing file, leave the values empty; the call still starts.
  if (const auto cfg = files_.OpenText("BBSDOOR.CFG"); cfg.ok()) {
    (*cfg)->LimitTo(TextReader::kMaxSettingsText);
    std::string* const values[] = {&settings.BBSName, &settings.LocalUserName,
                                   &settings.NodeRecordFile};
    for (std::string* v : values) {
      if (!(*cfg)->ReadLine(*v)) break;
    }
  } else if (cfg.status().failed()) {
    door_.NoteUnreadable("BBSDOOR.CFG", cfg.status());
  }
  door_.DoorInit(settings);
  door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
  door_.DoorCls();
  DrawRoll(static_cast<int>(kJobs.size()));
  const Job& job = kJobs[static_cast<std::size_t>(player_.Roll - 1)];
  const std::int16_t roll = player_.Roll;
  player_ = PlayerState{};
  player_.JobName = std::string(job.title);
  player_.Pay = job.pay;
  player_.Roll = roll;
  ShowScreenPaused("intro.ans");
  ShowScreenPaused("credits.ans");
  ShowScreenPaused("special.ans");
  door_.DoorCls();
  StandardPrompt("What is your name?:", kNameLength);
  // A paste arrives whole in InputLine; the name is what fits the field.
  player_.PlayerName = door_.InputLine().substr(0, kNameLength);
  MainMenu();
}

}  // namespace dankmire
