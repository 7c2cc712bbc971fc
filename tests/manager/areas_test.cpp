// The Area definitions screen driven by key lists on a folder tree mapped
// as C:.
#include "manager/areas.h"

#include <gtest/gtest.h>

#include "tests/manager/screen_check.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::textAt;
using testing::typed;

// Holds a test BBS, a console that records the screen at each key wait, and a Manager over both. m
// is declared after bbs and console because its initialiser uses both, so reordering the fields
// would hand it unbuilt members.
struct AreasRun {
  testing::TestBbs bbs;
  testing::GuardedConsole console;
  Manager m{console, bbs.fs};
  AreasRun() { m.keyboard.pauseMs = 0; }
  // Queues the scripted key lists on the console, then calls AREAS, which reads keys until it
  // returns. The lists must therefore end with enough Escapes to leave every screen.
  void run(std::initializer_list<std::vector<int>> parts) {
    testing::scriptKeys(console, parts);
    AREAS(m);
  }
  // Writes slot (counted from 1) straight into m.areas, with folder and DIR-file paths built from
  // the name and a one-character security. It sets only these Area fields and leaves the header's
  // area count alone.
  void addArea(int slot, const std::string& name, char security = ' ', int16_t echo = 0) {
    Area& a = m.areas[static_cast<size_t>(slot - 1)];
    a.areaName = name;
    a.dosDir = "C:\\FILES\\" + name + "\\";
    a.pcbDirFile = "C:\\PCB\\" + name + ".DIR";
    a.msgSecurity = std::string(1, security);
    a.echoMsgs = echo;
  }
  // Returns the first recorded screen whose given row contains the text, or nullptr if none did.
  // This finds prompts and help lines that were shown and later erased.
  const Screen* shownOn(int row, std::string_view text) const {
    for (const Screen& s : console.seen) {
      if (s.rowText(row).find(text) != std::string::npos) return &s;
    }
    return nullptr;
  }
};

// The first column of the name cells in each of the four list columns. The "%3d) " slot number
// starts five columns to the left of each.
constexpr int kNameCols[] = {10, 29, 48, 67};

// The highlighted slot (name cells in 0 on 7) of a list screen, as the
// number written in front of it; 0 when none.
int selectedSlot(const Screen& s) {
  for (int row = 2; row <= 11; ++row) {
    for (int col : kNameCols) {
      if (s.at(row, col).bg == 7 && s.at(row, col).fg == 0) {
        // The substring index col - 6 is the one-based column col - 5, where the number starts.
        // For the fourth list column (col 67) it reads columns 62 to 64, such as " 35", and stoi
        // skips the leading blank.
        return std::stoi(s.rowText(row).substr(static_cast<size_t>(col - 6), 3));
      }
    }
  }
  return 0;
}

