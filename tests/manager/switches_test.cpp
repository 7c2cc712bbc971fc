// The Switches screen driven by key lists.
#include "manager/switches.h"

#include <gtest/gtest.h>

#include "common/file_system.h"
#include "tests/manager/screen_check.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::textAt;

// Each run replaces the key queue and calls SWITCHES on the same Manager, so header values and the
// list of seen screens carry over from one run to the next.
struct SwitchesRun {
  testing::GuardedConsole console;
  Manager m{console, hostFileSystem()};
  void run(std::vector<int> keys) {
    console.keys.assign(keys.begin(), keys.end());
    SWITCHES(m);
  }
};

// Labels of rows 6 to 14, indexed by row - 6.
const char* kLabels[] = {"DIR file date: ", "  Import type: ", "   Duplicates: ", "   .TIC files: ", "      Logging: ",
                         " Rcvd by line: ", " DIZ checking: ", " CRC checking: ", "Unknown Areas: "};

TEST(SwitchesTest, NewConfigurationLayoutInColourAndMonochrome) {
  for (bool mono : {false, true}) {
    SwitchesRun r;
    r.m.mono = mono;
    // Esc at once: seen[0] is the screen at the first key wait, the layout before any change.
    r.run({27});
    const Screen& s = r.console.seen.at(0);
    const int frameBg = mono ? 0 : 4;
    EXPECT_TRUE(textAt(s, 5, 27, "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD", 7, frameBg));
    EXPECT_TRUE(textAt(s, 5, 35, " Switches ", mono ? 0 : 4, 7));
    EXPECT_TRUE(textAt(s, 5, 45, std::string(8, '\xCD') + "\xBB", 7, frameBg));
    EXPECT_TRUE(textAt(s, 15, 27, "\xC8" + std::string(25, '\xCD') + "\xBC", 7, frameBg));
    EXPECT_TRUE(textAt(s, 16, 32, "Press F1 for help", mono ? 7 : 8, 0));
    // The values shown when every switch reads 0.
    const char* values[] = {"Current", "Move", "Overwrite", "Kill", "On", "On", "On", "On", "Reject"};
    for (int row = 6; row <= 14; ++row) {
      EXPECT_TRUE(textAt(s, row, 27, "\xBA", 7, frameBg));
      EXPECT_TRUE(textAt(s, row, 29, kLabels[row - 6], mono ? 7 : 14, frameBg));
      // Row 6 is highlighted in black on white in both modes.
      EXPECT_TRUE(textAt(s, row, 44, values[row - 6], row == 6 ? 0 : (mono ? 7 : 0), row == 6 ? 7 : frameBg));
      EXPECT_TRUE(textAt(s, row, 53, "\xBA", 7, frameBg));
    }
    // On leaving, the current colour is back to 7 on 0.
    EXPECT_EQ(r.m.screen().fg(), 7);
    EXPECT_EQ(r.m.screen().bg(), 0);
  }
}

// Each case goes Down row-6 times, presses Enter a given number of times, then Esc. Two-state
// switches go 0, -1, 0; Duplicates goes 0, 1, 2 and back to 0.
TEST(SwitchesTest, EnterChangesEachSwitchAndRestoresIt) {
  struct Case {
    int row;
    layout::Field field;
    std::vector<int16_t> values;  // after 0, 1, 2... presses of Enter
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {6, h::kDirFileDate, {0, -1, 0}, {"Current", "Archive", "Current"}},
      {7, h::kImportType, {0, -1, 0}, {"Move   ", "Copy   ", "Move   "}},
      {8, h::kDuplicates, {0, 1, 2, 0}, {"Overwrite", "Kill     ", "Hold     ", "Overwrite"}},
      {9, h::kTicFiles, {0, -1, 0}, {"Kill", "Keep", "Kill"}},
      {10, h::kLogging, {0, -1, 0}, {"On ", "Off", "On "}},
      {14, h::kUnknownAreas, {0, -1, 0}, {"Reject", "Import", "Reject"}},
  };
  for (const Case& c : cases) {
    for (size_t presses = 0; presses < c.values.size(); ++presses) {
      SwitchesRun r;
      std::vector<int> keys(static_cast<size_t>(c.row - 6), kKeyDown);
      keys.insert(keys.end(), presses, kKeyEnter);
      keys.push_back(27);
      r.run(keys);
      EXPECT_EQ(r.m.header.integer(c.field), c.values[presses]) << c.row << " " << presses;
      // back() is the screen at the wait that read Esc, after the last Enter.
      const Screen& last = r.console.seen.back();
      // Shorter values leave no letters of longer ones behind.
      const std::string& shown = c.shown[presses];
      EXPECT_TRUE(textAt(last, c.row, 44, shown)) << c.row << " " << presses;
      // The highlight colour is checked only up to the last non-blank character: for "Move   "
      // that is the four letters of "Move".
      EXPECT_TRUE(textAt(last, c.row, 44, shown.substr(0, shown.find_last_not_of(' ') + 1), 0, 7));
    }
  }
}

