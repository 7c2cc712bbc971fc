// The Defaults screen driven by key lists on a folder tree mapped as C:.
#include "manager/defaults.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/manager/screen_check.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

namespace h = layout::header;
using testing::textAt;
using testing::typed;

struct DefaultsRun {
  testing::TestBbs bbs;
  testing::GuardedConsole console;
  Manager m{console, bbs.fs};
  DefaultsRun() { m.keyboard.pauseMs = 0; }
  void run(std::initializer_list<std::vector<int>> parts) {
    testing::scriptKeys(console, parts);
    DEFAULTS(m);
  }
  std::string stored(layout::Field f) const { return m.header.text(f); }
  // The screen at the first wait that shows text on row.
  const Screen* shownOn(int row, std::string_view text) const {
    for (const Screen& s : console.seen) {
      if (s.rowText(row).find(text) != std::string::npos) return &s;
    }
    return nullptr;
  }
};

std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

TEST(DefaultsTest, LayoutInColourAndMonochrome) {
  for (bool mono : {false, true}) {
    DefaultsRun r;
    r.m.mono = mono;
    r.m.header.setText(h::kInboundDir, "C:\\FIDO\\IN\\");
    r.run({{27}});
    const Screen& s = r.console.seen.at(0);
    const int frameBg = mono ? 0 : 4;
    EXPECT_TRUE(textAt(s, 5, 16, "\xC9", 7, frameBg));
    EXPECT_TRUE(textAt(s, 5, 17, " Defaults ", mono ? 0 : 4, 7));
    EXPECT_TRUE(textAt(s, 5, 27, std::string(38, '\xCD') + "\xBB", 7, frameBg));
    EXPECT_TRUE(textAt(s, 14, 16, "\xC8" + std::string(48, '\xCD') + "\xBC", 7, frameBg));
    EXPECT_TRUE(textAt(s, 8, 16, "\xBA ", 7, frameBg));
    EXPECT_TRUE(textAt(s, 8, 65, "\xBA", 7, frameBg));
    const char* labels[] = {"  NodeNumber: ", "     PCB.DAT: ", " Inbound DIR: ", " Default DOS: ",
                            " Default PCB: ", "Default MSGS: ", "Download.Txt: ", "   Test file: "};
    for (int row = 6; row <= 13; ++row) EXPECT_TRUE(textAt(s, row, 18, labels[row - 6], mono ? 7 : 14, frameBg));
    EXPECT_TRUE(textAt(s, 8, 32, padded("C:\\FIDO\\IN\\", 32), mono ? 7 : 0, frameBg));
    // The field being edited is black on white in both modes; a field never
    // assigned holds NUL bytes, which show as blanks.
    EXPECT_TRUE(textAt(s, 6, 32, std::string(13, '\0'), 0, 7));
    EXPECT_TRUE(textAt(s, 15, 31, "Press F1 for help", mono ? 7 : 8, 0));
    EXPECT_EQ(s.at(1, 3).fg, mono ? 7 : 9);
    EXPECT_EQ(r.m.screen().fg(), 7);
    EXPECT_EQ(r.m.screen().bg(), 0);
  }
}

TEST(DefaultsTest, NeverAssignedFieldShowsBlanksAndIsStoredAsBlanks) {
  DefaultsRun r;
  r.run({{27}});
  EXPECT_TRUE(textAt(r.console.seen.at(0), 6, 32, std::string(13, '\0')));
  EXPECT_EQ(r.stored(h::kNodeNumber), std::string(13, ' '));
  EXPECT_EQ(r.stored(h::kPcbDatPath), std::string(32, '\0'));
}

