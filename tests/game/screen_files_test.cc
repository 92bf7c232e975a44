// The 23 screen files of the game directory, held to what the game's screen code assumes of
// them: it clears the screen, prints each line with CR LF from row 1 and then prompts on row 22
// and pauses on row 23, so a screen must neither wrap nor scroll nor move the cursor, and each
// menu must offer exactly the keys its place answers to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dankmire {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kCtrlZ = '\x1a';
constexpr std::size_t kSauceSize = 128;
constexpr std::size_t kMaxColumns = 79;

// Legend: the file, the keys its menu dispatches on (sorted; empty for a screen that is not a
// menu), and how many lines may stand before whatever the game prints next.
struct ScreenCase {
  std::string_view file;
  std::string_view keys;
  std::size_t max_lines;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const ScreenCase& screen, std::ostream* os) { *os << screen.file; }

constexpr ScreenCase kScreens[] = {
    {"intro.ans", "", 21},
    {"credits.ans", "", 21},
    {"special.ans", "", 21},
    {"dmmain.ans", "CDGHJOQSVWY", 21},
    {"stats.ans", "", 21},
    {"l8r.ans", "", 21},
    {"youwin.ans", "", 21},
    {"bestpimp.ans", "", 21},
    {"dealer.ans", "BLPQ", 21},
    {"product.ans", "1234567", 21},
    {"dead.ans", "", 21},
    {"nowd.ans", "", 21},
    {"neg.ans", "", 21},
    {"dumbass.ans", "", 21},
    // The herpes outcome texts follow the screen directly, up to three lines above the pause.
    {"herpies.ans", "", 14},
    {"store.ans", "4CQ", 21},
    {"420drug.ans", "BLQ", 21},
    {"pro2.ans", "1234567N", 21},
    {"cshop.ans", "BLV", 21},
    {"pro3.ans", "123456", 21},
    {"other.ans", "QSW", 21},
    {"jump.ans", "JQ", 21},
    {"hospital.ans", "CQ", 21},
};

std::filesystem::path DataDir() { return std::filesystem::path(DANKMIRE_SOURCE_DIR) / "data"; }

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What ShowScreen prints: the bytes before the first Ctrl-Z.
std::string_view Shown(std::string_view bytes) { return bytes.substr(0, bytes.find(kCtrlZ)); }

// The shown bytes split at each CR LF; a last line without CR LF is kept as it is.
std::vector<std::string_view> Lines(std::string_view shown) {
  std::vector<std::string_view> lines;
  while (!shown.empty()) {
    const std::size_t end = shown.find("\r\n");
    if (end == std::string_view::npos) {
      lines.push_back(shown);
      break;
    }
    lines.push_back(shown.substr(0, end));
    shown.remove_prefix(end + 2);
  }
  return lines;
}

// A line as the terminal shows it: the visible bytes, one column each, and the escape
// sequences that are not colour changes.
struct Rendered {
  std::string text;
  std::vector<std::string> other_sequences;
};

bool IsSgrParameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

Rendered Render(std::string_view line) {
  Rendered out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] != kEsc) {
      out.text += line[i++];
      continue;
    }
    std::size_t end = i + 1;
    if (end < line.size() && line[end] == '[') {
      ++end;
      while (end < line.size() && IsSgrParameter(line[end])) ++end;
      if (end < line.size() && line[end] == 'm') {
        i = end + 1;
        continue;
      }
    }
    // Not a colour sequence: report up to its final byte (or the end of the line).
    while (end < line.size() && !(line[end] >= '@' && line[end] <= '~')) ++end;
    out.other_sequences.emplace_back(line.substr(i, std::min(end + 1, line.size()) - i));
    i = end + 1;
  }
  return out;
}

// The [K] keys of a text: one capital letter or digit between square brackets.
std::string KeysOf(std::string_view text) {
  std::set<char> keys;
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const char k = text[i + 1];
    const bool key_char = (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9');
    if (text[i] == '[' && key_char && text[i + 2] == ']') keys.insert(k);
  }
  return std::string(keys.begin(), keys.end());
}

