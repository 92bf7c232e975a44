// The other places: who gets into the whorehouse and the school, their menus, and every
// outcome of their draws, the two that end the game included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_rig.h"

namespace dankmire::testing {
namespace {

using Story = std::vector<std::string>;

// These four texts serve twice: StoryOf passes them to rig.Story as texts to look for, and the
// tables below name them as the steps they expect. A change to one of these lines in the game has
// to be repeated here.
constexpr char kWhorehouse[] = "You walk into your whorehouse...";
constexpr char kSchool[] = "You walk into the school...";
constexpr char kNotTeacher[] = "You have to be a Teacher dumbass";
constexpr char kNotPimp[] = "You have to be a Pimp dumbass";

// Reduces a run to the ordered list of screens and texts it showed. Screen file names such as
// "other.ans" and kPause turn up in the result without being passed in, so the list here holds
// just the texts peculiar to these places.
Story StoryOf(const GameRig& rig) {
  return rig.Story({kWhorehouse, kSchool, kNotTeacher, kNotPimp});
}

// One visit: the job the player holds, the keys pressed in order, and the steps they must produce.
// The keys have to end with one that leaves, and " " answers a pause, so each refusal uses up two
// keys.
struct MenuCase {
  const char* name;
  const char* job;
  std::vector<std::string> keys;
  Story story;
};

// Checks the routing of OtherMenu together with its job tests. An unlisted key counts as the
// school key, so "x" lets a Teacher in but gets a Pimp the Teacher refusal. Enter is the
// exception: it just draws the menu again.
TEST(OtherMenuTest, KeysAndJobTestsGoWhereTheyShould) {
  const MenuCase cases[] = {
      {"q goes to the main menu", "Teacher", {"q"}, {"other.ans"}},
      {"Q goes to the main menu", "Pimp", {"Q"}, {"other.ans"}},
      {"enter draws the menu again", "Teacher", {"\r", "q"}, {"other.ans", "other.ans"}},
      {"a teacher gets into the school; its n comes back here",
       "Teacher",
       {"s", "n", "q"},
       {"other.ans", kSchool, "other.ans"}},
      {"S, N and Q in capitals", "Teacher", {"S", "N", "Q"}, {"other.ans", kSchool, "other.ans"}},
      {"an unlisted letter tries the school",
       "Teacher",
       {"x", "n", "q"},
       {"other.ans", kSchool, "other.ans"}},
      {"an unlisted digit tries the school",
       "Teacher",
       {"1", "n", "q"},
       {"other.ans", kSchool, "other.ans"}},
      {"no teacher, no school",
       "Bum",
       {"s", " ", "q"},
       {"other.ans", kNotTeacher, kPause, "other.ans"}},
      {"a teacher is no pimp",
       "Teacher",
       {"w", " ", "q"},
       {"other.ans", kNotPimp, kPause, "other.ans"}},
      // The whorehouse's q goes to the main menu, not back here.
      {"a pimp gets into the whorehouse", "Pimp", {"w", "q"}, {"other.ans", kWhorehouse}},
      {"W in capitals", "Pimp", {"W", "Q"}, {"other.ans", kWhorehouse}},
      {"a pimp's unlisted key tries the school",
       "Pimp",
       {"x", " ", "q"},
       {"other.ans", kNotTeacher, kPause, "other.ans"}},
      {"a pimp is no teacher",
       "Pimp",
       {"s", " ", "q"},
       {"other.ans", kNotTeacher, kPause, "other.ans"}},
      {"refused twice, then in",
       "Teacher",
       {"w", " ", "w", " ", "s", "n", "q"},
       {"other.ans", kNotPimp, kPause, "other.ans", kNotPimp, kPause, "other.ans", kSchool,
        "other.ans"}},
  };
  // Each case gets its own rig, so no key, job or recorded moment carries over from the case
  // before.
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    rig.game.player().JobName = c.job;
    rig.Keys(c.keys);
    // Run returns true when the game ended during the call, as the shooting at school shows. False
    // here means OtherMenu returned normally.
    EXPECT_FALSE(rig.Run([&] { rig.game.OtherMenu(); }));
    EXPECT_EQ(StoryOf(rig), c.story);
    // A matching story is not enough: a menu that returned one key too early could show the same
    // steps, so the script must also be used up.
    EXPECT_TRUE(rig.env.waiter.done()) << "left before the last key";
  }
}

TEST(OtherMenuTest, RefusalIsRedOnAClearScreenAndChangesNothing) {
  struct Case {
    const char* job;
    const char* key;
    const char* text;
  } cases[] = {
      {"Bum", "s", kNotTeacher},
      {"Teacher", "w", kNotPimp},
      {"Pimp", "s", kNotTeacher},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.job) + " " + c.key);
    GameRig rig;
    rig.game.player().JobName = c.job;
    // A full copy taken before the visit, so that the comparison of Fields below covers the whole
    // player and not just the values a refusal might be expected to touch.
    const PlayerState before = rig.game.player();
    rig.Keys({c.key, " ", "q"});
    ASSERT_FALSE(rig.Run([&] { rig.game.OtherMenu(); }));
    // Moments are taken at each wait for a key. Moment 0 is the menu waiting for the s or w, and
    // moment 1 is the pause, with the refusal still on the screen.
    const Screen& shown = rig.moments[1].screen;
    EXPECT_EQ(shown.RowTrimmed(1), c.text);
    EXPECT_EQ(shown.at(1, 1).attr, Attr(4));
    EXPECT_EQ(Fields(rig.game.player()), Fields(before));
    // A draw leaves its seed in this list, so an empty list shows that the refusal came before
    // anything was rolled.
    EXPECT_TRUE(rig.random.seeds.empty()) << "no draw";
  }
}

