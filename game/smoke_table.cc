// The smoking outcomes and bonuses.
//
// Legend: an outcome is its screen steps and colour, its texts (written one after the other
// with nothing between them, blanks exact) and its changes: .before are made before the pause,
// .after once the caller has pressed a key. Add(field, n) adds n, SetTo(field, n) sets it.
// Outcome n is the one Roll n selects.
#include "game/smoke_table.h"

#include <array>
#include <iterator>

#include "game/outcome_data.h"

namespace dankmire {
namespace {

using enum Field;

// Holds what smoking can do as constant data and exports it in fixed-size arrays. Each table is
// first written as a plain array whose length the compiler counts, then static_asserts compare
// that length with the header's constant and check that the outcomes have texts, and std::to_array
// copies it into the exported array. SmokeDraw adds the matching bonuses to Buzz, draws over the
// ordinary outcomes and runs the chosen one; a player with herpes goes to the herpes table instead
// and gets no bonus.
constexpr BuzzBonus kBonusTable[] = {
    {&PlayerState::Accessory, "Yes", 1},           {&PlayerState::Bong, "Regular 20 Oz Bong", 1},
    {&PlayerState::Bong, "Water Bong 20 Oz", 2},   {&PlayerState::Bong, "Regular 2 Liter Bong", 3},
    {&PlayerState::Bong, "2 Liter Water Bong", 4}, {&PlayerState::Bong, "Regular 3 Liter Bong", 5},
    {&PlayerState::Bong, "3 Liter Water Bong", 6},
};
// The table's length is deduced from its rows, so adding a bong without raising kBuzzBonusCount in
// the header stops the build here, next to the table, and not at the export further down.
static_assert(std::size(kBonusTable) == kBuzzBonusCount);

// Position alone gives an outcome its number; the numbers in the comments are not checked, so
// inserting a row in the middle shifts all later ones. SmokePrompt has already taken the smoked
// amount from Weed, and the changes here come on top: with Weed 10 and an answer of 3, outcome 4
// starts from 7, leaves 2 and adds 10 to Money. Rows without changes, such as 6 or 8, cost no more
// than the amount smoked.
constexpr Outcome kSmokeTable[] = {
    // 1
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"You pack the little bit of weed and smoke it!"}, Text{"Your Buzz Goes up 2%"}},
     .before = {Add(kBuzz, 2), Add(kHighCount, 1)}},
    // 2
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"Shit This little Shake Got You Fried"},
               Text{"Damn this was probably Laced Buzz Goes Up 1%"}},
     .before = {Add(kBuzz, 1)}},
    // 3
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 4,
     .texts = {Text{"SHIT!!! Here come the popo's"},
               Text{"They Slam you on the ground and search you."},
               Text{"They Find your shake and smoke it all with you. Your buzz goes up 1%"}},
     .after = {Add(kBuzz, 1), Add(kWeed, -2)}},
    // 4
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"As you get ready to spark your shit you sell some of it for $10.00"}},
     .after = {Add(kWeed, -5), Add(kMoney, 10)}},
    // 5
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"You Break up your weed and smoke it you get a mild buzz"}},
     .after = {Add(kBuzz, 2), Add(kHighCount, 1)}},
    // 6
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"You loose the weed that you had packed! Dumbass"}}},
    // 7
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"You Smoke Your Buddah And you are like so stoned it is not even funny"},
               Text{"You think that it must have been hydro or something. Buzz up 3%"}},
     .before = {Add(kBuzz, 3), Add(kHighCount, 1)}},
    // 8
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 4,
     .texts = {Text{"You hear a Police Siren and Drop Your Shit"}}},
    // 9
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"Man your shit got you fucked Your Buzz goes up 3%"}},
     .before = {Add(kBuzz, 3), Add(kHighCount, 1)}},
    // 10
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 4,
     .texts = {Text{"The popo's beat your ass and take all of your money"}},
     .before = {SetTo(kMoney, 0)}},
    // 11
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"You find some weed in your drawer"}},
     .before = {Add(kWeed, 10)}},
    // 12
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"You pack a kick-ass bowl and smoke it! Your Buzz goes up 5%"}},
     .before = {Add(kBuzz, 5), Add(kHighCount, 2)}},
    // 13
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"A cop arrests you and takes all of your weed"}},
     .before = {SetTo(kWeed, 0)}},
    // 14
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"You smoke your chronic shit. It is laced with crack%!"},
               Text{"You are fucken wiggin out!!!!!!!!!!! Your Buzz goes up 4%"}},
     .before = {Add(kHighCount, 2)},
     .after = {Add(kBuzz, 4)}},
    // 15
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 10,
     .texts = {Text{"You smoked some weed laced with acid! Whoa You are like Trippin Balls"},
               Text{"Your Buzz Went Up 6%"}},
     .before = {Add(kBuzz, 6), Add(kHighCount, 3)}},
    // 16
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 12,
     .texts = {Text{"Some Kid NARC's On you and you have to share your weed with the PIGS!"},
               Text{"Ain't That some Shit?"}}},
    // 17
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 13,
     .texts = {Text{"You get so high you pass out and someone ganks your weed"}},
     .before = {Add(kBuzz, 2), Add(kHighCount, 1)}},
    // 18
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 15,
     .texts = {Text{"You smoke a bowl with your friend and he sneezes and it goes everywhere."}}},
    // 19
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 9,
     .texts = {Text{
         "After you smoke your weed you dump out your bong, and pop spills over your sack."}},
     .before = {SetTo(kWeed, 0)}},
    // 20
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 5,
     .texts = {Text{"Your shit is cashed and you get 10 resin hits, buzz goes up 1%"}},
     .before = {Add(kBuzz, 1)}},
    // 21
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 6,
     .texts = {Text{"You smoke some hydro, buzz goes up 6%"}},
     .before = {Add(kBuzz, 6), Add(kHighCount, 2)}},
    // 22
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 7,
     .texts = {Text{"You smoke weed laced with speed buzz goes up 7%"}},
     .before = {Add(kBuzz, 7), Add(kHighCount, 2)}},
    // 23
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 10,
     .texts = {Text{"You smoke a joint laced with a load. it explodes."}}},
    // 24
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 12,
     .texts = {Text{"You smoke your weed and smoke a cig.  buzz goes up 3%"}},
     .before = {Add(kBuzz, 3), Add(kHighCount, 1)}},
    // 25
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 13,
     .texts = {Text{"You pull out your weed to pack it and your friend rolls a blut. Buzz up 5%"}},
     .before = {Add(kBuzz, 5), Add(kHighCount, 3)}},
    // 26
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 14,
     .texts = {Text{
         "You pull out your weed to smoke it and your friend pinches out of you loose a dime"}},
     .before = {Add(kWeed, -10)}},
    // 27
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 12,
     .texts = {Text{"You spark your bowl in your car as you are driving and a PIGS"},
               Text{"pulls your over and writes you up for a ticket."}},
     .before = {Add(kMoney, -35)}},
    // 28
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 11,
     .texts = {Text{"You spark your joint and it starts cannoing like a bitch. buzz up 2% "}},
     .before = {Add(kBuzz, 2), Add(kHighCount, 1)}},
    // 29
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 9,
     .texts = {Text{"Your friend sparks your joint and he ashes it all over the place."},
               Text{"You spend $35 on new pants."}},
     .before = {Add(kMoney, -35)}},
    // 30
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 1,
     .texts = {Text{"You smoke a phat ass joint.. It was blueberry weed.  Your buzz goes up 6%"}},
     .before = {Add(kBuzz, 6), Add(kHighCount, 2)}},
    // 31
    {.screen = ScreenSteps::kClearThenColour,
     .colour = 1,
     .texts = {Text{"You smoke a phat ass joint.. It was blueberry weed.."},
               Text{"It starts cannoing like a bitch your buzz goes up 2%"}},
     .before = {Add(kBuzz, 2), Add(kHighCount, 1)}},
};
// Adding or removing an outcome means changing kSmokeOutcomeCount too. The draw needs no change,
// as SmokeDraw passes the exported array's size to DrawRoll.
static_assert(std::size(kSmokeTable) == kSmokeOutcomeCount);

