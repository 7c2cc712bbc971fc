/*
 * Checks how a file's listing entry is built. SPLITDSC cuts an over-long description into a first
 * part and a tail. DIRENTRY appends the entry, with its tail, description-file lines and
 * received-by line, to a directory listing file. SHOWDIR draws the same entry into the status
 * screen's import window. Every test runs on an in-memory TestBbs whose file system records calls
 * and can be told to fail, and listings are compared byte for byte, so any change of column or
 * line end shows up here.
 */
#include "processor/direntry.h"

#include <gtest/gtest.h>

#include "common/file_error.h"
#include "processor/status_screen.h"
#include "tests/support/test_bbs.h"

namespace zel {
namespace {

using namespace std::string_literals;

using testing::FsOp;
using testing::TestBbs;

// Continuation prefix: 31 blanks put the bar in column 32 and the text in column 34, where the
// description also starts after kTestZip.
const std::string kBar = std::string(31, ' ') + "| ";
// The first 33 columns of the TEST.ZIP entry: the name padded so the size ends in column 21, two
// blanks, the list date in columns 24 to 31, then two more blanks.
const std::string kTestZip = "TEST.ZIP        12345  01-15-93  ";
// The test file system maps C:\PCB to the pcb folder under bbs.dir, as the NEW.DIR check below
// relies on.
constexpr char kDirFile[] = "C:\\PCB\\UTILS.DIR";

std::string letters(char c, size_t n) { return std::string(n, c); }

// 60 characters with blanks at positions 20, 40 and 50.
const std::string kSixty = letters('a', 19) + " " + letters('b', 19) + " " + letters('c', 9) + " " + letters('d', 10);

// Builds a plain tick entry with fixed dates, area ABC and no description file. sizePad
// right-aligns the size in a 21-column field: TEST.ZIP and 12345 give 21 - 8 - 5 = 8 blanks. A
// name and size of 22 characters give -1, and the cases below expect no blank at all then.
DirEntryInput entry(std::string name, std::string size, std::string description = "Test file") {
  DirEntryInput in;
  in.sizePad = 21 - static_cast<int>(name.size()) - static_cast<int>(size.size());
  in.fileName = std::move(name);
  in.sizeText = std::move(size);
  in.listDate = "01-15-93";
  in.description = std::move(description);
  in.runDate = "03-01-93";
  in.area = "ABC";
  in.rcvdByLine = false;
  return in;
}

// Same entry for TEST.ZIP, with dizKind choosing the description source. The tests use 0 for the
// plain description, 1 for FILE_ID.DIZ text and 2 for DESC.SDI text, as their labels name them.
DirEntryInput testZip(int dizKind = 0, std::string dizText = "") {
  DirEntryInput in = entry("TEST.ZIP", "12345");
  in.dizKind = dizKind;
  in.dizText = std::move(dizText);
  return in;
}

struct SplitCase {
  const char* label;
  std::string text;
  std::string expectedText;
  std::string expectedTail;  // the tail starts as "old"
};

// Taken together the cases show the rule. SPLITDSC cuts at the last blank among positions 25 to
// 45, counting from 1. It keeps what precedes that blank in text and puts what follows in tail.
// With no such blank both strings stay as they were. With blanks at 39 and 40 the cut is at 40, so
// text keeps the blank at 39. Only a space counts, never a tab.
TEST(SplitDscTest, SplitsAtTheBlankNearestToPosition45) {
  const std::string x = letters('x', 10);
  const SplitCase cases[] = {
      {"blanks at 20, 40, 50", kSixty, letters('a', 19) + " " + letters('b', 19),
       letters('c', 9) + " " + letters('d', 10)},
      {"blank at 45", letters('a', 44) + " " + x, letters('a', 44), x},
      {"blank at 25 only", letters('a', 24) + " " + letters('b', 30), letters('a', 24), letters('b', 30)},
      {"one-character tail", letters('a', 44) + " z", letters('a', 44), "z"},
      {"blanks at 39 and 40", letters('a', 38) + "  " + x, letters('a', 38) + " ", x},
      {"blank at 45 ends the text", letters('a', 44) + " ", letters('a', 44), ""},
      {"only blank at 46", letters('a', 45) + " " + x, letters('a', 45) + " " + x, "old"},
      {"only blank at 24", letters('a', 23) + " " + letters('b', 30), letters('a', 23) + " " + letters('b', 30), "old"},
      {"blanks at 24 and 46", letters('a', 23) + " " + letters('b', 21) + " " + x,
       letters('a', 23) + " " + letters('b', 21) + " " + x, "old"},
      {"a tab is no break", letters('a', 39) + "\t" + letters('b', 20), letters('a', 39) + "\t" + letters('b', 20),
       "old"},
      {"no blank at all", letters('a', 60), letters('a', 60), "old"},
  };
  for (const SplitCase& c : cases) {
    std::string text = c.text;
    // Starting the tail as "old" shows whether SPLITDSC wrote to it at all; a split always
    // overwrites it, even with an empty string.
    std::string tail = "old";
    SPLITDSC(text, tail);
    EXPECT_EQ(text, c.expectedText) << c.label;
    EXPECT_EQ(tail, c.expectedTail) << c.label;
  }
}

// Each test gets its own TestBbs and a Run made from it; run is declared after bbs, so it is built
// after it and destroyed before it.
class DirEntryTest : public ::testing::Test {
 protected:
  // Appends one entry to C:\PCB\UTILS.DIR (empty at the start) and returns
  // the whole file.
  std::string write(const DirEntryInput& in, std::string& tail) {
    DIRENTRY(*run, kDirFile, in, tail);
    return bbs.get(kDirFile);
  }
  std::string write(const DirEntryInput& in) {
    // A fresh empty tail, for entries with nothing continued.
    std::string tail;
    return write(in, tail);
  }

