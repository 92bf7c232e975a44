// The line editor's rules on their own: every case is a field, the chunks typed into it, and
// what the editor answers to each, then the text it holds.
#include "door/line_editor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace dankmire {
namespace {

using Echo = LineEditor::Echo;

// Feeds a table of typed chunks to LineEditor directly, with no door, line or screen around it.
// Each row of Cases() becomes one parameterized test, which builds an editor, passes it the chunks
// in order and compares every answer with the Expect at the same index. The small builder
// functions keep the rows short, and Done wraps another answer because one chunk can both show
// something and end the line. After the last chunk the test checks the stored text and whether the
// editor counts itself as finished.
struct Expect {
  Echo echo;
  std::string shown;
  bool done = false;
};

Expect None() { return {Echo::kNone, ""}; }
// With masking on, the shown string is the glyph and not the chunk, so it can differ from what is
// stored.
Expect Text(std::string shown) { return {Echo::kText, std::move(shown)}; }
Expect Erase() { return {Echo::kErase, "\b \b"}; }
// Takes a copy and marks it, so it combines with any answer: "12\r" is Done(Text("12")), a bare
// Enter Done(None()).
Expect Done(Expect e) {
  e.done = true;
  return e;
}

// Rows are filled by position, so reordering the fields changes the meaning of every row.
struct Case {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  int auto_enter, max_len, mask;
  std::vector<std::string> chunks;
  std::vector<Expect> steps;  // one for each chunk
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it, a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Auto-enter compares the length with the width after a chunk, even one that added nothing: at
// width 0 the empty field is already full, so "a" or a lone backspace ends it. The byte 31
// literals are split because "a" is a hex digit and would be read as part of the escape.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Enter and the width
      {"EnterAlone", 0, 5, 0, {"\r"}, {Done(None())}, ""},
      {"EnterOnAFullAutoField", 1, 1, 0, {"\r"}, {Done(None())}, ""},
      {"OneKeyFinishesAWidthOneField", 1, 1, 0, {"q"}, {Done(Text("q"))}, "q"},
      {"AFullFieldWaitsForEnter",
       0,
       2,
       0,
       {"a", "b", "c", "\r"},
       {Text("a"), Text("b"), None(), Done(None())},
       "ab"},
      // Past the width the field is never exactly full, so only Enter ends it.
      {"AChunkMayGoPastTheWidth",
       1,
       2,
       0,
       {"a", "bc", "d", "\r"},
       {Text("a"), Text("bc"), None(), Done(None())},
       "abc"},
      {"NoWidthTakesNoText", 0, 0, 0, {"a", "\r"}, {None(), Done(None())}, ""},
      {"NoWidthWithAutoEnterEndsAtTheFirstChunk", 1, 0, 0, {"a"}, {Done(None())}, ""},
      {"NegativeWidthIsNone", 0, -3, 0, {"a", "\r"}, {None(), Done(None())}, ""},
      // Backspace
      {"BackspaceErasesOneByte",
       0,
       5,
       0,
       {"a", "b", "\b", "c", "\r"},
       {Text("a"), Text("b"), Erase(), Text("c"), Done(None())},
       "ac"},
      {"BackspaceOnAnEmptyField", 0, 5, 0, {"\b", "x"}, {None(), Text("x")}, "x"},
      {"BackspaceAfterAChunkTakesItsLastByte",
       0,
       5,
       0,
       {"abc", "\b"},
       {Text("abc"), Erase()},
       "ab"},
      {"BackspaceThatEmptiesAnAutoFieldOfNoWidth", 1, 0, 0, {"\b"}, {Done(None())}, ""},
      // What counts as text
      {"DeleteIsAnOrdinaryCharacter", 0, 5, 0, {"\x7f"}, {Text("\x7f")}, "\x7f"},
      {"ALetterAndABackspaceAreStoredAsTyped", 0, 5, 0, {"a\b"}, {Text("a\b")}, "a\b"},
      {"LoneControlBytesAreDropped",
       0,
       5,
       0,
       {"\t", "\x01", "\x1f", "\x1b"},
       {None(), None(), None(), None()},
       ""},
      {"ByteThirtyOneWithMoreAfterItIsText",
       0,
       5,
       0,
       {"\x1f"
        "a"},
       {Text("\x1f"
             "a")},
       "\x1f"
       "a"},
      {"AnExtendedKeyIsNoText", 0, 5, 0, {std::string("\0H", 2)}, {None()}, ""},
      {"AnEmptyChunkChangesNothing", 0, 5, 0, {""}, {None()}, ""},
      // Enter glued to the keys before it
      {"KeysThenEnter", 1, 3, 0, {"12\r"}, {Done(Text("12"))}, "12"},
      {"KeyThenEnterAtAOneKeyPrompt", 1, 1, 0, {"1\r"}, {Done(Text("1"))}, "1"},
      {"BackspaceThenEnter", 0, 5, 0, {"ab", "\b\r"}, {Text("ab"), Done(Erase())}, "a"},
      {"EnterAfterAFullField", 0, 2, 0, {"ab", "cd\r"}, {Text("ab"), Done(None())}, "ab"},
      {"ControlByteThenEnter", 0, 5, 0, {"\x01\r"}, {Done(None())}, ""},
      {"ACrInsideAChunkIsText", 0, 5, 0, {"1\r2", "\r"}, {Text("1\r2"), Done(None())}, "1\r2"},
      {"CrLfIsText", 0, 5, 0, {"1\r\n"}, {Text("1\r\n")}, "1\r\n"},
      {"TwoCrsAreOneEnter", 0, 5, 0, {"\r\r"}, {Done(None())}, ""},
      // Masking
      {"MaskShowsOneGlyphPerChunk",
       0,
       5,
       1,
       {"ab", "c", "\b", "\r"},
       {Text("\xFE"), Text("\xFE"), Erase(), Done(None())},
       "ab"},
      {"MaskedKeysThenEnter", 0, 5, 1, {"pw\r"}, {Done(Text("\xFE"))}, "pw"},
      // A finished line takes nothing more
      {"NothingAfterTheEnd", 0, 5, 0, {"\r", "a", "\r"}, {Done(None()), None(), None()}, ""},
  };
  return cases;
}