std::uint32_t LittleEndian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

class ScreenArt : public ::testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override {
    const std::filesystem::path path = DataDir() / std::string(GetParam().file);
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    bytes_ = ReadBytes(path);
    ASSERT_FALSE(Shown(bytes_).empty()) << "the game always shows a screen's first line";
  }

  std::string bytes_;
};

TEST_P(ScreenArt, FitsBetweenTheClearAndThePromptRows) {
  const std::string_view shown = Shown(bytes_);
  EXPECT_TRUE(shown.ends_with("\r\n")) << "the last line needs its CR LF too";
  const std::vector<std::string_view> lines = Lines(shown);
  EXPECT_LE(lines.size(), GetParam().max_lines);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string text = Render(lines[n]).text;
    EXPECT_LE(text.size(), kMaxColumns) << "line " << n + 1 << " would wrap: " << text;
    // A control byte would move the cursor (CR, LF, BS, TAB) or beep instead of drawing.
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f) {
        ADD_FAILURE() << "line " << n + 1 << " holds control byte " << +byte;
        break;
      }
    }
  }
}

TEST_P(ScreenArt, MovesNothingButColours) {
  const std::vector<std::string_view> lines = Lines(Shown(bytes_));
  for (std::size_t n = 0; n < lines.size(); ++n) {
    for (const std::string& sequence : Render(lines[n]).other_sequences) {
      ADD_FAILURE() << "line " << n + 1
                    << " holds a sequence that is not SGR: " << sequence.substr(1);
    }
  }
}

TEST_P(ScreenArt, EndsWithCtrlZAndSauceRecord) {
  ASSERT_GT(bytes_.size(), kSauceSize);
  const std::size_t sauce_at = bytes_.size() - kSauceSize;
  EXPECT_EQ(bytes_.find(kCtrlZ), sauce_at - 1) << "one Ctrl-Z, right before the record";
  const std::string_view sauce = std::string_view(bytes_).substr(sauce_at);
  EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
  const std::size_t shown_size = sauce_at - 1;
  EXPECT_EQ(LittleEndian(sauce.substr(90, 4)), shown_size) << "FileSize";
  EXPECT_EQ(sauce[94], 1) << "DataType: character";
  EXPECT_EQ(sauce[95], 1) << "FileType: ANSi";
  EXPECT_EQ(LittleEndian(sauce.substr(96, 2)), 80u) << "TInfo1: columns";
  EXPECT_EQ(LittleEndian(sauce.substr(98, 2)), Lines(Shown(bytes_)).size()) << "TInfo2: lines";
}

TEST_P(ScreenArt, OffersExactlyTheKeysItsPlaceAnswers) {
  std::string keys;
  for (const std::string_view line : Lines(Shown(bytes_))) keys += KeysOf(Render(line).text);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  EXPECT_EQ(keys, GetParam().keys);
}