  TestBbs bbs;
  std::unique_ptr<zel::Run> run = bbs.makeRun();
};

struct TickEntryCase {
  const char* label;
  DirEntryInput in;
  std::string tail;
  std::string expected;
};

// Each case starts from an empty listing, so the expected string is exactly one entry; the
// received-by line always comes last, after any tail line.
TEST_F(DirEntryTest, TickDescriptionEntriesByteForByte) {
  DirEntryInput received = testZip();
  received.rcvdByLine = true;
  DirEntryInput receivedWithTail = received;
  receivedWithTail.description = "First part";

  const TickEntryCase cases[] = {
      {"TEST.ZIP", testZip(), "", "TEST.ZIP        12345  01-15-93  Test file\r\n"},
      {"tail", testZip(), "the rest", kTestZip + "Test file\r\n" + kBar + "the rest\r\n"},
      {"one-character tail", testZip(), "z", kTestZip + "Test file\r\n" + kBar + "z\r\n"},
      {"received-by line", received, "",
       kTestZip + "Test file\r\n" + "                               | Received by: Zeltran 03-01-93 From:ABC\r\n"},
      {"tail then received-by line", receivedWithTail, "second part",
       kTestZip + "First part\r\n" + kBar + "second part\r\n" + kBar + "Received by: Zeltran 03-01-93 From:ABC\r\n"},
      {"12-character name, 9-digit size", entry("ABCDEFGH.ZIP", "123456789"), "",
       "ABCDEFGH.ZIP123456789  01-15-93  Test file\r\n"},
      {"name and size longer than 21", entry("ABCDEFGH.ZIP", "1234567890"), "",
       "ABCDEFGH.ZIP1234567890  01-15-93  Test file\r\n"},
      {"one-character name and size", entry("A", "0"), "", "A                   0  01-15-93  Test file\r\n"},
      {"empty description", entry("A.TXT", "1", ""), "", "A.TXT               1  01-15-93  \r\n"},
  };
  for (const TickEntryCase& c : cases) {
    // Resets the listing so entries from earlier cases do not pile up.
    bbs.put(kDirFile, "");
    std::string tail = c.tail;
    EXPECT_EQ(write(c.in, tail), c.expected) << c.label;
    // The message work file reads the tail after the listing.
    EXPECT_EQ(tail, c.tail) << c.label;
  }
}

// SPLITDSC and DIRENTRY together: the first 39 characters stay on the entry line and the rest goes
// to a bar line. The substr checks use 0-based indexes, so index 16 is column 17.
TEST_F(DirEntryTest, SplitSixtyCharacterDescriptionContinuesAfterTheBar) {
  DirEntryInput in = testZip();
  in.description = kSixty;
  std::string tail;
  SPLITDSC(in.description, tail);
  const std::string file = write(in, tail);
  EXPECT_EQ(file, kTestZip + letters('a', 19) + " " + letters('b', 19) + "\r\n" + kBar + letters('c', 9) + " " +
                      letters('d', 10) + "\r\n");
  // Size ends in column 21, date in 24 to 31, description from 34, bar in 32.
  EXPECT_EQ(file.substr(16, 5), "12345");
  EXPECT_EQ(file.substr(23, 8), "01-15-93");
  EXPECT_EQ(file[33], 'a');
  // 31 blanks after the first CRLF put the bar at index 31, which is column 32.
  EXPECT_EQ(file.substr(file.find("\r\n") + 2 + 31, 3), "| c");
}

// Two entries written in turn land after the existing line, in order, with nothing between them.
TEST_F(DirEntryTest, AppendsToTheEndAndCreatesAMissingFile) {
  bbs.put(kDirFile, "OLD.ZIP              1  01-01-93  Old\r\n");
  write(testZip());
  EXPECT_EQ(write(entry("B.ZIP", "22", "Second")), "OLD.ZIP              1  01-01-93  Old\r\n" + kTestZip +
                                                       "Test file\r\n" + "B.ZIP              22  01-15-93  Second\r\n");

  std::string tail;
  // NEW.DIR does not exist yet, so DIRENTRY has to create it.
  DIRENTRY(*run, "C:\\PCB\\NEW.DIR", testZip(), tail);
  // A file being created is named as written.
  EXPECT_EQ(testing::readHostFile(bbs.dir / "pcb/NEW.DIR"), kTestZip + "Test file\r\n");
}

struct FileEntryCase {
  const char* label;
  int dizKind;
  std::string content;
  std::string expected;
};

// DIZ lines are copied whole, one to a line, and every line after the first goes behind the bar.
// DESC.SDI lines after the first get no bar, and only a line longer than 45 characters is cut,
// with its rest going to a bar line. CR, LF and CRLF line ends all become CRLF.
TEST_F(DirEntryTest, DescriptionFileEntriesByteForByte) {
  // Blanks at 10 and 50 only, none between 25 and 45, so it cannot be cut; the listing shows it
  // whole, followed by an empty bar line.
  const std::string sixtyNoBreak = letters('a', 9) + " " + letters('b', 39) + " " + letters('c', 10);
  // Exactly 45 characters with the blank at 30: not longer than 45, so it is left whole.
  const std::string fortyFive = letters('a', 29) + " " + letters('b', 15);
  const FileEntryCase cases[] = {
      {"three-line FILE_ID.DIZ", 1, "Line one\r\nLine two\r\nLine three\r\n",
       kTestZip + "Line one\r\n" + kBar + "Line two\r\n" + kBar + "Line three\r\n"},
      {"DIZ with LF line ends", 1, "Line one\nLine two\nLine three\n",
       kTestZip + "Line one\r\n" + kBar + "Line two\r\n" + kBar + "Line three\r\n"},
      {"DIZ with CR line ends, last line unended", 1, "One\rTwo", kTestZip + "One\r\n" + kBar + "Two\r\n"},
      {"DIZ empty lines kept", 1, "One\r\n\r\n\nFour\r\n",
       kTestZip + "One\r\n" + kBar + "\r\n" + kBar + "\r\n" + kBar + "Four\r\n"},
      {"DIZ ends at Ctrl-Z", 1, "One\r\nTwo\r\n\x1ASAUCE00 picture\r\n", kTestZip + "One\r\n" + kBar + "Two\r\n"},
      {"DIZ lines are never split", 1, kSixty + "\r\n" + kSixty + "\r\n",
       kTestZip + kSixty + "\r\n" + kBar + kSixty + "\r\n"},
      {"DIZ code page 437 bytes kept", 1, "  \xB0\xB1\xDB Art \x80\xFF\r\n",
       kTestZip + "  \xB0\xB1\xDB Art \x80\xFF\r\n"},
      // Control bytes from the archive can neither reach the listing nor end
      // PCBoard's reading of it (Ctrl-Z).
      {"DIZ control bytes blanked", 1, "\x1B[5mA\0B\tC\x7F\r\nD\x07\x1A\x1B[0m\r\n"s,
       kTestZip + " [5mA B C \r\n" + kBar + "D \r\n"},
      {"DESC.SDI control bytes blanked", 2, "\x1B[5mA\0B\r\n"s, kTestZip + " [5mA B\r\n"},
      {"empty FILE_ID.DIZ", 1, "", kTestZip + "\r\n"},
      {"DESC.SDI long line without a break", 2, sixtyNoBreak + "\r\n",
       kTestZip + sixtyNoBreak + "\r\n" + kBar + "\r\n"},
      {"DESC.SDI split line among short ones", 2, "Short first\r\n" + kSixty + "\r\nlast\r\n",
       kTestZip + "Short first\r\n" + letters('a', 19) + " " + letters('b', 19) + "\r\n" + kBar + letters('c', 9) +
           " " + letters('d', 10) + "\r\n" + "last\r\n"},
      {"DESC.SDI long first line", 2, kSixty + "\nnext\n",
       kTestZip + letters('a', 19) + " " + letters('b', 19) + "\r\n" + kBar + letters('c', 9) + " " + letters('d', 10) +
           "\r\nnext\r\n"},
      {"DESC.SDI 45 characters not split", 2, fortyFive + "\r\n" + fortyFive + "\r\n",
       kTestZip + fortyFive + "\r\n" + fortyFive + "\r\n"},
      {"empty DESC.SDI", 2, "", kTestZip + "\r\n"},
  };
  for (const FileEntryCase& c : cases) {
    bbs.put(kDirFile, "");
    std::string tail;
    EXPECT_EQ(write(testZip(c.dizKind, c.content), tail), c.expected) << c.label;
    // Description-file lines never go into the caller's tail.
    EXPECT_EQ(tail, "") << c.label;
  }
}

// The received-by line uses the entry's area as given and follows the last DIZ line.
TEST_F(DirEntryTest, ReceivedByLineFollowsDescriptionFileLines) {
  DirEntryInput in = testZip(1, "One\r\nTwo\r\n");
  in.rcvdByLine = true;
  in.area = "NEW_UTILS";
  EXPECT_EQ(write(in),
            kTestZip + "One\r\n" + kBar + "Two\r\n" + kBar + "Received by: Zeltran 03-01-93 From:NEW_UTILS\r\n");
}

// The second entry starts on a line of its own, so the empty description file still wrote its
// CRLF.
TEST_F(DirEntryTest, EmptyDescriptionFileStillEndsTheFirstLine) {
  write(testZip(2, ""));
  EXPECT_EQ(write(entry("B.ZIP", "22", "Second")), kTestZip + "\r\n" + "B.ZIP              22  01-15-93  Second\r\n");
}

// Counts only calls on the listing path. One open and one write mean the whole entry, lines and
// received-by included, goes out in a single call. The failure test below checks that a failed
// write leaves the file as it was.
TEST_F(DirEntryTest, WholeEntryGoesOutInOneWrite) {
  DirEntryInput in = testZip(1, "One\r\nTwo\r\nThree\r\n");
  in.rcvdByLine = true;
  write(in);
  int opens = 0;
  int writes = 0;
  for (const testing::FsCall& call : bbs.fs.calls()) {
    if (call.path != kDirFile) continue;
    opens += call.op == FsOp::kOpen;
    writes += call.op == FsOp::kWrite;
  }
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(writes, 1);
}

// A missing folder makes the open fail, and the FileError names the DOS path as passed. A failing
// write is raised too, with its BASIC error code kept.
TEST_F(DirEntryTest, ListingThatCannotBeOpenedRaisesWithItsPath) {
  std::string tail;
  try {
    DIRENTRY(*run, "C:\\NOWHERE\\UTILS.DIR", testZip(), tail);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), "C:\\NOWHERE\\UTILS.DIR");
  }