TEST(AreasTest, EmptyConfigurationShowsFivePagesOfNumberedSlots) {
  for (bool mono : {false, true}) {
    AreasRun r;
    r.m.mono = mono;
    // Five PgDn presses and an Escape give six recorded screens: screens 0 to 4 are pages 1 to 5,
    // and screen 5 is the wait after the fifth PgDn, which found no page 6.
    r.run({{kKeyPgDn, kKeyPgDn, kKeyPgDn, kKeyPgDn, kKeyPgDn, 27}});
    const int frameBg = mono ? 0 : 4;
    for (int page = 1; page <= 5; ++page) {
      const Screen& s = r.console.seen.at(static_cast<size_t>(page - 1));
      EXPECT_TRUE(textAt(s, 1, 1, "\xC9", 7, frameBg));
      EXPECT_TRUE(textAt(s, 1, 2, " Areas ", mono ? 0 : 4, 7));
      EXPECT_TRUE(textAt(s, 1, 9, std::string(71, '\xCD') + "\xBB", 7, frameBg));
      EXPECT_TRUE(textAt(s, 12, 1, "\xC8" + std::string(78, '\xCD') + "\xBC", 7, frameBg));
      EXPECT_TRUE(textAt(s, 13, 32, "Press F1 for help", mono ? 7 : 8, 0));
      for (int column = 0; column < 4; ++column) {
        for (int k = 0; k < 10; ++k) {
          // Slot numbers run down each column and then across. On page 2, the third column (column
          // 2) at row offset k 4 is slot 40 + 20 + 4 + 1 = 65.
          const int slot = 40 * (page - 1) + 10 * column + k + 1;
          char number[8];
          std::snprintf(number, sizeof number, "%3d) ", slot);
          EXPECT_TRUE(textAt(s, 2 + k, kNameCols[column] - 5, number, mono ? 7 : 14, frameBg)) << slot;
          const bool selected = column == 0 && k == 0;
          // Only the selected first slot shows 0 on 7. Other name cells are 0 on 4 in colour and 7
          // on 0 in monochrome.
          EXPECT_TRUE(textAt(s, 2 + k, kNameCols[column], std::string(10, ' '), selected || !mono ? 0 : 7,
                             selected ? 7 : frameBg))
              << slot;
        }
      }
      EXPECT_EQ(selectedSlot(s), 40 * (page - 1) + 1);
    }
    // PgDn on page 5 did nothing.
    EXPECT_EQ(selectedSlot(r.console.seen.at(5)), 161);
    // After the final Escape the screen colour is back to 7 on 0.
    EXPECT_EQ(r.m.screen().fg(), 7);
    EXPECT_EQ(r.m.screen().bg(), 0);
  }
}

TEST(AreasTest, NavigationOverColumnsAndPages) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int slot;
  };
  // Three Rights go from slot 1 to 31, and four Downs go on to 35. Several cases start from this
  // slot.
  const std::vector<int> toSlot35 = {kKeyRight, kKeyRight, kKeyRight, kKeyDown, kKeyDown, kKeyDown, kKeyDown};
  auto then = [](std::vector<int> a, std::vector<int> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Each case gives keys pressed on a fresh list at slot 1 and the slot selected at the end. Moves
  // stay within the page's 40 slots, so 35 plus six Downs stops at 40. PgDn adds 40 and keeps the
  // row and column, taking 35 to 75.
  const std::vector<Case> cases = {
      {"up on the first slot", {kKeyUp}, 1},
      {"left in the first column", {kKeyLeft}, 1},
      {"down within a column", {kKeyDown, kKeyDown}, 3},
      {"down from the bottom goes to the next column", std::vector<int>(10, kKeyDown), 11},
      {"up from the top goes to the previous column's bottom", then(std::vector<int>(10, kKeyDown), {kKeyUp}), 10},
      {"right and left by ten", {kKeyRight, kKeyRight, kKeyLeft}, 11},
      {"right in the last column", {kKeyRight, kKeyRight, kKeyRight, kKeyRight}, 31},
      {"down at the bottom of the last column", then(toSlot35, std::vector<int>(6, kKeyDown)), 40},
      {"pgdn keeps the place", then(toSlot35, {kKeyPgDn}), 75},
      {"pgup on page 1", {kKeyPgUp}, 1},
      {"pgdn pgup", then(toSlot35, {kKeyPgDn, kKeyPgDn, kKeyPgUp}), 75},
      {"page 5 bottom right",
       then(then(toSlot35, {kKeyPgDn, kKeyPgDn, kKeyPgDn, kKeyPgDn}), std::vector<int>(6, kKeyDown)), 200},
      {"page 3 wraps columns", then({kKeyPgDn, kKeyPgDn}, std::vector<int>(10, kKeyDown)), 91},
      {"other keys do nothing", {'a', kKeyHome, kKeyDel, 9}, 1},
  };
  for (const Case& c : cases) {
    AreasRun r;
    std::vector<int> keys = c.keys;
    // Escape is appended so AREAS returns. Here the keys go straight into the console queue
    // instead of through run.
    keys.push_back(27);
    r.console.keys.assign(keys.begin(), keys.end());
    AREAS(r.m);
    // The last recorded screen is the list at the wait for that Escape, so it shows where the keys
    // left the selection.
    EXPECT_EQ(selectedSlot(r.console.seen.back()), c.slot) << c.name;
  }
}