class LineEditorCase : public ::testing::TestWithParam<Case> {};

TEST_P(LineEditorCase, AnswersEachChunkAndKeepsTheText) {
  const Case& c = GetParam();
  // Must be fatal: the loop indexes steps by chunk, and a shorter list would be read past its end.
  ASSERT_EQ(c.chunks.size(), c.steps.size());
  // One editor takes all chunks of a case, since later answers depend on what the earlier ones
  // left in the field.
  LineEditor editor(c.auto_enter == 1, c.max_len, c.mask != 0);
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    SCOPED_TRACE("chunk " + std::to_string(i));
    const LineEditor::Step step = editor.Accept(c.chunks[i]);
    EXPECT_EQ(step.echo, c.steps[i].echo);
    EXPECT_EQ(step.shown, c.steps[i].shown);
    EXPECT_EQ(step.done, c.steps[i].done);
  }
  EXPECT_EQ(editor.text(), c.text);
  // Looks at every step, not just the last. In NothingAfterTheEnd the first Enter is done and the
  // two later chunks answer with done false, yet the editor itself must still report that it is
  // finished.
  const bool finished = !c.steps.empty() && [&] {
    for (const Expect& e : c.steps) {
      if (e.done) return true;
    }
    return false;
  }();
  EXPECT_EQ(editor.done(), finished);
}

// TEST_P only defines the pattern; this line creates one test per row, named after it.
INSTANTIATE_TEST_SUITE_P(Rules, LineEditorCase, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dankmire