TEST(DefaultsTest, EnterStoresAndStaysUpAndDownMoveWithinTheRows) {
  DefaultsRun r;
  // Enter on row 6 stores, then edits the stored value again from its start;
  // Up on row 6 stays; seven Downs and one more reach row 13 and stay.
  r.run({typed("1:2/3"),
         {kKeyEnter},
         typed("2"),
         {kKeyUp},
         {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown},
         typed("x.bat"),
         {27}});
  EXPECT_EQ(r.stored(h::kNodeNumber), padded("2:2/3", 13));
  EXPECT_EQ(r.stored(h::kBatchFile), padded("X.BAT", 32));
  EXPECT_TRUE(textAt(r.m.screen(), 13, 32, padded("X.BAT", 32), 0, 4));
}

TEST(DefaultsTest, DirectoryTypedInLowerCaseGetsItsBackslash) {
  DefaultsRun r;
  r.run({{kKeyDown, kKeyDown}, typed("c:\\fido\\in"), {27}});
  EXPECT_EQ(r.stored(h::kInboundDir), padded("C:\\FIDO\\IN\\", 32));
  EXPECT_EQ(r.console.beeps, 0);
}

TEST(DefaultsTest, MissingInboundDirectoryDeclinedKeepsTheUserOnTheRowThenCreated) {
  DefaultsRun r;
  // Esc, "n": refused, still on row 8 with the text; Esc, "y": created.
  r.run({{kKeyDown, kKeyDown}, typed("c:\\new"), {27}, typed("n"), {27}, typed("y")});
  const std::string prompt = "C:\\NEW\\ directory doesn't exist!  Create it now? ";
  const Screen* asked = r.shownOn(21, prompt);
  ASSERT_NE(asked, nullptr);
  EXPECT_TRUE(textAt(*asked, 21, 19 - 4, prompt, 12, 0));
  EXPECT_TRUE(testing::hostFileExists(r.bbs.dir / "NEW"));
  EXPECT_EQ(r.stored(h::kInboundDir), padded("C:\\NEW\\", 32));
  EXPECT_EQ(r.console.beeps, 2);
  EXPECT_TRUE(testing::rowBlank(r.m.screen(), 21));
}

TEST(DefaultsTest, DirectoryOf32CharactersWithoutBackslashIsRefused) {
  DefaultsRun r;
  const std::string dir = "C:\\" + std::string(29, 'D');  // 32 characters
  // Without room for the backslash the value is refused and the editing
  // goes on with the text. Del on the last character makes room.
  r.run({{kKeyDown, kKeyDown, kKeyDown}, typed(dir), {27, kKeyEnd, kKeyDel, 27}, typed("y")});
  EXPECT_NE(r.shownOn(21, "too long"), nullptr);
  const Screen* refused = r.shownOn(9, dir);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(r.stored(h::kDefaultDosDir), "C:\\" + std::string(28, 'D') + "\\");
}

TEST(DefaultsTest, PcbDatDirectoryWithoutPcboardDatIsStoredAfterTheMessage) {
  DefaultsRun r;
  r.run({{kKeyDown}, typed("c:\\pcb\\"), {27}});
  EXPECT_EQ(r.stored(h::kPcbDatPath), padded("C:\\PCB\\", 32));
  EXPECT_EQ(r.console.beeps, 1);
  EXPECT_TRUE(testing::rowBlank(r.m.screen(), 21));
}

TEST(DefaultsTest, FileTestsWarnAndStoreAnyway) {
  struct Case {
    int row;
    layout::Field field;
    const char* text;
    const char* message;
    int col;
  };
  const std::vector<Case> cases = {
      {11, h::kDefaultMsgBase, "C:\\PCB\\MSGS", "C:\\PCB\\MSGS doesn't exist!", 32 - 6},
      {13, h::kBatchFile, "C:\\RUN.BAT", "C:\\RUN.BAT doesn't exist!", 32 - 5},
  };
  for (const Case& c : cases) {
    DefaultsRun r;
    std::vector<int> downs(static_cast<size_t>(c.row - 6), kKeyDown);
    r.run({downs, typed(c.text), {27}});
    EXPECT_EQ(r.stored(c.field), padded(c.text, 32)) << c.row;
    EXPECT_EQ(r.console.beeps, 1) << c.row;
    EXPECT_TRUE(textAt(r.console.seen.back(), 21, c.col, c.message, 12, 0)) << c.row;
    EXPECT_FALSE(r.bbs.has(c.text)) << c.row;
  }
  // An existing file gives no message.
  DefaultsRun ok;
  ok.run({{kKeyDown, kKeyDown, kKeyDown, kKeyDown}, typed("c:\\pcb\\utils.dir"), {27}});
  EXPECT_EQ(ok.console.beeps, 0);
}

