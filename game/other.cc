// The other places: the whorehouse, for pimps only, and the school, for teachers only.
#include <array>
#include <string_view>

#include "game/game.h"
#include "game/outcome_data.h"
#include "game/place_kit.h"

namespace dankmire {
namespace {

using enum Field;

// Lets the player into two places that are each open to one job. OtherMenu turns the answer into
// an action, picks the matching door and compares its job with JobName; a mismatch shows the
// door's refusal, a match calls the place through a member pointer. Inside, each place loops over
// its own text menu, has DrawRoll set the player's Roll and uses Roll - 1 as the index into a
// table of four outcomes. The Next value a place returns decides whether OtherMenu ends as well or
// shows its own menu again.
enum class OtherAction { kAgain, kSchool, kLeave, kWhorehouse };

// Any other answer tries the school.
constexpr KeyAction<OtherAction> kOtherKeys[] = {
    {"", OtherAction::kAgain},
    {"S", OtherAction::kSchool},
    {"Q", OtherAction::kLeave},
    {"W", OtherAction::kWhorehouse},
};

// Legend: the one job let in, the place, and what everyone else is told.
struct JobPlace {
  // Compared with JobName as a whole and with case, so "teacher" would be turned away from the
  // school.
  std::string_view job;
  // Called on the running game with this->*, so a new place needs this exact signature. Returning
  // Next::kMainMenu closes OtherMenu too; another value brings its menu back.
  Next (Game::*place)();
  // Both refusals list texts and a colour but no effects, so being turned away costs the player
  // nothing.
  Outcome refusal;
};

// Also the door for unlisted keys, because OtherMenu uses it for every action still left that is
// not kWhorehouse.
constexpr JobPlace kSchoolDoor = {
    .job = "Teacher",
    .place = &Game::School,
    .refusal = {.colour = 4, .texts = {{{"You have to be a Teacher dumbass"}}}},
};
constexpr JobPlace kWhorehouseDoor = {
    .job = "Pimp",
    .place = &Game::Whorehouse,
    .refusal = {.colour = 4, .texts = {{{"You have to be a Pimp dumbass"}}}},
};

// --- Whorehouse ---------------------------------------------------------------------------

constexpr std::string_view kWhorehouseMenu[] = {
    "You walk into your whorehouse...",
    "You see your fine women laying arround..",
    "What do you want to do?",
    "(F)uck one of your whores",
    "(Q)uit To Main Menu",
};

// kAgain and kDraw both end with the menu being drawn again; kLeave is the one way out of the loop
// in Whorehouse.
enum class WhorehouseAction { kAgain, kDraw, kLeave };

// Any other answer is a go.
constexpr KeyAction<WhorehouseAction> kWhorehouseKeys[] = {
    {"", WhorehouseAction::kAgain},
    {"F", WhorehouseAction::kDraw},
    {"Q", WhorehouseAction::kLeave},
};

// The infection is a flag beside the outcome because an Effect carries a 16-bit number, while
// Disease is text.
struct WhoreOutcome {
  Outcome outcome;
  bool infects;  // Herpies, unless a condom is used up
};

// By Roll.
constexpr std::array<WhoreOutcome, 4> kWhoreOutcomes = {{
    {.outcome = {.colour = 5,
                 .texts = {{{"You fuck one of your whores... You feel better"}}},
                 .before = {Add(kPimpScore, 1)}},
     .infects = false},
    {.outcome = {.colour = 6,
                 .texts = {{
                     {"You fuck one of your whores... You don't feel so good"},
                     {"Mabey you should go to the doctors."},
                 }},
                 .before = {Add(kPimpScore, 1)}},
     .infects = true},
    {.outcome = {.colour = 7,
                 .texts = {{{"You fuck a whore and she takes your weed..What a bitch!"}}},
                 .before = {SetTo(kWeed, 0), Add(kPimpScore, 1)}},
     .infects = false},
    {.outcome = {.colour = 8,
                 .texts = {{{"You fuck one of your whores.... You noticed that some of your "
                             "money is gone"}}},
                 .before = {Add(kMoney, -20)}},
     .infects = false},
}};

// The condom, when there is one, takes the disease back; the texts do not tell.
void Infect(PlayerState& player) {
  // The spelling has to stay as it is: SmokeDraw compares Disease with this exact text to choose
  // the herpes outcomes over the ordinary ones.
  player.Disease = "Herpies";
  // With Condoms at 1 the count drops to 0 and Disease ends as "Nothing Yet"; with 0 the count
  // stays and Disease remains "Herpies".
  if (player.Condoms >= 1) {
    AddTo(player.Condoms, -1);
    player.Disease = "Nothing Yet";
  }
}

// --- School ---------------------------------------------------------------------------------

constexpr std::string_view kSchoolMenu[] = {
    "You walk into the school...",
    "what do you want to do?",
    "(C)onfinscate students weed",
    "(M)ack on the lunch lady",
    "(N)evermind",
};

// kConfiscate and kMack run the same code and differ just in the table handed to RunSchoolDraw.
enum class SchoolAction { kAgain, kConfiscate, kMack, kLeave };

// Any other answer goes after the students' weed.
constexpr KeyAction<SchoolAction> kSchoolKeys[] = {
    {"", SchoolAction::kAgain},
    {"C", SchoolAction::kConfiscate},
    {"M", SchoolAction::kMack},
    {"N", SchoolAction::kLeave},
};

// The flag lies outside the Outcome because RunOutcome handles only screen, texts and changes;
// RunSchoolDraw acts on it afterwards.
struct SchoolOutcome {
  Outcome outcome;
  bool ends_game;
};

using SchoolOutcomes = std::array<SchoolOutcome, 4>;

// Confiscating weed, by Roll. The first starts in the prompt's colours and turns magenta
// once the stoner answers.
constexpr SchoolOutcomes kConfiscateOutcomes = {{
    {.outcome = {.screen = ScreenSteps::kClearOnly,
                 .texts = {{
                     {"You walk up to one of the local stoners in the school and..."},
                     {.text = "Break yourself... What do you want teach? Oh nothin", .colour = 5},
                     {"You want my weed don't you? Oh nothin"},
                     {"Sure teach you know that you want my product. yeah.."},
                     {"Ok you and your student smoke down for a hour or two.."},
                     {"Your buzz goes up 15%"},
                 }},
                 .before = {Add(kBuzz, 15)}},
     .ends_game = false},
    {.outcome = {.colour = 9,
                 .texts = {{
                     {"you walk up to one of your students and. he pulls out a dime"},
                     {"here take this... Please don't suspend me."},
                 }},
                 .before = {Add(kWeed, 10)}},
     .ends_game = false},
    {.outcome = {.colour = 5,
                 .texts = {{
                     {"You walk up to one of your students.. "},
                     {"and it is an undercover cop.."},
                     {"You had no intention of turning this weed in that is was going"},
                     {"to give you now were you? Yeah i was! Bullshit"},
                     {"The cop slams you down and cuffs you! You loose"},
                 }}},
     .ends_game = false},
    {.outcome = {.colour = 3,
                 .texts = {{
                     {"You walk up to a student.. He looks like a hardcore dealer"},
                     {"Give me your drugs.."},
                     {.text = "Funny. Now.", .colour = 4},
                     {"The student pulls out a gun and shoots you.."},
                     {"You are dead."},
                 }}},
     .ends_game = true},
}};

// Macking on the lunch lady, by Roll.
constexpr SchoolOutcomes kMackOutcomes = {{
    {.outcome = {.colour = 2,
                 .texts = {{
                     {"You strut into the cafeteria and wink at the lunch lady.. "},
                     {"She slips you her number on a greasy napkin. Pimpin aint easy!"},
                 }},
                 .before = {Add(kPimpScore, 1)}},
     .ends_game = false},
    {.outcome = {.colour = 4,
                 .texts = {{
                     {"You lean over the counter to mack on the lunch lady.. "},
                     {"She smacks you upside the head with a ladle and dumps the sloppy joes "
                      "on you. "},
                     {"That killed your buzz dude."},
                 }},
                 .before = {SetTo(kBuzz, 0)}},
     .ends_game = false},
    {.outcome = {.colour = 12,
                 .texts = {{
                     {"You try your best pickup line on the lunch lady right in front of the "
                      "principal.. "},
                     {"Turns out she is his wife! He fires your ass and the cops drag you out. "},
                     {"Game over dumbass."},
                 }}},
     .ends_game = true},
    {.outcome = {.colour = 11,
                 .texts = {{
                     {"The lunch lady says she will go out with you if you buy her smokes.. "},
                     {"Ten bucks later you got yourself a date. Pimpin!"},
                 }},
                 .before = {Add(kMoney, -10), Add(kPimpScore, 1)}},
     .ends_game = false},
}};

// Shared by both school actions, which is why the two tables have one type and length. Roll 4 on
// kConfiscateOutcomes picks entry 3, the shooting, whose ends_game then closes the door session.
void RunSchoolDraw(Game& game, const SchoolOutcomes& outcomes) {
  // Must come before the lookup: Roll is kept in the player and may still hold the result of a
  // draw over a larger table, such as the 31 smoking outcomes.
  game.DrawRoll(static_cast<int>(outcomes.size()));
  // Roll counts from 1 and the array from 0. The index is not checked, so it relies on Roll lying
  // between 1 and the size just passed to DrawRoll.
  const SchoolOutcome& drawn = outcomes[static_cast<std::size_t>(game.player().Roll - 1)];
  game.RunOutcome(drawn.outcome);
  // Comes after RunOutcome so that the player gets to read the closing texts before the game ends.
  if (drawn.ends_game) game.door().DoorExit(Farewell::kNone);
}

}  // namespace

void Game::OtherMenu() {
  for (;;) {
    door_.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
    door_.DoorCls();
    ShowScreen("other.ans");
    StandardPrompt("Where do you wanna go?:", 1);
    // An unlisted key such as "X" becomes kSchool, so a player who is no Teacher gets the school's
    // refusal for it.
    const OtherAction action = ChooseAction(*this, kOtherKeys, OtherAction::kSchool);
    // The empty answer and Q have to be dealt with before a door is chosen, since the choice below
    // sends everything except kWhorehouse to the school.
    if (action == OtherAction::kAgain) continue;
    if (action == OtherAction::kLeave) return;
    const JobPlace& entry = action == OtherAction::kWhorehouse ? kWhorehouseDoor : kSchoolDoor;
    // After a refusal the loop goes round and the menu is shown again.
    if (player_.JobName != entry.job) {
      RunOutcome(entry.refusal);
    } else if ((this->*entry.place)() == Next::kMainMenu) {
      return;
    }
  }
}

// Returns kMainMenu and nothing else, so quitting here skips the other places' menu and lands in
// MainMenu's loop.
Next Game::Whorehouse() {
  for (;;) {
    ShowTextMenu(door_, kWhorehouseMenu);
    StandardPrompt("Choose A Option:", 1);
    switch (ChooseAction(*this, kWhorehouseKeys, WhorehouseAction::kDraw)) {
      case WhorehouseAction::kAgain:
        // Leaves the switch, not the loop, so an empty answer just redraws the menu.
        break;
      case WhorehouseAction::kDraw: {
        DrawRoll(static_cast<int>(kWhoreOutcomes.size()));
        const WhoreOutcome& drawn = kWhoreOutcomes[static_cast<std::size_t>(player_.Roll - 1)];
        // Done ahead of RunOutcome, so Disease and Condoms are already settled while the texts are
        // on screen.
        if (drawn.infects) Infect(player_);
        RunOutcome(drawn.outcome);
        break;
      }
      case WhorehouseAction::kLeave:
        return Next::kMainMenu;
    }
  }
}

Next Game::School() {
  for (;;) {
    ShowTextMenu(door_, kSchoolMenu);
    StandardPrompt("Choose A Option:", 1);
    switch (ChooseAction(*this, kSchoolKeys, SchoolAction::kConfiscate)) {
      case SchoolAction::kAgain:
        break;
      case SchoolAction::kConfiscate:
        RunSchoolDraw(*this, kConfiscateOutcomes);
        break;
      case SchoolAction::kMack:
        RunSchoolDraw(*this, kMackOutcomes);
        break;
      case SchoolAction::kLeave:
        // Not kMainMenu, so OtherMenu keeps looping and shows its menu again, unlike after the
        // whorehouse.
        return Next::kBack;
    }
  }
}

}  // namespace dankmire