// Values no program writes, from a damaged or hand-made file: shown as the
// processor applies them, and Enter moves on from that setting.
TEST(SwitchesTest, OddValuesFromADamagedFileShowWhatTheProcessorDoes) {
  SwitchesRun r;
  r.m.header.setInteger(h::kImportType, 1);    // moves: only -1 copies
  r.m.header.setInteger(h::kDuplicates, 7);    // overwrites
  r.m.header.setInteger(h::kLogging, 5);       // logs: only -1 is off
  r.m.header.setInteger(h::kUnknownAreas, 1);  // rejects: only -1 imports
  // Two Downs reach Duplicates on row 8 and two more reach Logging on row 10. Each of them gets
  // one Enter.
  r.run({kKeyDown, kKeyDown, kKeyEnter, kKeyDown, kKeyDown, kKeyEnter, 27});
  const Screen& first = r.console.seen.at(0);
  EXPECT_TRUE(textAt(first, 7, 44, "Move "));
  EXPECT_TRUE(textAt(first, 8, 44, "Overwrite"));
  EXPECT_TRUE(textAt(first, 10, 44, "On "));
  EXPECT_TRUE(textAt(first, 14, 44, "Reject"));
  // Duplicates at 7 counts as Overwrite, so one Enter gives the next setting, 1 (Kill).
  EXPECT_EQ(r.m.header.integer(h::kDuplicates), 1);
  // Logging at 5 counts as On, so Enter gives kFlagTrue, which shows as Off.
  EXPECT_EQ(r.m.header.integer(h::kLogging), kFlagTrue);
  EXPECT_EQ(r.m.header.integer(h::kImportType), 1) << "a switch left alone keeps its bytes";
  EXPECT_TRUE(textAt(r.m.screen(), 8, 44, "Kill     "));
  EXPECT_TRUE(textAt(r.m.screen(), 10, 44, "Off"));
}

TEST(SwitchesTest, MovingKeepsWithinTheRowsAndOtherKeysChangeNothing) {
  SwitchesRun r;
  // Up on row 6, a letter, Left, Right, PgUp and PgDn change nothing; only the Enter at the end
  // does.
  r.run({kKeyUp, 'a', kKeyLeft, kKeyRight, kKeyPgUp, kKeyPgDn, kKeyEnter, 27});
  // Still on row 6 after Up: Enter changed the DIR file date only.
  EXPECT_EQ(r.m.header.integer(h::kDirFileDate), kFlagTrue);
  // Comparing the whole header shows that no other byte changed.
  ConfigHeader expected;
  expected.setInteger(h::kDirFileDate, kFlagTrue);
  EXPECT_EQ(r.m.header, expected);

  SwitchesRun bottom;
  // Ten Downs from row 6: the eighth reaches row 14 and the rest stay there.
  bottom.run({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown,
              kKeyEnter, 27});
  EXPECT_EQ(bottom.m.header.integer(h::kUnknownAreas), kFlagTrue);
  // The rows left behind are back in the normal value colour.
  EXPECT_TRUE(textAt(bottom.m.screen(), 13, 44, "On ", 0, 4));
  EXPECT_TRUE(textAt(bottom.m.screen(), 14, 44, "Import", 0, 7));
}

// Each case names the switch row, where one help line starts, and its colour in colour mode. In
// monochrome every help line is 7 on 0.
TEST(SwitchesTest, HelpTextsAndTheirColours) {
  struct Case {
    int row;
    int textRow;
    int col;
    const char* text;
    int fg;
  };
  const std::vector<Case> cases = {
      {6, 19, 7, "Use the Archive's date or the Current date for the PCBoard DIR list", 14},
      {7, 20, 9, "NOTE: ", 15},
      {7, 20, 15, "If copy is selected you will have two copies on disk", 3},
      {8, 19, 17, "Select either 'Overwrite', 'Kill', or 'Hold'.", 14},
      {9, 21, 8, "      all inbound files have been processed.", 3},
      {10, 19, 11, "Turn logging on or off.  (log file size is not monitored)", 14},
      {11, 19, 11, "'", 11},
      {11, 19, 12, "Received by: Zeltran MM/DD/YY From: AREANAME", 7},
      {11, 19, 57, " lines in the", 14},
      {11, 20, 7, "PCBoard DIR file descriptions", 14},
      {12, 19, 9, "Check for FILE_ID.DIZ & DESC.SDI files in the inbound archives", 14},
      {13, 20, 5, "NOTE: ", 15},
      {13, 20, 11, "This is only an integrity check of the archive while in transit", 3},
      {14, 19, 8, "Import files of UNKNOWN areas to your BBS, or Reject them (.UNK).", 14},
      {14, 20, 10, "WARNING: ", 15},
      {14, 20, 19, "No password checks will be made for imported AREA's!", 12},
  };
  for (bool mono : {false, true}) {
    for (const Case& c : cases) {
      SwitchesRun r;
      r.m.mono = mono;
      std::vector<int> keys(static_cast<size_t>(c.row - 6), kKeyDown);
      keys.push_back(kKeyF1);
      keys.push_back(kKeyEnter);  // used up by the help
      keys.push_back(27);
      r.run(keys);
      // The second-last screen is the wait during the help, with the text shown. The last one is
      // the wait for Esc, after the help was cleared.
      const Screen& help = r.console.seen.at(r.console.seen.size() - 2);
      EXPECT_TRUE(textAt(help, c.textRow, c.col, c.text, mono ? 7 : c.fg, 0)) << c.row << " " << c.text;
      // Rows 19 to 21 hold the help and must be blank again after it.
      for (int row = 19; row <= 21; ++row) EXPECT_TRUE(testing::rowBlank(r.m.screen(), row));
      ConfigHeader unchanged;
      EXPECT_EQ(r.m.header, unchanged) << "the key after the help has no other effect";
    }
  }
}

// The second run uses the same Manager. Import type keeps the Copy set by the first run, and the
// highlight starts on row 6 again, so the Enter there flips the DIR file date to Archive.
TEST(SwitchesTest, EnteringAgainShowsTheChangesAndSelectsTheFirstRow) {
  SwitchesRun r;
  r.run({kKeyDown, kKeyEnter, 27});
  r.run({kKeyEnter, 27});
  const Screen& s = r.console.seen.back();
  EXPECT_TRUE(textAt(s, 7, 44, "Copy", 0, 4));
  EXPECT_TRUE(textAt(s, 6, 44, "Archive", 0, 7));
}

}  // namespace
}  // namespace zel
