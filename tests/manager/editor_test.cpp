// EDITOR driven by key lists on the virtual screen.
#include "manager/editor.h"

#include <gtest/gtest.h>

#include "tests/manager/screen_check.h"
#include "tests/support/scripted_console.h"

namespace zel {
namespace {

using testing::ScriptedConsole;
using testing::typed;

// What one edit hands back: the buffer as EDITOR left it, with trailing blanks gone, and the key
// that ended the edit.
struct EditResult {
  std::string text;
  int key;
};

// Holds one scripted console and a Keyboard that reads from it. The screen, its colour and the
// cursor shape carry over from one edit call to the next, and the colour and shape test relies on
// that.
struct EditorFixture {
  ScriptedConsole console;
  Keyboard keyboard{console};

  // Edits text on row 5 over columns first to last, cursor starting at col.
  EditResult edit(std::string text, int first, int last, std::vector<int> keys, int col = 0) {
    // Replaces the queue rather than adding to it, so keys left over from an earlier edit never
    // reach this one.
    console.keys.assign(keys.begin(), keys.end());
    // A col of 0 starts on the field's first column. Any other value is placed as given, and
    // EDITOR clamps it into the field, as the clamping test shows.
    console.screen().locate(5, col == 0 ? first : col);
    int key = 0;
    // EDITOR changes text in place and stores the key that ended the edit in key.
    EDITOR(keyboard, text, first, last, key);
    return {text, key};
  }
  std::string field(int first, int last) const {
    // Columns are 1-based, so a field from first to last starts at index first-1: columns 10 to 14
    // are substr(9, 5).
    return console.screen().rowText(5).substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
  }
};

// Joins two key lists, so a case can be written as typed("AB") + {13}. a is taken by value, so
// neither argument changes.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each case edits a field from column 10 to 10+width-1, starting at column 10. 13 is Enter, 27
// Esc, 8 Backspace and 9 Tab.
TEST(EditorTest, KeyTable) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::vector<int> keys;
    std::string wantText;
    int wantKey;
  };
  const std::vector<Case> cases = {
      {"overwrite types over", "HELLO", 10, typed("AB") + std::vector<int>{13}, "ABLLO", 13},
      {"esc returns the edited text", "HELLO", 10, typed("J") + std::vector<int>{27}, "JELLO", 27},
      {"typing the last position stays in the field", "", 3, typed("ABC") + std::vector<int>{13}, "ABC", 13},
      {"a full field takes no more", "", 3, typed("ABCDE") + std::vector<int>{13}, "ABC", 13},
      {"one wide field keeps its character", "", 1, typed("XY") + std::vector<int>{13}, "X", 13},
      {"backspace past the end takes the last", "", 3, typed("ABCD") + std::vector<int>{8, 'Z', 13}, "ABZ", 13},
      {"left past the end goes to the last", "", 3, typed("ABC") + std::vector<int>{kKeyLeft, 'Z', 13}, "ABZ", 13},
      {"right past the end ends", "", 3, typed("ABC") + std::vector<int>{kKeyRight}, "ABC", kKeyRight},
      {"home past the end starts over", "", 3, typed("ABC") + std::vector<int>{kKeyHome, 'Z', 13}, "ZBC", 13},
      {"backspace on first position ends", "ABC", 5, {8}, "ABC", 8},
      {"left on first position ends", "ABC", 5, {kKeyLeft}, "ABC", kKeyLeft},
      {"right on last position ends", "ABC", 3, {kKeyEnd, kKeyRight}, "ABC", kKeyRight},
      {"backspace in overwrite blanks", "ABCD", 6, {kKeyRight, kKeyRight, 8, 13}, "A CD", 13},
      {"backspace in insert pulls left", "ABCD", 6, {kKeyIns, kKeyRight, kKeyRight, 8, 13}, "ACD", 13},
      {"insert into a full field loses nothing", "ABCDE", 5, {kKeyIns, 'X', 27}, "ABCDE", 27},
      {"insert while the last is blank", "ABCD", 5, {kKeyIns, 'X', 'Y', 27}, "XABCD", 27},
      {"del pulls left and keeps position", "ABCD", 6, {kKeyRight, kKeyDel, 'Z', 13}, "AZD", 13},
      {"del on the last position blanks it", "ABC", 3, {kKeyEnd, kKeyDel, 13}, "AB", 13},
      {"home goes to the first position", "ABC", 5, {kKeyEnd, kKeyHome, 'Z', 13}, "ZBC", 13},
      {"end after the last character", "AB", 5, {kKeyEnd, 'C', 13}, "ABC", 13},
      {"end in a blank field goes to 1", "", 5, {kKeyRight, kKeyRight, kKeyEnd, 'A', 13}, "A", 13},
      {"end in a full field goes to the last", "ABC", 3, {kKeyEnd, 'Z', 13}, "ABZ", 13},
      {"255 ends without typing", "AB", 5, {255}, "AB", 255},
      {"tab ends without typing", "AB", 5, {9}, "AB", 9},
      {"control character ends", "AB", 5, {1}, "AB", 1},
      {"F1 ends", "AB", 5, {kKeyF1}, "AB", kKeyF1},
      {"up and down end", "AB", 5, {kKeyDown}, "AB", kKeyDown},
      {"long text comes back cut", "ABCDEFGH", 4, {13}, "ABCD", 13},
      {"leading blanks stay, trailing go", "  AB  ", 8, {13}, "  AB", 13},
      {"all blank returns empty", "   ", 5, {13}, "", 13},
      {"insert mode is off at the start", "ABC", 5, {'X', 13}, "XBC", 13},
  };
  for (const Case& c : cases) {
    // Each case gets a new fixture, so no screen, cursor or leftover key passes from one case to
    // the next.
    EditorFixture f;
    EditResult r = f.edit(c.text, 10, 10 + c.width - 1, c.keys);
    EXPECT_EQ(r.text, c.wantText) << c.name;
    EXPECT_EQ(r.key, c.wantKey) << c.name;
    // Every key must be used up. A key still in the queue means the edit ended before the script
    // said it would.
    EXPECT_TRUE(f.console.keys.empty()) << c.name;
    // The screen shows the buffer as it was left.
    std::string shown = c.wantText.substr(0, static_cast<size_t>(c.width));
    shown.resize(static_cast<size_t>(c.width), ' ');
    EXPECT_EQ(f.field(10, 10 + c.width - 1), shown) << c.name;
  }
}