// The message of a file test is on the screen during its pause.
class PauseSnapshot : public testing::GuardedConsole {
 public:
  void refresh(bool force) override {
    GuardedConsole::refresh(force);
    if (force) shots.push_back(screen());
  }
  std::vector<Screen> shots;
};

TEST(DefaultsTest, MessagesAreLightRedOnRow21) {
  testing::TestBbs bbs;
  PauseSnapshot console;
  Manager m(console, bbs.fs);
  m.keyboard.pauseMs = 0;
  for (int k : {kKeyDown, kKeyDown, kKeyDown, kKeyDown}) console.keys.push_back(k);
  console.keys.push_back(kKeyDown);
  for (char c : std::string("C:\\PCB\\MSGS")) console.keys.push_back(c);
  console.keys.push_back(27);
  DEFAULTS(m);
  ASSERT_EQ(console.shots.size(), 1u);
  EXPECT_TRUE(textAt(console.shots[0], 21, 32 - 6, "C:\\PCB\\MSGS doesn't exist!", 12, 0));
}

// The DIR file for unknown areas and DOWNLOAD.TXT, when missing, can be
// made on the spot: an empty file. The value is stored either way.
TEST(DefaultsTest, MissingDirFileAndDownloadTxtCanBeCreatedEmpty) {
  struct Case {
    int row;
    layout::Field field;
    const char* text;
    const char* question;
  };
  const std::vector<Case> cases = {
      {10, h::kDefaultPcbDir, "C:\\PCB\\NONE.DIR", "The DIR file C:\\PCB\\NONE.DIR doesn't exist!  Create it now? "},
      {12, h::kDownloadTxt, "C:\\PCB\\DOWNLOAD.TXT", "C:\\PCB\\DOWNLOAD.TXT doesn't exist!  Create it now? "},
  };
  for (const Case& c : cases) {
    for (int answer : {'y', 'n'}) {
      DefaultsRun r;
      std::vector<int> downs(static_cast<size_t>(c.row - 6), kKeyDown);
      r.run({downs, typed(c.text), {27, answer}});
      const std::string question = c.question;
      const Screen* asked = r.shownOn(21, question);
      ASSERT_NE(asked, nullptr) << c.row;
      EXPECT_TRUE(textAt(*asked, 21, 40 - halfRounded(question.size()), question, 12, 0)) << c.row;
      EXPECT_EQ(r.console.beeps, 1) << c.row;
      EXPECT_EQ(r.stored(c.field), padded(c.text, 32)) << c.row;
      EXPECT_EQ(r.bbs.has(c.text), answer == 'y') << c.row;
      if (answer == 'y') {
        EXPECT_EQ(r.bbs.get(c.text), "") << c.row;
      }
      EXPECT_TRUE(testing::rowBlank(r.m.screen(), 21)) << c.row;
      // No temporary is left behind.
      for (const auto& e : std::filesystem::directory_iterator(r.bbs.dir / "pcb")) {
        EXPECT_EQ(e.path().filename().string().find("ZELCFG-"), std::string::npos) << e.path();
      }
    }
  }
}