TEST_P(ScreenArt, LabelsEveryKey) {
  for (const std::string_view line : Lines(Shown(bytes_))) {
    const std::string text = Render(line).text;
    for (std::size_t at = 0; (at = text.find(']', at)) != std::string::npos; ++at) {
      if (at < 2 || text[at - 2] != '[') continue;
      const std::size_t label = text.find_first_not_of(' ', at + 1);
      EXPECT_NE(label, std::string::npos) << "a key without a label: " << text;
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<ScreenCase>& info) {
  std::string name(info.param.file);
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(GameDirectory, ScreenArt, ::testing::ValuesIn(kScreens), CaseName);

TEST(ScreenArtSet, GameDirectoryHoldsExactlyTheScreensTheGameShows) {
  std::set<std::string> expected;
  for (const ScreenCase& screen : kScreens) expected.emplace(screen.file);
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(DataDir())) {
    if (entry.path().extension() == ".ans") found.insert(entry.path().filename().string());
  }
  EXPECT_EQ(found, expected);
}

// --- The stats screen ----------------------------------------------------------------------

// Where StatsScreen prints each value, and the widest value it can print there: numbers take
// at most six columns ("-32768"), texts their longest form.
struct ValueSpot {
  int row;
  int col;
  int width;
  std::string_view what;
};

constexpr ValueSpot kStatsValues[] = {
    {8, 6, 15, "PlayerName"}, {9, 6, 6, "Weed"},         {10, 7, 6, "Money"},
    {11, 13, 3, "Accessory"}, {12, 7, 6, "PimpScore"},   {13, 5, 11, "Disease"},
    {14, 9, 6, "HighCount"},  {15, 9, 6, "Condoms"},     {8, 27, 6, "ExtraStat1"},
    {9, 31, 6, "ExtraStat2"}, {10, 34, 6, "Bank"},       {11, 26, 20, "Bong"},
    {12, 25, 6, "Buzz"},      {13, 24, 22, "JobName"},   {14, 43, 6, "Pay"},
    {15, 39, 6, "WorkHours"}, {16, 32, 6, "ExtraStat3"},
};

// One SGR parameter; an empty one means 0, as terminals take it.
int SgrCode(std::string_view digits) {
  int code = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9' || code > 1000) return -1;
    code = code * 10 + (c - '0');
  }
  return code;
}

class StatsScreenArt : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = ReadBytes(DataDir() / "stats.ans");
    for (const std::string_view line : Lines(Shown(bytes_))) rows_.push_back(Render(line).text);
  }

  // The character the screen leaves at a cell; past the end of a line the clear left a blank.
  char At(int row, int col) const {
    if (row < 1 || row > static_cast<int>(rows_.size()) || col < 1) return ' ';
    const std::string& text = rows_[row - 1];
    return col <= static_cast<int>(text.size()) ? text[col - 1] : ' ';
  }

  std::string bytes_;
  std::vector<std::string> rows_;
};

TEST_F(StatsScreenArt, LeavesEachValueItsCellsBlank) {
  for (const ValueSpot& spot : kStatsValues) {
    for (int col = spot.col; col < spot.col + spot.width; ++col) {
      EXPECT_EQ(At(spot.row, col), ' ') << spot.what << " at row " << spot.row << " col " << col;
    }
  }
}

TEST_F(StatsScreenArt, PutsALabelRightBeforeEachValue) {
  for (const ValueSpot& spot : kStatsValues) {
    EXPECT_NE(At(spot.row, spot.col - 1), ' ')
        << spot.what << ": no label ends at row " << spot.row << " col " << spot.col - 1;
  }
}

TEST_F(StatsScreenArt, EndsInAColourTheValuesCanBeReadIn) {
  // The values are printed in whatever colour the file leaves, so follow its SGR codes.
  int fg = 7, bg = 0;
  bool bright = false;
  const std::string_view shown = Shown(bytes_);
  for (std::size_t at = 0; (at = shown.find("\x1b[", at)) != std::string_view::npos;) {
    const std::size_t end = shown.find('m', at);
    ASSERT_NE(end, std::string_view::npos);
    std::string_view params = shown.substr(at + 2, end - at - 2);
    while (true) {
      const std::size_t semi = params.find(';');
      const int code = SgrCode(params.substr(0, semi));
      if (code == 0) {
        fg = 7, bg = 0, bright = false;
      } else if (code == 1) {
        bright = true;
      } else if (code >= 30 && code <= 37) {
        fg = code - 30;
      } else if (code >= 40 && code <= 47) {
        bg = code - 40;
      }
      if (semi == std::string_view::npos) break;
      params.remove_prefix(semi + 1);
    }
    at = end + 1;
  }
  EXPECT_EQ(bg, 0) << "values on black, like the rest of the screen";
  EXPECT_TRUE(bright && fg != 0) << "a bright foreground, not dark grey or black";
}

}  // namespace
}  // namespace dankmire
