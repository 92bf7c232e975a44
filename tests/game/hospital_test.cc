// The hospital and the jump: their keys, and the notices that stand in for what is to come.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_rig.h"

namespace dankmire::testing {
namespace {

using Story = std::vector<std::string>;

// Both notices are searched for in every story, whichever menu is under test, so a menu that
// showed the other's text would fail.
constexpr char kHospitalNotice[] = "This option will be added when the jump IGM is completed.";
constexpr char kJumpNotice[] = "This will be coming soon in a IGM";

// Ties a menu's screen and notice to the method that opens it, so that the same test body can run
// both menus.
struct Place {
  const char* screen;
  const char* notice;
  void (Game::*enter)();
};

constexpr Place kHospital = {"hospital.ans", kHospitalNotice, &Game::Hospital};
constexpr Place kJump = {"jump.ans", kJumpNotice, &Game::JumpMenu};

// Apart from q and Enter, the keys tried here lead to the notice, and the blank after each one
// answers its pause. So c, blank, q gives the menu, the notice, the pause and the menu again.
TEST(HospitalTest, KeysOfBothMenusGoWhereTheyShould) {
  constexpr char kH[] = "hospital.ans";
  constexpr char kJ[] = "jump.ans";
  struct Case {
    const char* name;
    const Place& place;
    std::vector<std::string> keys;
    Story story;
  } cases[] = {
      {"hospital q leaves", kHospital, {"q"}, {kH}},
      {"hospital Q leaves", kHospital, {"Q"}, {kH}},
      {"hospital enter draws it again", kHospital, {"\r", "\r", "q"}, {kH, kH, kH}},
      {"hospital c gives the notice",
       kHospital,
       {"c", " ", "q"},
       {kH, kHospitalNotice, kPause, kH}},
      {"hospital C gives the notice",
       kHospital,
       {"C", " ", "q"},
       {kH, kHospitalNotice, kPause, kH}},
      {"hospital unlisted letter", kHospital, {"z", " ", "q"}, {kH, kHospitalNotice, kPause, kH}},
      {"hospital unlisted digit", kHospital, {"3", " ", "q"}, {kH, kHospitalNotice, kPause, kH}},
      {"hospital twice",
       kHospital,
       {"c", " ", "j", " ", "q"},
       {kH, kHospitalNotice, kPause, kH, kHospitalNotice, kPause, kH}},
      {"jump q leaves", kJump, {"q"}, {kJ}},
      {"jump Q leaves", kJump, {"Q"}, {kJ}},
      {"jump enter draws it again", kJump, {"\r", "q"}, {kJ, kJ}},
      {"jump j gives the notice", kJump, {"j", " ", "q"}, {kJ, kJumpNotice, kPause, kJ}},
      {"jump J gives the notice", kJump, {"J", " ", "Q"}, {kJ, kJumpNotice, kPause, kJ}},
      {"jump unlisted letter", kJump, {"c", " ", "q"}, {kJ, kJumpNotice, kPause, kJ}},
      {"jump unlisted digit", kJump, {"0", " ", "q"}, {kJ, kJumpNotice, kPause, kJ}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    rig.Keys(c.keys);
    // False means that the method came back with the call still open: q leaves the menu, not the
    // game.
    EXPECT_FALSE(rig.Run([&] { (rig.game.*c.place.enter)(); }));
    EXPECT_EQ(rig.Story({kHospitalNotice, kJumpNotice}), c.story);
    EXPECT_TRUE(rig.env.waiter.done()) << "left before the last key";
  }
}

TEST(HospitalTest, NoticesShowOnAClearScreenInThePromptColoursAndChangeNothing) {
  for (const Place& place : {kHospital, kJump}) {
    SCOPED_TRACE(place.screen);
    GameRig rig;
    // Gives the player something a hospital might cure, so the test can show that the notice
    // leaves it as it was.
    rig.game.player().Disease = "Herpies";
    // A copy, not a reference; otherwise the comparison at the end would hold the player against
    // itself.
    const PlayerState before = rig.game.player();
    rig.Keys({"x", " ", "q"});
    ASSERT_FALSE(rig.Run([&] { (rig.game.*place.enter)(); }));
    // Moment 0 is the menu waiting for x, and moment 1 is the pause with the notice on screen.
    const Screen& shown = rig.moments[1].screen;
    EXPECT_EQ(shown.RowTrimmed(1), place.notice);
    EXPECT_EQ(shown.at(1, 1).attr, kPromptColours);
    EXPECT_EQ(Fields(rig.game.player()), Fields(before));
    EXPECT_EQ(rig.game.player().Disease, "Herpies");
  }
}

}  // namespace
}  // namespace dankmire::testing