TEST(AreasTest, ListHelp) {
  AreasRun r;
  r.run({{kKeyF1, kKeyDown, kKeyDown, 27}});
  const Screen* help = r.shownOn(24, "Press <enter> to setup area info");
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(textAt(*help, 24, 24, "Press <enter> to setup area info", 14, 0));
  // On the live screen row 24 is blank again, because the help line is erased once the key after
  // it is read.
  EXPECT_TRUE(testing::rowBlank(r.m.screen(), 24));
  // The key after the help was used up: one Down moved.
  EXPECT_EQ(selectedSlot(r.console.seen.back()), 2);
}

TEST(AreasTest, FormLayoutAndStoringEveryField) {
  AreasRun r;
  // Creating the message base file keeps that field from warning, so no beep is expected.
  r.bbs.put("C:\\PCB\\MSGBASE", "");
  // Slot 1: every field, moving down with Down; lower case p and y count.
  r.run({{kKeyEnter},
         typed("utils"),
         {kKeyDown},
         typed("c:\\files\\utils"),
         {kKeyDown},
         typed("c:\\pcb\\utils.dir"),
         {kKeyDown},
         typed("secret"),
         {kKeyDown},
         typed("c:\\pcb\\msgbase"),
         {kKeyDown},
         typed("sysop"),
         {kKeyDown},
         typed("p"),
         {kKeyDown},
         typed("y"),
         {kKeyDown, 27, 27}});
  const Area& a = r.m.areas[0];
  // Every text field is stored in upper case, and the DOS directory gains a closing backslash.
  EXPECT_EQ(a.areaName, "UTILS");
  EXPECT_EQ(a.dosDir, "C:\\FILES\\UTILS\\");
  EXPECT_EQ(a.pcbDirFile, "C:\\PCB\\UTILS.DIR");
  EXPECT_EQ(a.areaPassword, "SECRET");
  EXPECT_EQ(a.msgBase, "C:\\PCB\\MSGBASE");
  EXPECT_EQ(a.sendMsgsTo, "SYSOP");
  EXPECT_EQ(a.msgSecurity, "*");
  EXPECT_EQ(a.echoMsgs, kFlagTrue);
  EXPECT_EQ(r.console.beeps, 0);
  // Naming slot 1 sets the header's area count to 1.
  EXPECT_EQ(r.m.header.integer(h::kAreaCount), 1);

  // The form as it stood at the last wait in it.
  const Screen& form = r.console.seen.at(r.console.seen.size() - 2);
  EXPECT_TRUE(textAt(form, 14, 15, "\xC9", 7, 4));
  EXPECT_TRUE(textAt(form, 14, 16, " Area definitions ", 4, 7));
  EXPECT_TRUE(textAt(form, 14, 34, std::string(31, '\xCD') + "\xBB", 7, 4));
  EXPECT_TRUE(textAt(form, 23, 15, "\xC8" + std::string(49, '\xCD') + "\xBC", 7, 4));
  const char* labels[] = {"    Area Name: ", "DOS Directory: ", " PCB DIR Name: ", "Area Password: ",
                          " Message Base: ", " Send Msgs To: ", " Msg Security: ", "    Echo Msgs: "};
  for (int row = 15; row <= 22; ++row) {
    EXPECT_TRUE(textAt(form, row, 15, "\xBA", 7, 4));
    // Rows 15 to 22 carry the eight labels in order, in 14 on 4, between the frame columns 15 and
    // 65.
    EXPECT_TRUE(textAt(form, row, 17, labels[row - 15], 14, 4));
    EXPECT_TRUE(textAt(form, row, 65, "\xBA", 7, 4));
  }
  // Stored values show in 0 on 4, padded with blanks to the field width: 10 for the name and 8 for
  // the password.
  EXPECT_TRUE(textAt(form, 15, 32, "UTILS     ", 0, 4));
  EXPECT_TRUE(textAt(form, 18, 32, "SECRET  ", 0, 4));
  EXPECT_TRUE(textAt(form, 21, 32, "P", 0, 4));
  EXPECT_TRUE(textAt(form, 22, 32, "Y", 0, 7));  // being edited
  // Back in the list the name shows in its slot.
  EXPECT_TRUE(textAt(r.console.seen.back(), 2, 10, "UTILS     ", 0, 7));
}