TEST(WhorehouseTest, MenuKeysGoWhereTheyShould) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    Story story;
  } cases[] = {
      {"q goes to the main menu", {"q"}, {kWhorehouse}},
      {"Q goes to the main menu", {"Q"}, {kWhorehouse}},
      {"enter draws the menu again", {"\r", "q"}, {kWhorehouse, kWhorehouse}},
      {"f draws, then the menu again", {"f", " ", "q"}, {kWhorehouse, kPause, kWhorehouse}},
      {"F draws", {"F", " ", "q"}, {kWhorehouse, kPause, kWhorehouse}},
      {"an unlisted letter draws", {"x", " ", "q"}, {kWhorehouse, kPause, kWhorehouse}},
      {"an unlisted digit draws", {"5", " ", "q"}, {kWhorehouse, kPause, kWhorehouse}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    rig.game.player().JobName = "Pimp";
    // The roll is set up for every case, also for those that leave without drawing. Roll 1 of 4 is
    // an outcome that leads back to the menu, which the stories with a pause rely on.
    rig.random.NextRoll(1, 4);
    rig.Keys(c.keys);
    // Starts as the value that is not expected, so the check below cannot pass unless Whorehouse
    // really returned kMainMenu. This result is also why OtherMenu's stories show no second
    // "other.ans" after a visit here.
    Next next = Next::kBack;
    EXPECT_FALSE(rig.Run([&] { next = rig.game.Whorehouse(); }));
    EXPECT_EQ(next, Next::kMainMenu);
    EXPECT_EQ(StoryOf(rig), c.story);
    EXPECT_TRUE(rig.env.waiter.done());
  }
}

