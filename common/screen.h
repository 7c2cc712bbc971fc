// The virtual PC text screen: 80 x 25 cells of code page 437 bytes with
// attributes, a cursor and BASIC-like operations. All screen behaviour of both
// programs is written against this class and tested on it; the terminal
// renderer only copies it to a real terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;  // 0-15
  uint8_t bg = 0;  // 0-7
  // Four bytes a cell let a cell be written as one word; the status screen
  // rewrites thousands of cells for every tick file.
  uint8_t unused = 0;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { kUnderline, kBlock };

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  // Neither program writes row 25, so a display of 80 x 24 shows every screen.
  static constexpr int kShownRows = 24;

  Screen();

  // Rows and columns count from 1, as on the PC. Out-of-range positions are
  // clamped to the screen.
  void locate(int row, int col);
  // Foreground 0-15; a background of 8-15 shows as that number minus 8.
  void color(int fg, int bg);
  // Writes bytes at the cursor in the current colour. After column 80 the
  // cursor wraps to column 1 of the next row; past row 25 the screen scrolls
  // up one row. Control bytes are stored as their glyphs, never interpreted.
  void print(std::string_view text);
  // print() followed by a move to column 1 of the next row (scrolling at the
  // bottom), like BASIC's PRINT without a trailing semicolon.
  void printLine(std::string_view text);
  // Fills every cell with a blank in the current colour; cursor to 1,1.
  void cls();

  void setCursorVisible(bool visible);
  void setCursorShape(CursorShape shape);

  const Cell& at(int row, int col) const;
  // The 80 bytes of a row, for tests and the headless status line.
  std::string rowText(int row) const;
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  bool cursorVisible() const { return cursorVisible_; }
  CursorShape cursorShape() const { return cursorShape_; }
  int fg() const { return fg_; }
  int bg() const { return bg_; }
  // Grows on every change, so a renderer can skip unchanged frames.
  uint64_t version() const { return version_; }

 private:
  void newline();
  void scrollUp();

  std::array<std::array<Cell, kCols>, kRows> cells_;
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  bool cursorVisible_ = true;
  CursorShape cursorShape_ = CursorShape::kUnderline;
  int fg_ = 7;
  int bg_ = 0;
  uint64_t version_ = 0;
};

}  // namespace zel