TEST(AreasTest, FormInMonochrome) {
  AreasRun r;
  r.m.mono = true;
  r.addArea(1, "UTILS", '*', -1);
  // The key after F1 is used up by the help, so the 'x' leaves the name as UTILS.
  r.run({{kKeyEnter, kKeyF1, 'x', 27, 27}});
  const std::string helpText = "Enter an AREA name you receive files from; a full 10 also matches longer tags";
  const Screen* help = r.shownOn(24, helpText);
  ASSERT_NE(help, nullptr);
  // In monochrome the help line, the frame and the values are 7 on 0, where colour uses 14 on 0
  // for help. The title shows 0 on 7.
  EXPECT_TRUE(textAt(*help, 24, 2, helpText, 7, 0));
  EXPECT_TRUE(textAt(*help, 14, 15, "\xC9", 7, 0));
  EXPECT_TRUE(textAt(*help, 14, 16, " Area definitions ", 0, 7));
  EXPECT_TRUE(textAt(*help, 16, 17, "DOS Directory: ", 7, 0));
  EXPECT_TRUE(textAt(*help, 16, 32, "C:\\FILES\\UTILS\\", 7, 0));
  EXPECT_TRUE(textAt(*help, 21, 32, "P", 7, 0));
  EXPECT_TRUE(textAt(*help, 22, 32, "Y", 7, 0));
  EXPECT_TRUE(textAt(*help, 15, 32, "UTILS", 0, 7));  // being edited
}

TEST(AreasTest, SecurityAndEchoEntries) {
  struct Case {
    const char* security;
    const char* echo;
    const char* stored;
    int16_t echoValue;
  };
  // P or p stores "*" and Y or y stores -1. Any other entry, including none, stores a blank and 0.
  const std::vector<Case> cases = {{"P", "Y", "*", -1}, {"x", "n", " ", 0}, {"", "", " ", 0}, {"p", "y", "*", -1}};
  for (const Case& c : cases) {
    AreasRun r;
    r.addArea(1, "UTILS", '*', -1);  // its folder and DIR file exist: no prompt takes a key
    // Six Downs go from Area Name to Msg Security, and Del empties the one-character field so the
    // typed entry replaces it.
    r.run({{kKeyEnter},
           std::vector<int>(6, kKeyDown),
           {kKeyDel},
           typed(c.security),
           {kKeyDown, kKeyDel},
           typed(c.echo),
           {27, 27}});
    EXPECT_EQ(r.m.areas[0].msgSecurity, c.stored) << c.security;
    EXPECT_EQ(r.m.areas[0].echoMsgs, c.echoValue) << c.echo;
  }
}

TEST(AreasTest, FormMovesOnlyWithUpAndDownWithinItsRows) {
  AreasRun r;
  // Enter keeps the field; Up on the first field stays; typing the tenth
  // character of a name ends the edit, stores it and edits it again from
  // its first character.
  r.run({{kKeyEnter}, typed("abc"), {kKeyEnter}, typed("x"), {kKeyUp}, typed("0123456789"), typed("Z"), {27, 27}});
  // Only the first digit was replaced. That shows the restarted edit keeps the rest of the text
  // and overwrites rather than inserts.
  EXPECT_EQ(r.m.areas[0].areaName, "Z123456789");

  AreasRun last;
  // Nine Downs from the name pass the eighth field and stay on Echo Msgs, so the y still lands
  // there.
  last.run({{kKeyEnter}, typed("a"), std::vector<int>(9, kKeyDown), typed("y"), {27, 27}});
  EXPECT_EQ(last.m.areas[0].echoMsgs, kFlagTrue);
}