TEST(WhorehouseTest, MenuTextsRunOnInBrightWhite) {
  GameRig rig;
  rig.Keys({"q"});
  ASSERT_FALSE(rig.Run([&] { rig.game.Whorehouse(); }));
  const std::string menu =
      "You walk into your whorehouse...You see your fine women laying arround..What do you "
      "want to do?(F)uck one of your whores(Q)uit To Main Menu";
  const Screen& shown = rig.moments[0].screen;
  // The texts are printed without line breaks: the first two take 32 and 40 columns, so the next
  // one, "What do you want to do?", runs over the edge of row 1. Two rows are therefore read as
  // one string and compared from the start.
  EXPECT_EQ(ScreenFromTop(shown, 2).substr(0, menu.size()), menu);
  EXPECT_EQ(shown.at(1, 1).attr, Attr(15));
  // Skips the first 34 columns, so the prompt has to begin in column 35 of row 22. A row shorter
  // than that makes substr throw, which fails the test as well.
  EXPECT_EQ(shown.RowTrimmed(22).substr(34), "Choose A Option:");
}

// Covers all four rolls and the edges of the condom count on roll 2. A count above zero drops by
// one and sets Disease to "Nothing Yet", even over an old "Herpies". A count of 0 or -1 stays as
// it is and gives "Herpies". The first three rolls add one to PimpScore; roll 4 takes 20 from
// Money instead, so 10 becomes -10.
TEST(WhorehouseTest, Outcomes) {
  // Plain ints keep the table free of casts; the values are narrowed to 16 bits when they are
  // stored in the player, so they must fit that range.
  struct State {
    int weed, money, pimp, condoms;
    const char* disease;
  };
  struct Case {
    const char* name;
    int roll;
    State before;
    State after;
    // Compared as a prefix of the screen, so a row may give just the opening words when another
    // row with the same roll already holds the full text.
    std::string texts;
    int colour;
  } cases[] = {
      {"1 feels better",
       1,
       {5, 20, 68, 0, "Nothing Yet"},
       {5, 20, 69, 0, "Nothing Yet"},
       "You fuck one of your whores... You feel better",
       5},
      {"2 without a condom",
       2,
       {5, 20, 3, 0, "Nothing Yet"},
       {5, 20, 4, 0, "Herpies"},
       "You fuck one of your whores... You don't feel so goodMabey you should go to the "
       "doctors.",
       6},
      {"2 with three condoms",
       2,
       {5, 20, 3, 3, "Nothing Yet"},
       {5, 20, 4, 2, "Nothing Yet"},
       "You fuck one of your whores... You don't feel so goodMabey you should go to the "
       "doctors.",
       6},
      {"2 with the last condom cures an old herpies",
       2,
       {5, 20, 3, 1, "Herpies"},
       {5, 20, 4, 0, "Nothing Yet"},
       "You fuck one of your whores... You don't feel so good",
       6},
      {"2 with a negative count",
       2,
       {5, 20, 3, -1, "Nothing Yet"},
       {5, 20, 4, -1, "Herpies"},
       "You fuck one of your whores...",
       6},
      {"3 takes the weed",
       3,
       {40, 20, 0, 1, "Nothing Yet"},
       {0, 20, 1, 1, "Nothing Yet"},
       "You fuck a whore and she takes your weed..What a bitch!",
       7},
      {"3 takes negative weed too",
       3,
       {-5, 20, 0, 0, "Herpies"},
       {0, 20, 1, 0, "Herpies"},
       "You fuck a whore",
       7},
      {"4 takes money but no score",
       4,
       {5, 10, 7, 0, "Nothing Yet"},
       {5, -10, 7, 0, "Nothing Yet"},
       "You fuck one of your whores.... You noticed that some of your money is gone",
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    PlayerState& p = rig.game.player();
    p.JobName = "Pimp";
    p.Weed = static_cast<std::int16_t>(c.before.weed);
    p.Money = static_cast<std::int16_t>(c.before.money);
    p.PimpScore = static_cast<std::int16_t>(c.before.pimp);
    p.Condoms = static_cast<std::int16_t>(c.before.condoms);
    p.Disease = c.before.disease;
    rig.random.NextRoll(c.roll, 4);
    rig.Keys({"f", " ", "q"});
    ASSERT_FALSE(rig.Run([&] { rig.game.Whorehouse(); }));
    // One seed for one f: the visit draws once, and going back to the menu does not draw again.
    EXPECT_EQ(rig.random.seeds.size(), 1u);
    // Changed before the pause.
    const PlayerState* const seen_states[] = {&p, &rig.moments[1].player};
    // The same values are checked in the live player after the visit and in the copy taken at the
    // pause. An outcome applied after the key press would pass the first check and fail the
    // second.
    for (const PlayerState* seen : seen_states) {
      EXPECT_EQ(seen->Weed, c.after.weed);
      EXPECT_EQ(seen->Money, c.after.money);
      EXPECT_EQ(seen->PimpScore, c.after.pimp);
      EXPECT_EQ(seen->Condoms, c.after.condoms);
      EXPECT_EQ(seen->Disease, c.after.disease);
    }
    // The outcome has to be read at the pause, because the next moment already shows the menu
    // again.
    const Screen& shown = rig.moments[1].screen;
    EXPECT_EQ(ScreenFromTop(shown, 2).substr(0, c.texts.size()), c.texts);
    EXPECT_EQ(shown.at(1, 1).attr, Attr(c.colour));
  }
}

// Two draws in one visit, roll 1 and then roll 3, each add a point: 68 becomes 69 and then 70. The
// visit must carry on through 69 without stopping there, and the q that follows must still be
// needed.
TEST(WhorehouseTest, BestPimpScoreCanPassDuringOneVisit) {
  GameRig rig;
  rig.game.player().JobName = "Pimp";
  rig.game.player().PimpScore = 68;
  rig.random.NextRoll(1, 4);
  rig.random.NextRoll(3, 4);
  rig.Keys({"f", " ", "f", " ", "q"});
  ASSERT_FALSE(rig.Run([&] { rig.game.Whorehouse(); }));
  EXPECT_EQ(rig.game.player().PimpScore, 70);
  EXPECT_EQ(rig.random.seeds.size(), 2u) << "each draw reseeds";
}

TEST(SchoolTest, MenuKeysGoWhereTheyShould) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    Story story;
  } cases[] = {
      {"n goes back", {"n"}, {kSchool}},
      {"N goes back", {"N"}, {kSchool}},
      {"enter draws the menu again", {"\r", "n"}, {kSchool, kSchool}},
      {"c confiscates, then the menu again", {"c", " ", "n"}, {kSchool, kPause, kSchool}},
      {"m is the second action", {"m", " ", "n"}, {kSchool, kPause, kSchool}},
      {"M in capitals", {"M", " ", "N"}, {kSchool, kPause, kSchool}},
      {"an unlisted letter confiscates", {"x", " ", "n"}, {kSchool, kPause, kSchool}},
      {"an unlisted digit confiscates", {"7", " ", "n"}, {kSchool, kPause, kSchool}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    rig.game.player().JobName = "Teacher";
    // Roll 2 suits both actions, since c and m each return to the menu on it. Roll 4 for c or roll
    // 3 for m would end the game and break these stories.
    rig.random.NextRoll(2, 4);
    rig.Keys(c.keys);
    // Set to the wrong answer first, as in the whorehouse test. School must return kBack, which is
    // what makes OtherMenu draw its own screen again after n.
    Next next = Next::kMainMenu;
    EXPECT_FALSE(rig.Run([&] { next = rig.game.School(); }));
    EXPECT_EQ(next, Next::kBack);
    EXPECT_EQ(StoryOf(rig), c.story);
    EXPECT_TRUE(rig.env.waiter.done());
  }
}