  bbs.put(kDirFile, "OLD\r\n");
  // Makes writes to UTILS.DIR fail with disk full, while opening still works.
  bbs.fs.failOn(FsOp::kWrite, basic_error::kDiskFull, "UTILS.DIR");
  try {
    DIRENTRY(*run, kDirFile, testZip(), tail);
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.basicError(), basic_error::kDiskFull);
    EXPECT_EQ(e.path(), kDirFile);
  }
  EXPECT_EQ(bbs.get(kDirFile), "OLD\r\n");
}

class ShowDirTest : public DirEntryTest {
 protected:
  // Draws the status screen first, so rows outside the import window have content to compare
  // against.
  ShowDirTest() { DRAWSCRN(*run); }
  const Screen& screen() { return bbs.console.screen(); }
  Cell cell(int row, int col) { return screen().at(row, col); }
  std::string row(int r) { return screen().rowText(r); }
  // Screen rows are 80 columns, so expected lines are padded with blanks to that width.
  static std::string padded(const std::string& line) { return line + std::string(80 - line.size(), ' '); }
};

// Rows and columns count from 1. The entry line has four colour bands: the name in columns 1 to 8,
// the size in 9 to 23, the date field in 24 to 33 and the description from 34. Tail and
// received-by rows are one colour throughout, bar included. Column 71 of row 12 is the final C of
// From:ABC.
TEST_F(ShowDirTest, DrawsTheEntryFromRow10InItsColours) {
  DirEntryInput in = testZip();
  in.rcvdByLine = true;
  std::string tail = "the rest";
  SHOWDIR(*run, in, tail);

  // Rows 9 and 13 stay blank: the entry starts at row 10 and takes exactly its three lines.
  EXPECT_EQ(row(9), std::string(80, ' '));
  EXPECT_EQ(row(10), padded(kTestZip + "Test file"));
  EXPECT_EQ(row(11), padded(kBar + "the rest"));
  EXPECT_EQ(row(12), padded(kBar + "Received by: Zeltran 03-01-93 From:ABC"));
  EXPECT_EQ(row(13), std::string(80, ' '));
  EXPECT_EQ(tail, "the rest");

  const struct {
    int row, col;
    Cell expected;
  } cells[] = {
      {10, 1, {'T', 15, 0}},  {10, 8, {'P', 15, 0}},  {10, 9, {' ', 14, 0}},  {10, 17, {'1', 14, 0}},
      {10, 22, {' ', 14, 0}}, {10, 23, {' ', 14, 0}}, {10, 24, {'0', 2, 0}},  {10, 31, {'3', 2, 0}},
      {10, 33, {' ', 2, 0}},  {10, 34, {'T', 11, 0}}, {10, 42, {'e', 11, 0}}, {11, 1, {' ', 3, 0}},
      {11, 32, {'|', 3, 0}},  {11, 34, {'t', 3, 0}},  {12, 32, {'|', 3, 0}},  {12, 34, {'R', 3, 0}},
      {12, 71, {'C', 3, 0}},
  };
  for (const auto& c : cells) EXPECT_EQ(cell(c.row, c.col), c.expected) << c.row << "," << c.col;
}