// A 52-character path typed into a 32-character field: the first 32 stay,
// each character more rings the bell, and the cursor waits past the field.
TEST(EditorTest, TypingPastAFullFieldNeverOverwritesWhatWasTyped) {
  EditorFixture f;
  const std::string path = "C:\\A\\VERY\\LONG\\PATH\\THAT\\DOES\\NOT\\FIT\\IN\\THE\\FIELD\\X";
  ASSERT_EQ(path.size(), 52u);
  EditResult r = f.edit("", 32, 63, typed(path) + std::vector<int>{13});
  EXPECT_EQ(r.text, path.substr(0, 32));
  // Of the 52 typed characters, 32 fit and 20 are refused, one beep each.
  EXPECT_EQ(f.console.beeps, 20);
  EXPECT_EQ(f.field(32, 63), path.substr(0, 32));

  // Filling a 3-wide field at columns 10 to 12 leaves the cursor on column 13, one past the field,
  // with no beep because nothing was refused.
  EditorFixture cursor;
  cursor.edit("", 10, 12, typed("ABC") + std::vector<int>{27});
  EXPECT_EQ(cursor.console.screen().cursorCol(), 13);
  EXPECT_EQ(cursor.console.beeps, 0);
}

TEST(EditorTest, StartsAtTheCursorClampedToTheField) {
  EditorFixture f;
  // Cursor at 12 edits the third character. Column 1 is left of the field and clamps to column 10;
  // column 40 is right of it and clamps to the last column, 14.
  EXPECT_EQ(f.edit("ABCDE", 10, 14, {'X', 13}, 12).text, "ABXDE");
  EXPECT_EQ(f.edit("ABCDE", 10, 14, {'X', 13}, 1).text, "XBCDE");
  EXPECT_EQ(f.edit("ABCDE", 10, 14, {'X', 13}, 40).text, "ABCDX");
}

TEST(EditorTest, WritesInTheCurrentColourOnTheCursorRowAndKeepsTheShapeChosenByIns) {
  EditorFixture f;
  Screen& s = f.console.screen();
  // Sets fg 0 on bg 7 before the edit. Every cell of the field must take that colour, while column
  // 9, just outside the field, keeps bg 0.
  s.color(0, 7);
  EditResult r = f.edit("AB", 10, 14, {kKeyIns, 'X', 13});
  EXPECT_EQ(r.text, "XAB");
  EXPECT_EQ(s.rowText(5).substr(9, 5), "XAB  ");
  for (int col = 10; col <= 14; ++col) EXPECT_EQ(s.at(5, col), (Cell{s.at(5, col).ch, 0, 7}));
  EXPECT_EQ(s.at(5, 9).bg, 0);
  // Ins turned insert mode on, which shows as the block cursor.
  EXPECT_EQ(s.cursorShape(), CursorShape::kBlock);
  // A new call starts in overwrite mode but does not change the shape.
  r = f.edit("AB", 10, 14, {'X', 13});
  EXPECT_EQ(r.text, "XB");
  EXPECT_EQ(s.cursorShape(), CursorShape::kBlock);
  // Two presses of Ins end in overwrite mode, which sets the underline shape.
  f.edit("AB", 10, 14, {kKeyIns, kKeyIns, 13});
  EXPECT_EQ(s.cursorShape(), CursorShape::kUnderline);
}

}  // namespace
}  // namespace zel