// The story of an unlisted key looks the same for both actions, so this test tells them apart by
// their effect. On roll 2 the first action adds 10 to Weed, while the second leaves Weed alone. No
// job is set, because the job test belongs to OtherMenu and School is called directly.
TEST(SchoolTest, UnlistedKeyRunsTheFirstAction) {
  GameRig rig;
  rig.game.player().Weed = 0;
  rig.random.NextRoll(2, 4);
  rig.Keys({"z", " ", "n"});
  ASSERT_FALSE(rig.Run([&] { rig.game.School(); }));
  EXPECT_EQ(rig.game.player().Weed, 10);
}

TEST(SchoolTest, MenuTextsRunOnWithTheSecondActionLabelledLikeTheOthers) {
  GameRig rig;
  rig.Keys({"n"});
  ASSERT_FALSE(rig.Run([&] { rig.game.School(); }));
  const std::string top = ScreenFromTop(rig.moments[0].screen, 3);
  const std::string before =
      "You walk into the school...what do you want to do?(C)onfinscate "
      "students weed(M)";
  EXPECT_EQ(top.substr(0, before.size()), before);
  // Finds where the next label starts, since the wording after (M) is left open. The ASSERT
  // matters: npos is the largest size, so a missing "(N)evermind" would pass the comparison below.
  const std::size_t label_end = top.find("(N)evermind");
  ASSERT_NE(label_end, std::string::npos);
  // Asks for at least four characters between "(M)" and "(N)evermind", so a bare key or a very
  // short stub fails.
  EXPECT_GT(label_end, before.size() + 3) << "the label says what (M) does";
  EXPECT_EQ(rig.moments[0].screen.at(1, 1).attr, Attr(15));
}