TEST_F(ShowDirTest, MonochromeKeepsTheColourInForce) {
  // In monochrome every cell of the entry rows has foreground 7 on background 0, blanks included.
  run->monoMode = true;
  DirEntryInput in = testZip();
  in.rcvdByLine = true;
  std::string tail = "the rest";
  SHOWDIR(*run, in, tail);

  EXPECT_EQ(row(10), padded(kTestZip + "Test file"));
  EXPECT_EQ(row(11), padded(kBar + "the rest"));
  EXPECT_EQ(row(12), padded(kBar + "Received by: Zeltran 03-01-93 From:ABC"));
  for (int r = 10; r <= 12; ++r) {
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(cell(r, col).fg, 7) << r << "," << col;
      EXPECT_EQ(cell(r, col).bg, 0) << r << "," << col;
    }
  }
}

// The first DIZ line takes the description colour, and a later one, behind its bar, takes the
// continuation colour.
TEST_F(ShowDirTest, DescriptionFileLinesAndTheColourInForce) {
  std::string tail;
  SHOWDIR(*run, testZip(1, "Line one\r\nLine two\r\n"), tail);
  EXPECT_EQ(row(10), padded(kTestZip + "Line one"));
  EXPECT_EQ(row(11), padded(kBar + "Line two"));
  EXPECT_EQ(cell(10, 34), (Cell{'L', 11, 0}));
  EXPECT_EQ(cell(11, 34), (Cell{'L', 3, 0}));

  // A DESC.SDI line keeps the description colour until a continuation line
  // changes it.
  CLRVIEW(*run);
  // CLRVIEW above clears the window, so this entry also starts at row 10.
  SHOWDIR(*run, testZip(2, "Short first\r\nSecond\r\n" + kSixty + "\r\nlast\r\n"), tail);
  EXPECT_EQ(row(10), padded(kTestZip + "Short first"));
  EXPECT_EQ(row(11), padded("Second"));
  EXPECT_EQ(row(12), padded(letters('a', 19) + " " + letters('b', 19)));
  EXPECT_EQ(row(13), padded(kBar + letters('c', 9) + " " + letters('d', 10)));
  EXPECT_EQ(row(14), padded("last"));
  EXPECT_EQ(cell(10, 34), (Cell{'S', 11, 0}));
  EXPECT_EQ(cell(11, 1), (Cell{'S', 11, 0}));
  EXPECT_EQ(cell(12, 1), (Cell{'a', 11, 0}));
  EXPECT_EQ(cell(13, 32), (Cell{'|', 3, 0}));
  EXPECT_EQ(cell(14, 1), (Cell{'l', 3, 0}));
  EXPECT_EQ(tail, "");
}

