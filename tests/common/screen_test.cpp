/*
 * Checks the Screen model of an 80-by-25 grid of character cells: one-based positions that are
 * clamped to the grid, printing that stores every byte as a cell in the current colours, wrapping
 * after column 80, scrolling up past row 25, clearing, and a version counter that rises on visible
 * changes. Each test builds a fresh Screen and drives it through locate, color, print, printLine,
 * cls and the cursor setters. It then reads cells back with at and rowText, and the cursor with
 * cursorRow and cursorCol.
 */
#include "common/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace zel {
namespace {

// Fills every row with its own letter, so that scrolling shows.
void fillRows(Screen& s) {
  // Each row gets kCols - 1 characters, not kCols, because a write into the last column moves the
  // cursor on at once, and on row 25 that would already scroll.
  for (int row = 1; row <= Screen::kRows; ++row) {
    s.locate(row, 1);
    // Row 1 gets 'A' and row 25 gets 'Y', so after a scroll the first letter of each row shows how
    // far the content moved.
    s.print(std::string(Screen::kCols - 1, static_cast<char>('A' + row - 1)));
  }
}

std::string digits(int count) {
  std::string text;
  // The digits cycle from 0 to 9, so digits(12) is "012345678901", and a substring shows exactly
  // where a text was cut.
  for (int i = 0; i < count; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

TEST(ScreenTest, NewScreenIsBlankLightGreyOnBlackWithCursorHome) {
  Screen s;
  EXPECT_EQ(s.at(1, 1), (Cell{' ', 7, 0}));
  EXPECT_EQ(s.at(25, 80), (Cell{' ', 7, 0}));
  EXPECT_EQ(s.cursorRow(), 1);
  EXPECT_EQ(s.cursorCol(), 1);
  EXPECT_TRUE(s.cursorVisible());
}

TEST(ScreenTest, PrintWrapsAfterColumn80) {
  Screen s;
  const std::string text = digits(80);
  s.locate(22, 3);
  s.print(text);
  // From column 3, columns 3 to 80 take the first 78 digits. The last two go to columns 1 and 2 of
  // row 23, which leaves the cursor at column 3.
  EXPECT_EQ(s.rowText(22).substr(2), text.substr(0, 78));
  EXPECT_EQ(s.rowText(22).substr(0, 2), "  ");
  EXPECT_EQ(s.rowText(23).substr(0, 3), text.substr(78) + " ");
  EXPECT_EQ(s.cursorRow(), 23);
  EXPECT_EQ(s.cursorCol(), 3);

  // Writing into column 80 moves the cursor on at once.
  s.locate(5, 80);
  s.print("x");
  EXPECT_EQ(s.at(5, 80).ch, 'x');
  EXPECT_EQ(s.cursorRow(), 6);
  EXPECT_EQ(s.cursorCol(), 1);
}

TEST(ScreenTest, PrintPastTheLastRowScrollsUpInTheCurrentColour) {
  Screen s;
  fillRows(s);
  s.color(14, 1);
  s.locate(25, 75);
  s.print("0123456789");
  // The ten digits start at column 75, so 012345 fill columns 75 to 80 and the write into column
  // 80 scrolls once. Then 6789 go to columns 1 to 4 of the new blank last row, and the cursor ends
  // at column 5.
  EXPECT_EQ(s.rowText(1).substr(0, 3), "BBB");
  EXPECT_EQ(s.rowText(23).substr(0, 3), "XXX");
  EXPECT_EQ(s.rowText(24), std::string(74, 'Y') + "012345");
  EXPECT_EQ(s.rowText(25), "6789" + std::string(76, ' '));
  EXPECT_EQ(s.at(25, 1), (Cell{'6', 14, 1}));
  // The new last row is blanked in the colour that was current at the scroll (14 on 1), not in the
  // default 7 on 0, while the rows that moved up keep their own colours.
  EXPECT_EQ(s.at(25, 50), (Cell{' ', 14, 1}));
  EXPECT_EQ(s.at(24, 1), (Cell{'Y', 7, 0}));
  EXPECT_EQ(s.cursorRow(), 25);
  EXPECT_EQ(s.cursorCol(), 5);
}

TEST(ScreenTest, PrintEndingInColumn80OfTheLastRowScrolls) {
  Screen s;
  fillRows(s);
  s.locate(25, 71);
  s.print(digits(10));
  // Columns 71 to 80 take all ten digits. The write into column 80 scrolls even though nothing
  // follows, so the last row is left blank with the cursor at its start.
  EXPECT_EQ(s.rowText(24), std::string(70, 'Y') + digits(10));
  EXPECT_EQ(s.rowText(25), std::string(80, ' '));
  EXPECT_EQ(s.cursorRow(), 25);
  EXPECT_EQ(s.cursorCol(), 1);
}

TEST(ScreenTest, PrintLineMovesToTheNextRowOnlyOnce) {
  struct Case {
    int row, col;
    std::string text;
    int endRow;
  };
  // Each case gives where printLine starts, what it prints, and the row where it must end at
  // column 1. Text that already moved the cursor by filling column 80 gets no second line feed, so
  // 80 digits from column 1 end on row 11 and 81 digits on row 12. Empty text at column 80 still
  // moves just one row.
  const Case cases[] = {
      {10, 1, "abc", 11},      {10, 71, digits(10), 11},  // ends in column 80: no blank row after it
      {10, 1, digits(80), 11}, {10, 1, digits(81), 12},  {10, 5, "", 11}, {10, 80, "", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    Screen s;
    s.locate(c.row, c.col);
    s.printLine(c.text);
    EXPECT_EQ(s.cursorRow(), c.endRow);
    EXPECT_EQ(s.cursorCol(), 1);
  }
}

TEST(ScreenTest, PrintLineOnTheLastRowScrollsOnce) {
  {
    Screen s;
    fillRows(s);
    s.locate(25, 1);
    s.printLine("end");
    EXPECT_EQ(s.rowText(23).substr(0, 1), "X");
    // Row 25 held 79 Y's with column 80 blank. "end" overwrites the first three of them, and that
    // row moves up to row 24 in a single scroll.
    EXPECT_EQ(s.rowText(24), "end" + std::string(76, 'Y') + " ");
    EXPECT_EQ(s.rowText(25), std::string(80, ' '));
    EXPECT_EQ(s.cursorRow(), 25);
    EXPECT_EQ(s.cursorCol(), 1);
  }
  {
    Screen s;
    fillRows(s);
    s.locate(25, 71);
    s.printLine(digits(10));
    // Row 1 shows B, not C. That proves a single scroll: the one caused by writing column 80, with
    // none added for the line end.
    EXPECT_EQ(s.rowText(1).substr(0, 1), "B");
    EXPECT_EQ(s.rowText(24), std::string(70, 'Y') + digits(10));
    EXPECT_EQ(s.rowText(25), std::string(80, ' '));
  }
}

TEST(ScreenTest, ColourAppliesToWrittenCellsAndBackgroundsAboveSevenLoseEight) {
  Screen s;
  // A background of 9 is stored as 1 and 15 as 7, while foregrounds up to 15 are kept. Each
  // printed cell takes the colours current when it was written, and untouched cells stay 7 on 0.
  s.color(12, 9);
  EXPECT_EQ(s.fg(), 12);
  EXPECT_EQ(s.bg(), 1);
  s.print("a");
  s.color(15, 7);
  s.print("b");
  s.color(0, 15);
  s.print("c");
  EXPECT_EQ(s.at(1, 1), (Cell{'a', 12, 1}));
  EXPECT_EQ(s.at(1, 2), (Cell{'b', 15, 7}));
  EXPECT_EQ(s.at(1, 3), (Cell{'c', 0, 7}));
  EXPECT_EQ(s.at(1, 4), (Cell{' ', 7, 0}));
}

TEST(ScreenTest, ClsFillsWithTheCurrentColourAndHomesTheCursor) {
  Screen s;
  s.locate(10, 10);
  s.print("text");
  s.color(14, 4);
  s.cls();
  for (int row = 1; row <= Screen::kRows; ++row) {
    // ASSERT_EQ ends the test at the first wrong cell, instead of reporting up to 2000 of them.
    for (int col = 1; col <= Screen::kCols; ++col) ASSERT_EQ(s.at(row, col), (Cell{' ', 14, 4})) << row << "," << col;
  }
  EXPECT_EQ(s.cursorRow(), 1);
  EXPECT_EQ(s.cursorCol(), 1);
}

TEST(ScreenTest, EveryByteIsStoredAsIsAndNothingIsInterpreted) {
  Screen s;
  s.locate(3, 1);
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  s.print(all);
  for (int b = 0; b < 256; ++b) {
    // Byte b lands at row 3 + b / 80, column 1 + b % 80. The 256 bytes fill rows 3 to 5 and 16
    // cells of row 6, so the cursor ends at row 6, column 17.
    ASSERT_EQ(s.at(3 + b / 80, 1 + b % 80).ch, b) << b;
  }
  EXPECT_EQ(s.cursorRow(), 6);
  EXPECT_EQ(s.cursorCol(), 17);

  // A clear-screen sequence, CR, LF, tab, backspace and bell are just cells.
  Screen t;
  t.locate(2, 2);
  const std::string controls = "a\x1b[2J\r\n\t\b\x07z";
  t.print(controls);
  // Every control byte takes one cell, in order from column 2, and the cursor only advances by the
  // byte count.
  EXPECT_EQ(t.rowText(2).substr(1, controls.size()), controls);
  EXPECT_EQ(t.cursorRow(), 2);
  EXPECT_EQ(t.cursorCol(), 2 + static_cast<int>(controls.size()));
}

TEST(ScreenTest, PositionsOutsideTheScreenAreClamped) {
  Screen s;
  s.locate(0, 99);
  EXPECT_EQ(s.cursorRow(), 1);
  EXPECT_EQ(s.cursorCol(), 80);
  s.locate(30, -5);
  EXPECT_EQ(s.cursorRow(), 25);
  EXPECT_EQ(s.cursorCol(), 1);
  // at clamps the same way locate does, so an out-of-range position yields a reference to the
  // nearest corner cell.
  EXPECT_EQ(&s.at(0, 0), &s.at(1, 1));
  EXPECT_EQ(&s.at(26, 81), &s.at(25, 80));
}

TEST(ScreenTest, VersionGrowsWithEveryVisibleChange) {
  Screen s;
  uint64_t v = s.version();
  // grew reports whether the version rose since the previous check and then records the new value,
  // so each check covers only the call just before it.
  auto grew = [&] {
    const bool result = s.version() > v;
    v = s.version();
    return result;
  };
  s.print("x");
  EXPECT_TRUE(grew());
  s.locate(5, 5);
  EXPECT_TRUE(grew());
  s.setCursorShape(CursorShape::kBlock);
  EXPECT_TRUE(grew());
  EXPECT_EQ(s.cursorShape(), CursorShape::kBlock);
  s.setCursorVisible(false);
  EXPECT_TRUE(grew());
  EXPECT_FALSE(s.cursorVisible());
  s.cls();
  EXPECT_TRUE(grew());
  s.printLine("");
  EXPECT_TRUE(grew());
  // An empty print writes no cell and leaves the cursor where it was, so the version must stay the
  // same. An empty printLine still moves the cursor a row and counts as a change.
  s.print("");
  EXPECT_FALSE(grew());
}

}  // namespace
}  // namespace zel