TEST(DefaultsTest, ACreatedFileNeverGoesThroughALinkAtItsName) {
  DefaultsRun r;
  // A link that leads nowhere yet: EXISTS does not find a file there.
  std::filesystem::create_symlink(r.bbs.dir / "pcb/victim", r.bbs.dir / "pcb/download.txt");
  r.run({std::vector<int>(6, kKeyDown), typed("c:\\pcb\\download.txt"), {27, 'y'}});
  EXPECT_NE(r.shownOn(21, "C:\\PCB\\DOWNLOAD.TXT can't be created!"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(r.bbs.dir / "pcb/victim"));
  EXPECT_TRUE(std::filesystem::is_symlink(r.bbs.dir / "pcb/download.txt"));
  EXPECT_EQ(r.stored(h::kDownloadTxt), padded("C:\\PCB\\DOWNLOAD.TXT", 32));
  for (const auto& e : std::filesystem::directory_iterator(r.bbs.dir / "pcb")) {
    EXPECT_EQ(e.path().filename().string().find("ZELCFG-"), std::string::npos) << e.path();
  }
}

TEST(DefaultsTest, BatchFileListRule) {
  DefaultsRun r;
  const std::vector<int> toRow13(7, kKeyDown);
  r.bbs.put("C:\\PCB\\RUN.BAT", "");
  r.run({toRow13, typed("@c:\\pcb\\run.bat"), {27}});
  EXPECT_EQ(r.stored(h::kBatchFile), padded("@C:\\PCB\\RUN.BAT", 32));
  EXPECT_EQ(r.m.header.integer(h::kListFileMode), kFlagTrue);
  EXPECT_EQ(r.console.beeps, 0);

  // A missing list-mode batch file: named without "@", mode back to 0,
  // stored with its "@".
  DefaultsRun missing;
  missing.m.header.setInteger(h::kListFileMode, kFlagTrue);
  missing.run({toRow13, typed("@c:\\none.bat"), {27}});
  EXPECT_EQ(missing.stored(h::kBatchFile), padded("@C:\\NONE.BAT", 32));
  EXPECT_EQ(missing.m.header.integer(h::kListFileMode), kFlagFalse);
  EXPECT_EQ(missing.console.beeps, 1);

  // An empty text leaves the mode as it was.
  DefaultsRun empty;
  empty.m.header.setInteger(h::kListFileMode, kFlagTrue);
  empty.run({toRow13, {27}});
  EXPECT_EQ(empty.m.header.integer(h::kListFileMode), kFlagTrue);
}

TEST(DefaultsTest, HelpOnRow13ShowsTwoLinesAndStoresNothing) {
  for (bool mono : {false, true}) {
    DefaultsRun r;
    r.m.mono = mono;
    r.m.header.setText(h::kBatchFile, "OLD.BAT");
    r.bbs.put("OLD.BAT", "");
    r.run({std::vector<int>(7, kKeyDown), typed("NEW"), {kKeyF1, 'x', kKeyHome, 27}});
    const Screen* help = r.shownOn(22, "Note: ");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(textAt(*help, 21, 2, "Enter the path & filename of a batch file to call after importing files",
                       mono ? 7 : 14, 0));
    EXPECT_TRUE(textAt(*help, 22, 2, "Note: ", mono ? 7 : 13, 0));
    EXPECT_TRUE(
        textAt(*help, 22, 8, "Precede the file name with an @ symbol to use the list file function", mono ? 7 : 15, 0));
    // The typed text was kept for the edit after the help, not stored by it.
    EXPECT_EQ(r.stored(h::kBatchFile), padded("NEW.BAT", 32));
    EXPECT_TRUE(testing::rowBlank(r.m.screen(), 21));
    EXPECT_TRUE(testing::rowBlank(r.m.screen(), 22));
  }
}

TEST(DefaultsTest, HelpTextsOfTheOtherRows) {
  DefaultsRun r;
  r.run({{kKeyF1, 'x', kKeyDown, kKeyF1, 'x', 27}});
  EXPECT_NE(r.shownOn(21, "Enter your Zone:Net/Node number"), nullptr);
  const Screen* second = r.shownOn(21, "Enter the path to the PCBOARD.DAT file");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(textAt(*second, 21, 21, "Enter the path to the PCBOARD.DAT file", 14, 0));
}

}  // namespace
}  // namespace zel
