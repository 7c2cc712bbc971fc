/*
 * Tests the status screen: DRAWSCRN lays out the frames and labels, the SHOW functions write
 * values into fixed cells with their own colours, CLRFIELD and CLRALL blank those values, and
 * SHOWSTAT writes a status line clipped to its box. Each test makes a run from a TestBbs, calls
 * the drawing functions on it, then reads the console's screen back cell by cell. With monoMode
 * set, every cell ends up 7 on 0 while the characters stay the same.
 */
#include "processor/status_screen.h"

#include <gtest/gtest.h>

#include "tests/support/test_bbs.h"

namespace zel {
namespace {

using testing::TestBbs;

// Builds a string from byte codes, so the box-drawing characters above 127 can be written as
// numbers; each int is narrowed to a char.
std::string bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

class StatusScreenTest : public ::testing::Test {
 protected:
  TestBbs bbs;
  std::unique_ptr<zel::Run> run = bbs.makeRun();
  const Screen& screen() { return bbs.console.screen(); }
  // Rows and columns are 1-based, so text(3, 3, 55) starts at index 2 of row 3.
  std::string text(int row, int col, int count) { return screen().rowText(row).substr(col - 1, count); }
  Cell cell(int row, int col) { return screen().at(row, col); }
};

TEST_F(StatusScreenTest, DrawsEveryFrameAndLabelCell) {
  DRAWSCRN(*run);
  EXPECT_EQ(text(2, 1, 80), bytes({218}) + std::string(78, '\xC4') + bytes({191}));
  EXPECT_EQ(text(3, 1, 80),
            bytes({179}) + " Importing     of          Inbound location:" + std::string(34, ' ') + bytes({179}));
  EXPECT_EQ(text(4, 1, 80), bytes({195}) + std::string(78, '\xC4') + bytes({180}));
  EXPECT_EQ(text(5, 1, 80), bytes({179}) + " Tick:" + std::string(16, ' ') + "Archive:" + std::string(16, ' ') +
                                "CRC:" + std::string(12, ' ') + "Area:" + std::string(11, ' ') + bytes({179}));
  EXPECT_EQ(text(6, 1, 80), bytes({179}) + std::string(78, ' ') + bytes({179}));
  EXPECT_EQ(text(7, 1, 80),
            bytes({179}) + "DOS:" + std::string(35, ' ') + "PCB:" + std::string(35, ' ') + bytes({179}));
  EXPECT_EQ(text(8, 1, 80), bytes({192}) + std::string(78, '\xC4') + bytes({217}));
  EXPECT_EQ(text(21, 1, 80),
            bytes({218, 196, 180}) + " Import Status " + bytes({195}) + std::string(60, '\xC4') + bytes({191}));
  EXPECT_EQ(text(22, 1, 80), bytes({179}) + std::string(78, ' ') + bytes({179}));
  EXPECT_EQ(text(23, 1, 80), bytes({192}) + std::string(78, '\xC4') + bytes({217}));
  // DRAWSCRN leaves these rows entirely blank, outside both boxes.
  for (int row : {9, 10, 15, 20, 24, 25}) EXPECT_EQ(text(row, 1, 80), std::string(80, ' ')) << row;

  // Frame 1 on 7, labels and the blanks of the panel 0 on 7, the rest 7 on 0.
  EXPECT_EQ(cell(2, 1), (Cell{218, 1, 7}));
  EXPECT_EQ(cell(3, 80), (Cell{179, 1, 7}));
  EXPECT_EQ(cell(3, 3), (Cell{'I', 0, 7}));
  EXPECT_EQ(cell(5, 49), (Cell{'R', 0, 7}));
  EXPECT_EQ(cell(6, 40), (Cell{' ', 0, 7}));
  EXPECT_EQ(cell(21, 5), (Cell{'I', 0, 7}));
  EXPECT_EQ(cell(21, 19), (Cell{195, 1, 7}));
  EXPECT_EQ(cell(22, 40), (Cell{' ', 0, 7}));
  EXPECT_EQ(cell(12, 40), (Cell{' ', 7, 0}));
  // The whole top panel, frame, labels and blanks alike, has background 7.
  for (int row = 2; row <= 8; ++row) {
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(cell(row, col).bg, 7) << row << "," << col;
  }
}

TEST_F(StatusScreenTest, FieldsTheirPlacesAndColours) {
  DRAWSCRN(*run);
  SHOWNUM(*run, 4);
  SHOWTOT(*run, 12);
  SHOWINB(*run, "C:\\FIDO\\IN\\");
  SHOWTICK(*run, "ABC.TIC");
  SHOWFILE(*run, "FILE1.ZIP");
  SHOWCRC(*run, "1A2B3C4D");
  SHOWAREA(*run, "UTILS");
  SHOWDOS(*run, "C:\\FILES\\UTILS\\");
  SHOWPCB(*run, "C:\\PCB\\UTILS.DIR");
  // Counters are padded to three digits, so 4 shows as "004" and 12 as "012".
  EXPECT_EQ(text(3, 3, 55), "Importing 004 of 012      Inbound location: C:\\FIDO\\IN\\");
  EXPECT_EQ(cell(3, 13), (Cell{'0', 15, 7}));
  EXPECT_EQ(text(5, 9, 7), "ABC.TIC");
  EXPECT_EQ(cell(5, 9), (Cell{'A', 4, 7}));
  EXPECT_EQ(text(5, 33, 9), "FILE1.ZIP");
  // The CRC is shown in lower case: "1A2B3C4D" becomes "1a2b3c4d".
  EXPECT_EQ(text(5, 53, 8), "1a2b3c4d");
  EXPECT_EQ(text(5, 70, 5), "UTILS");
  EXPECT_EQ(text(7, 7, 15), "C:\\FILES\\UTILS\\");
  EXPECT_EQ(cell(7, 7), (Cell{'C', 5, 7}));
  EXPECT_EQ(text(7, 46, 16), "C:\\PCB\\UTILS.DIR");

  // After CLRFIELD, the shorter tick name leaves no trace of "ABC.TIC" in its field, and the DOS
  // field is all blanks; CLRALL then also clears the counter and the inbound location.
  CLRFIELD(*run);
  SHOWTICK(*run, "B.TIC");
  EXPECT_EQ(text(5, 8, 14), " B.TIC        ");
  EXPECT_EQ(text(7, 6, 33), std::string(33, ' '));
  CLRALL(*run);
  EXPECT_EQ(text(3, 13, 3), "   ");
  EXPECT_EQ(text(3, 47, 11), std::string(11, ' '));
}

TEST_F(StatusScreenTest, FourDigitCountersRunIntoTheLabel) {
  DRAWSCRN(*run);
  SHOWNUM(*run, 1234);
  SHOWTOT(*run, 7);
  // 1234 fills columns 13 to 16, so "of" starts right at column 17 with no space; -5 is padded to
  // three characters as "0-5".
  EXPECT_EQ(text(3, 13, 10), "1234of 007");
  EXPECT_EQ(counterText(-5), "0-5");
}

TEST_F(StatusScreenTest, LongStatusIsCutInsideTheBox) {
  DRAWSCRN(*run);
  const Screen before = screen();
  std::string message;
  // 90 letters, A to Z repeating, which is more than the 76 columns the box gives the text.
  for (int i = 0; i < 90; ++i) message += static_cast<char>('A' + i % 26);
  SHOWSTAT(*run, message);
  // Columns 3 to 78 hold the text, column 79 stays a blank of the box and
  // column 80 its frame; every other cell of the screen is as it was.
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (row == 22 && col >= 3 && col <= 78) {
        EXPECT_EQ(cell(row, col), (Cell{static_cast<uint8_t>(message[col - 3]), 6, 7})) << col;
      } else {
        EXPECT_EQ(cell(row, col), before.at(row, col)) << row << "," << col;
      }
    }
  }
  // Only the screen copy is cut; the text kept in lastStatus has all 90 characters.
  EXPECT_EQ(run->lastStatus, message);  // the headless last line is whole
  SHOWSTAT(*run, "short");
  // A shorter status blanks the rest of the old one: 2 frame and blank cells, 5 letters, 72 blanks
  // and the right frame make 80.
  EXPECT_EQ(text(22, 1, 80), bytes({179, ' '}) + "short" + std::string(72, ' ') + bytes({179}));
}

TEST_F(StatusScreenTest, MonochromeKeepsCharactersAndUsesSevenOnZero) {
  run->monoMode = true;
  DRAWSCRN(*run);
  drawBanner(*run);
  drawEscHint(*run);
  SHOWNUM(*run, 7);
  SHOWSTAT(*run, "Reading");
  SHOWCRC(*run, "ABCD");
  EXPECT_EQ(text(3, 13, 3), "007");
  EXPECT_EQ(text(22, 3, 7), "Reading");
  EXPECT_EQ(text(24, 32, 20), "Press <ESC> to abort");
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // ASSERT stops at the first wrong cell rather than reporting up to 2000 failures.
      ASSERT_EQ(cell(row, col).fg, 7) << row << "," << col;
      ASSERT_EQ(cell(row, col).bg, 0) << row << "," << col;
    }
  }
}

}  // namespace
}  // namespace zel