TEST_F(ShowDirTest, StaysInsideTheImportWindow) {
  std::string diz;
  for (int i = 1; i <= 15; ++i) diz += "Line " + std::to_string(i) + "\r\n";
  // A line of 100 characters wraps onto the next row.
  diz = letters('w', 100) + "\r\n" + diz;
  // Captured before SHOWDIR, so any drawing outside the window shows as a change.
  const std::string statusBox = row(21);
  const std::string topFrame = row(2);
  DirEntryInput in = testZip(1, diz);
  in.rcvdByLine = true;
  std::string tail;
  SHOWDIR(*run, in, tail);

  EXPECT_EQ(row(10), kTestZip + letters('w', 47));
  EXPECT_EQ(row(11), padded(letters('w', 53)));
  EXPECT_EQ(row(12), padded(kBar + "Line 1"));
  EXPECT_EQ(row(20), padded(kBar + "Line 9"));
  EXPECT_EQ(row(21), statusBox);
  EXPECT_EQ(cell(21, 1), (Cell{218, 1, 7}));
  EXPECT_EQ(row(2), topFrame);
  // The listing itself gets every line.
  const std::string file = write(in);
  EXPECT_NE(file.find(kBar + "Line 15\r\n" + kBar + "Received by:"), std::string::npos);
}

}  // namespace
}  // namespace zel