TEST(AreasTest, FormHelpKeepsTheTextWithoutStoringIt) {
  AreasRun r;
  r.run({{kKeyEnter, kKeyDown}, typed("c:\\files"), {kKeyF1, 'x'}, {kKeyEnd}, typed("\\utils"), {27, 27}});
  const Screen* help = r.shownOn(24, "Enter the DOS path where the AREA files will be tossed to");
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(textAt(*help, 24, 12, "Enter the DOS path where the AREA files will be tossed to", 14, 0));
  EXPECT_TRUE(textAt(*help, 16, 32, "c:\\files"));  // typed, not yet stored
  EXPECT_EQ(r.m.areas[0].dosDir, "C:\\FILES\\UTILS\\");
  // The help line is erased once the swallowed key is read.
  EXPECT_TRUE(testing::rowBlank(r.m.screen(), 24));
}

TEST(AreasTest, MissingDosDirectoryIsOfferedWithItsBackslashAndCreatedWithout) {
  for (int answer : {'y', 'n'}) {
    AreasRun r;
    // The key read after the first Escape answers the prompt, and the last Escape leaves the list.
    r.run({{kKeyEnter}, typed("new"), {kKeyDown}, typed("c:\\files\\new"), {27}, {answer}, {27}});
    const std::string prompt = "C:\\FILES\\NEW\\ directory doesn't exist!  Create it now? ";
    const Screen* asked = r.shownOn(24, prompt);
    ASSERT_NE(asked, nullptr);
    EXPECT_TRUE(textAt(*asked, 24, 19 - 6, prompt, 12, 0));
    EXPECT_EQ(testing::hostFileExists(r.bbs.dir / "files/NEW"), answer == 'y');
    // Stored either way.
    EXPECT_EQ(r.m.areas[0].dosDir, "C:\\FILES\\NEW\\");
  }
}

TEST(AreasTest, DosDirectoryOf32CharactersWithoutBackslashIsRefused) {
  AreasRun r;
  const std::string dir = "C:\\" + std::string(29, 'D');
  // Creating a file inside the 28-D folder makes that folder exist, so storing it raises no
  // prompt.
  r.bbs.put("C:\\" + std::string(28, 'D') + "\\X", "");
  // The 32nd character fills the field and ends the edit. With its closing backslash the path
  // would need 33 bytes, so "too long" shows and editing resumes. End and Del then remove one D,
  // and Escape stores 31 characters plus the backslash, exactly 32.
  r.run({{kKeyEnter, kKeyDown}, typed(dir), {kKeyEnd, kKeyDel, 27, 27}});
  EXPECT_NE(r.shownOn(24, "too long"), nullptr);
  EXPECT_EQ(r.m.areas[0].dosDir, "C:\\" + std::string(28, 'D') + "\\");
}

TEST(AreasTest, MissingDirFileAndMessageBaseWarnAndAreStored) {
  AreasRun r;
  r.run(
      {{kKeyEnter, kKeyDown, kKeyDown}, typed("c:\\pcb\\none.dir"), {kKeyDown, kKeyDown}, typed("c:\\msgs"), {27, 27}});
  // There is one beep for each missing path: the DIR file and the message base.
  EXPECT_EQ(r.console.beeps, 2);
  const Screen* warned = r.shownOn(24, "C:\\PCB\\NONE.DIR doesn't exist!");
  ASSERT_NE(warned, nullptr);
  EXPECT_TRUE(textAt(*warned, 24, 32 - 8, "C:\\PCB\\NONE.DIR doesn't exist!", 12, 0));
  EXPECT_EQ(r.m.areas[0].pcbDirFile, "C:\\PCB\\NONE.DIR");
  EXPECT_EQ(r.m.areas[0].msgBase, "C:\\MSGS");
}