// The screen file is shown first; outcome 4 then leaves the file's colour in effect.
constexpr HerpesOutcome kHerpesTable[] = {
    // 1
    {.herpes_screen = true,
     .outcome = {.screen = ScreenSteps::kColourOnly,
                 .colour = 15,
                 .texts = {Text{"You spark your shit and but, instead of smoking it..."},
                           Text{"You spend the whole time scratching your balls."},
                           Text{"you did get a contact buzz.. Your buzz goes up 1%"}},
                 .before = {Add(kBuzz, 1)}}},
    // 2
    {.herpes_screen = true,
     .outcome = {.screen = ScreenSteps::kColourOnly,
                 .colour = 15,
                 .texts = {Text{
                     "You spark your shit and go to scratch your balls and it dumps out."}}}},
    // 3
    {.herpes_screen = false,
     .outcome = {.screen = ScreenSteps::kClearThenColour,
                 .colour = 12,
                 .texts = {Text{"Your buzz goes up 2%"}},
                 .before = {Add(kMoney, 1), Add(kBuzz, 2)}}},
    // 4
    {.herpes_screen = true,
     .outcome = {.screen = ScreenSteps::kNothing,
                 .texts = {Text{"Your balls are really itching you should go check this out.."},
                           Text{"your friends beat your ass becuase you have herpies.."},
                           Text{"they take your weed, and smoke it becuase you can't enjoy it"}},
                 .before = {SetTo(kWeed, 0)}}},
};
// When adding a row, keep the two screen settings in step. Rows with herpes_screen use kColourOnly
// or kNothing, because clearing again would wipe the screen file HerpesSmokeDraw has just shown;
// row 3 shows no file and therefore clears the screen itself.
static_assert(std::size(kHerpesTable) == kHerpesOutcomeCount);

