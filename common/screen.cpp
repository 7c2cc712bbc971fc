#include "common/screen.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace zel {

Screen::Screen() { cls(); }

void Screen::locate(int row, int col) {
  cursorRow_ = std::clamp(row, 1, kRows);
  cursorCol_ = std::clamp(col, 1, kCols);
  ++version_;
}

void Screen::color(int fg, int bg) {
  // Foregrounds 16-31 are the blinking ones; the blink is not kept.
  fg_ = fg & 15;
  bg_ = bg & 7;
}

void Screen::print(std::string_view text) {
  if (text.empty()) return;
  // A cell is written as one 32-bit word (the colours, with the character
  // or-ed in) rather than as three bytes.
  static_assert(sizeof(Cell) == sizeof(uint32_t) && offsetof(Cell, ch) == 0);
  const Cell colours{0, static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_)};
  uint32_t base;
  std::memcpy(&base, &colours, sizeof base);
  constexpr int kCharShift = std::endian::native == std::endian::little ? 0 : 24;
  // Row by row: a run keeps the status screen's many padded fields cheap.
  while (!text.empty()) {
    const size_t room = static_cast<size_t>(kCols - cursorCol_ + 1);
    const size_t n = std::min(room, text.size());
    auto* out = reinterpret_cast<unsigned char*>(&cells_[cursorRow_ - 1][cursorCol_ - 1]);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto cell = [&](size_t i) { return base | (static_cast<uint32_t>(in[i]) << kCharShift); };
    // Four cells at a time, which the compiler turns into one vector store.
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const uint32_t words[4] = {cell(i), cell(i + 1), cell(i + 2), cell(i + 3)};
      std::memcpy(out + i * sizeof base, words, sizeof words);
    }
    for (; i < n; ++i) {
      const uint32_t word = cell(i);
      std::memcpy(out + i * sizeof word, &word, sizeof word);
    }
    text.remove_prefix(n);
    if (n == room) {
      newline();
    } else {
      cursorCol_ += static_cast<int>(n);
    }
  }
  ++version_;
}

void Screen::printLine(std::string_view text) {
  print(text);
  // A text that filled the row up to column 80 has already moved the cursor
  // to the next row; BASIC's newline adds no second one.
  const bool endedAtLastColumn = !text.empty() && cursorCol_ == 1;
  if (!endedAtLastColumn) newline();
  ++version_;
}

void Screen::cls() {
  for (auto& row : cells_) row.fill(Cell{' ', static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_)});
  cursorRow_ = 1;
  cursorCol_ = 1;
  ++version_;
}

void Screen::setCursorVisible(bool visible) {
  if (cursorVisible_ == visible) return;
  cursorVisible_ = visible;
  ++version_;
}

void Screen::setCursorShape(CursorShape shape) {
  if (cursorShape_ == shape) return;
  cursorShape_ = shape;
  ++version_;
}

const Cell& Screen::at(int row, int col) const {
  return cells_[std::clamp(row, 1, kRows) - 1][std::clamp(col, 1, kCols) - 1];
}

std::string Screen::rowText(int row) const {
  const auto& cells = cells_[std::clamp(row, 1, kRows) - 1];
  std::string text(kCols, ' ');
  for (int col = 0; col < kCols; ++col) text[col] = static_cast<char>(cells[col].ch);
  return text;
}

void Screen::newline() {
  cursorCol_ = 1;
  if (cursorRow_ == kRows) {
    scrollUp();
  } else {
    ++cursorRow_;
  }
}

void Screen::scrollUp() {
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_[kRows - 1].fill(Cell{' ', static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_)});
}

}  // namespace zel