TEST(AreasTest, ClearingSlot3OfFiveGathersTheRestAndCounts) {
  AreasRun r;
  for (int i = 1; i <= 5; ++i) r.addArea(i, "AREA" + std::to_string(i), i == 4 ? '*' : ' ', i == 5 ? -1 : 0);
  // Two Downs select slot 3, and ten Dels empty its ten-character name. Leaving the form then
  // gathers the named slots forward.
  r.run({{kKeyDown, kKeyDown, kKeyEnter}, std::vector<int>(10, kKeyDel), {27, 27}});
  EXPECT_EQ(r.m.areas[2].areaName, "AREA4");
  EXPECT_EQ(r.m.areas[2].dosDir, "C:\\FILES\\AREA4\\");
  EXPECT_EQ(r.m.areas[2].msgSecurity, "*");
  EXPECT_EQ(r.m.areas[3].areaName, "AREA5");
  EXPECT_EQ(r.m.areas[3].echoMsgs, kFlagTrue);
  EXPECT_EQ(r.m.areas[4].areaName, "");
  EXPECT_EQ(r.m.areas[4].dosDir, "C:\\FILES\\AREA3\\");  // the cleared slot moved behind, fields and all
  EXPECT_EQ(r.m.header.integer(h::kAreaCount), 4);
  // The list after the form shows the gathered names, slot 3 still selected.
  const Screen& list = r.console.seen.back();
  // Slot 3 on row 4 stays selected and now shows AREA4. AREA5 moved to row 5, and row 6 is empty.
  EXPECT_TRUE(textAt(list, 4, 10, "AREA4     ", 0, 7));
  EXPECT_TRUE(textAt(list, 5, 10, "AREA5     ", 0, 4));
  EXPECT_TRUE(textAt(list, 6, 10, "          "));
}

TEST(AreasTest, WhichNamesAreUsed) {
  AreasRun r;
  r.addArea(1, " LEADING");
  r.addArea(2, "~TILDE");
  r.addArea(3,
            "\x01"
            "CTRL");
  r.addArea(4, std::string("\0NUL", 4));
  r.addArea(5, "\xE9LAN");
  r.addArea(7, "LAST");
  // Leaving the form of slot 7 gathers.
  r.run({std::vector<int>(6, kKeyDown), {kKeyEnter, 27, 27}});
  // Names starting with a blank or a NUL byte count as free and, like the empty slot 6, are moved
  // behind. Names starting with ~, byte 1 or byte 0xE9 stay, in their order.
  EXPECT_EQ(r.m.areas[0].areaName, "~TILDE");
  EXPECT_EQ(r.m.areas[1].areaName,
            "\x01"
            "CTRL");
  EXPECT_EQ(r.m.areas[2].areaName, "\xE9LAN");
  EXPECT_EQ(r.m.areas[3].areaName, "LAST");
  EXPECT_EQ(r.m.header.integer(h::kAreaCount), 4);
}

TEST(AreasTest, NameTypedWithALeadingBlankFreesTheSlot) {
  AreasRun r;
  r.addArea(1, "ONE");
  r.addArea(2, "TWO");
  // Ins switches to inserting, so the blank goes in front of ONE. A name led by a blank is free,
  // so gathering moves TWO up and the count drops to 1.
  r.run({{kKeyEnter, kKeyIns}, typed(" "), {27, 27}});
  EXPECT_EQ(r.m.areas[0].areaName, "TWO");
  EXPECT_EQ(r.m.areas[1].areaName, " ONE");
  EXPECT_EQ(r.m.header.integer(h::kAreaCount), 1);
}

}  // namespace
}  // namespace zel