// The start of each text on the screen and the attribute it shows in.
struct Piece {
  std::string text;
  int attr;
};

// Walks the pieces as one unbroken run from the top left. Each offset is the sum of the lengths
// before it, so a piece followed by another must be complete, trailing blanks included: "You walk
// up to one of your students.. " has 38 characters, and the next piece is looked for at offset 38.
// The colour is checked at the first character of each piece.
void ExpectPiecesFromTop(const Screen& screen, const std::vector<Piece>& pieces) {
  std::size_t offset = 0;
  const std::string top = ScreenFromTop(screen, 20);
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(piece.text);
    EXPECT_EQ(top.substr(offset, piece.text.size()), piece.text);
    EXPECT_EQ(AttrAtOffset(screen, offset), piece.attr);
    offset += piece.text.size();
  }
}

// Rolls 1 to 3 of the first action, which all return to the school menu. That includes the
// undercover cop on roll 3: despite its "You loose", it costs nothing and the game goes on.
TEST(SchoolTest, ConfiscatingOutcomesThatKeepThePlayerAtSchool) {
  struct Case {
    int roll;
    std::vector<Piece> pieces;
    int buzz_added;
    int weed_added;
  } cases[] = {
      {1,
       {{"You walk up to one of the local stoners in the school and...", kPromptColours},
        {"Break yourself... What do you want teach? Oh nothin", Attr(5)},
        {"You want my weed don't you? Oh nothin", Attr(5)},
        {"Sure teach you know that you want my product. yeah..", Attr(5)},
        {"Ok you and your student smoke down for a hour or two..", Attr(5)},
        {"Your buzz goes up 15%", Attr(5)}},
       15,
       0},
      {2,
       {{"you walk up to one of your students and. he pulls out a dime", Attr(9)},
        {"here take this... Please don't suspend me.", Attr(9)}},
       0,
       10},
      {3,
       {{"You walk up to one of your students.. ", Attr(5)},
        {"and it is an undercover cop..", Attr(5)},
        {"You had no intention of turning this weed in that is was going", Attr(5)},
        {"to give you now were you? Yeah i was! Bullshit", Attr(5)},
        {"The cop slams you down and cuffs you! You loose", Attr(5)}},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("roll " + std::to_string(c.roll));
    GameRig rig;
    PlayerState& p = rig.game.player();
    p.JobName = "Teacher";
    // High enough that the 15 of roll 1 gives 105, which shows that Buzz is not capped at 100.
    p.Buzz = 90;
    p.Weed = 1;
    rig.random.NextRoll(c.roll, 4);
    rig.Keys({"c", " ", "n"});
    ASSERT_FALSE(rig.Run([&] { rig.game.School(); }));
    EXPECT_EQ(StoryOf(rig), (Story{kSchool, kPause, kSchool}));
    ExpectPiecesFromTop(rig.moments[1].screen, c.pieces);
    EXPECT_EQ(p.Buzz, 90 + c.buzz_added);
    EXPECT_EQ(rig.moments[1].player.Buzz, 90 + c.buzz_added) << "changed before the pause";
    EXPECT_EQ(p.Weed, 1 + c.weed_added);
    EXPECT_EQ(p.Money, 20);
  }
}

// Roll 4 of the first action ends the game. The script stops after the key for the pause, with no
// n, because the school menu must not come back.
TEST(SchoolTest, ShotByAStudentEndsTheGameAfterThePause) {
  GameRig rig;
  rig.random.NextRoll(4, 4);
  rig.Keys({"c", " "});
  EXPECT_TRUE(rig.Run([&] { rig.game.School(); }));
  EXPECT_EQ(StoryOf(rig), (Story{kSchool, kPause}));
  EXPECT_TRUE(rig.env.waiter.done());
  // The game has to stop without announcing a return to anywhere, so the whole output is searched
  // and not just the last screen.
  EXPECT_EQ(rig.Sent().find("Returning you to"), std::string::npos);
  ExpectPiecesFromTop(rig.moments[1].screen,
                      {{"You walk up to a student.. He looks like a hardcore dealer", Attr(3)},
                       {"Give me your drugs..", Attr(3)},
                       {"Funny. Now.", Attr(4)},
                       {"The student pulls out a gun and shoots you..", Attr(4)},
                       {"You are dead.", Attr(4)}});
}

// Pins what each roll of the second action changes. Roll 1 adds a point to PimpScore; roll 2 sets
// Buzz to 0, from -3 as well as from 40; roll 3 ends the game with the values untouched; roll 4
// adds a point and takes 10 from Money, so 5 becomes -5.
TEST(SchoolTest, SecondActionOutcomes) {
  struct Case {
    int roll;
    int buzz_before;
    int colour;
    int buzz_after;
    int money_after;
    int pimp_after;
    bool ends_game;
  } cases[] = {
      {1, 40, 2, 40, 5, 1, false}, {2, 40, 4, 0, 5, 0, false},    {2, -3, 4, 0, 5, 0, false},
      {3, 40, 12, 40, 5, 0, true}, {4, 40, 11, 40, -5, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("roll " + std::to_string(c.roll));
    GameRig rig;
    PlayerState& p = rig.game.player();
    p.JobName = "Teacher";
    p.Buzz = static_cast<std::int16_t>(c.buzz_before);
    p.Money = 5;
    rig.random.NextRoll(c.roll, 4);
    // The n goes unread when the roll ends the game, which is why this test does not check that
    // the waiter is done.
    rig.Keys({"m", " ", "n"});
    EXPECT_EQ(rig.Run([&] { rig.game.School(); }), c.ends_game);
    const Story story = c.ends_game ? Story{kSchool, kPause} : Story{kSchool, kPause, kSchool};
    EXPECT_EQ(StoryOf(rig), story);
    // Stops the case here if the pause was not reached, since moments[1] would then be read past
    // the end of the vector.
    ASSERT_GE(rig.moments.size(), 2u);
    const Moment& pause = rig.moments[1];
    // The wording of these outcomes is left open: row 1 must hold some text, and its colour tells
    // which outcome was shown.
    EXPECT_NE(pause.screen.RowTrimmed(1), "") << "the outcome says something";
    EXPECT_EQ(pause.screen.at(1, 1).attr, Attr(c.colour));
    const PlayerState* const seen_states[] = {&p, &pause.player};
    for (const PlayerState* seen : seen_states) {
      EXPECT_EQ(seen->Buzz, c.buzz_after);
      EXPECT_EQ(seen->Money, c.money_after);
      EXPECT_EQ(seen->PimpScore, c.pimp_after);
    }
    // Holds for every roll: unlike confiscating, the second action leaves Weed alone.
    EXPECT_EQ(p.Weed, 10);
  }
}

}  // namespace
}  // namespace dankmire::testing