// Runs at compile time and guards against a row whose texts were forgotten, which would bring the
// player to the pause with nothing to read. The bonus table is left out because its rows carry no
// texts.
constexpr bool AllHaveTexts() {
  for (const Outcome& o : kSmokeTable) {
    // TextCount stops at the first empty slot, so 0 means that the first text is empty, even if a
    // later one is filled. Outcome 1, with two texts, counts 2.
    if (TextCount(o) == 0) return false;
  }
  for (const HerpesOutcome& h : kHerpesTable) {
    // The texts sit one level deeper here, in the Outcome that RunOutcome receives after the
    // optional herpes screen.
    if (TextCount(h.outcome) == 0) return false;
  }
  return true;
}
// Covers both tables at once, so a failure does not tell which row is at fault. It asks for one
// text per row and no more: texts must still follow each other without a gap, since with A, empty,
// B the count is 1 and B is not written.
static_assert(AllHaveTexts());

}  // namespace

// A constexpr variable at namespace scope is normally private to its source file; the extern
// declaration in the included header is what lets smoking.cc link to it. SmokeDraw adds every row
// that matches, not just the first. The bong names differ, so at most one of them counts, but the
// accessory stacks with it: "Yes" and "3 Liter Water Bong" give 1 + 6 = 7.
constexpr std::array<BuzzBonus, kBuzzBonusCount> kBuzzBonuses = std::to_array(kBonusTable);
// Read through Drawn in smoking.cc, which holds Roll within 1 and the size before subtracting 1:
// Roll 31 gives index 30, the last row.
constexpr std::array<Outcome, kSmokeOutcomeCount> kSmokeOutcomes = std::to_array(kSmokeTable);
// Used when Disease is exactly "Herpies". Its size of 4 is the range of that draw, so Roll 2 shows
// the screen file and then row 2, which changes nothing further.
constexpr std::array<HerpesOutcome, kHerpesOutcomeCount> kHerpesOutcomes =
    std::to_array(kHerpesTable);

}  // namespace dankmire
