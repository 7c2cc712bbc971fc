#include "manager/editor.h"

#include <algorithm>

namespace zel {

void EDITOR(Keyboard& keyboard, std::string& text, int firstCol, int lastCol, int& key) {
  Screen& screen = keyboard.screen();
  const int width = lastCol - firstCol + 1;
  const int row = screen.cursorRow();
  bool insert = false;

  std::string buffer(static_cast<size_t>(width), ' ');
  buffer.replace(0, std::min(text.size(), buffer.size()), text.substr(0, buffer.size()));
  int position = std::clamp(screen.cursorCol() - firstCol + 1, 1, width);

  screen.locate(row, firstCol);
  screen.print(buffer);
  // Writes the buffer from position to its end with the cursor hidden.
  auto rewriteFrom = [&](int from) {
    screen.setCursorVisible(false);
    screen.locate(row, firstCol + from - 1);
    screen.print(std::string_view(buffer).substr(static_cast<size_t>(from - 1)));
  };

  // After a character typed on the last position the cursor stands just
  // past the field: the field is full, and what was typed stays.
  bool pastEnd = false;
  auto refuse = [&] { keyboard.console().beep(); };

  for (;;) {
    screen.locate(row, std::min(firstCol + position - 1 + (pastEnd ? 1 : 0), Screen::kCols));
    screen.setCursorVisible(true);
    key = keyboard.waitKey();
    bool ends = false;
    const bool wasPastEnd = pastEnd;
    pastEnd = false;
    if (key == kKeyBackspace) {
      if (!wasPastEnd) --position;
      if (position >= 1) {
        if (insert) {
          buffer.erase(static_cast<size_t>(position - 1), 1);
          buffer.push_back(' ');
        } else {
          buffer[static_cast<size_t>(position - 1)] = ' ';
        }
        rewriteFrom(position);
      }
    } else if (key >= 32 && key <= 254) {
      const char c = static_cast<char>(key);
      if (wasPastEnd || (insert && buffer.back() != ' ')) {
        // A full field takes no more characters.
        refuse();
        pastEnd = wasPastEnd;
      } else {
        if (insert) {
          buffer.insert(buffer.begin() + (position - 1), c);
          buffer.pop_back();
          rewriteFrom(position);
        } else {
          buffer[static_cast<size_t>(position - 1)] = c;
          screen.setCursorVisible(false);
          screen.locate(row, firstCol + position - 1);
          screen.print(std::string(1, c));
        }
        if (position < width) {
          ++position;
        } else {
          pastEnd = true;
        }
      }
    } else if (key == kKeyLeft) {
      if (!wasPastEnd) --position;
    } else if (key == kKeyRight) {
      ++position;
    } else if (key == kKeyHome) {
      position = 1;
    } else if (key == kKeyEnd) {
      const size_t last = buffer.find_last_not_of(' ');
      position = last == std::string::npos ? 1 : std::min(static_cast<int>(last) + 2, width);
    } else if (key == kKeyIns) {
      insert = !insert;
      pastEnd = wasPastEnd;
      // Insert shows the half-height block, overwrite the underline.
      screen.setCursorShape(insert ? CursorShape::kBlock : CursorShape::kUnderline);
    } else if (key == kKeyDel) {
      pastEnd = wasPastEnd;
      if (!wasPastEnd) {
        buffer.erase(static_cast<size_t>(position - 1), 1);
        buffer.push_back(' ');
        rewriteFrom(position);
      }
    } else {
      // Enter, Esc and every key the editor does not handle.
      ends = true;
    }
    if (ends || position < 1 || position > width) break;
  }

  const size_t last = buffer.find_last_not_of(' ');
  text = last == std::string::npos ? std::string() : buffer.substr(0, last + 1);
}

}  // namespace zel
