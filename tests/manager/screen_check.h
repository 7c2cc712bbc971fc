// Checks of the virtual screen for the manager's screen tests.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen.h"
#include "tests/support/scripted_console.h"

namespace zel::testing {

// The text at (row, col) and, when fg >= 0, its colour in every cell.
inline ::testing::AssertionResult textAt(const Screen& s, int row, int col, std::string_view text, int fg = -1,
                                         int bg = -1) {
  const std::string shown = s.rowText(row).substr(static_cast<size_t>(col - 1), text.size());
  if (shown != text) {
    return ::testing::AssertionFailure() << "row " << row << " col " << col << ": \"" << shown << "\" instead of \""
                                         << text << "\"";
  }
  for (size_t i = 0; fg >= 0 && i < text.size(); ++i) {
    const Cell& c = s.at(row, col + static_cast<int>(i));
    if (c.fg != fg || c.bg != bg) {
      return ::testing::AssertionFailure() << "row " << row << " col " << col + static_cast<int>(i) << ": colour "
                                           << int(c.fg) << " on " << int(c.bg) << " instead of " << fg << " on " << bg;
    }
  }
  return ::testing::AssertionSuccess();
}

// A scripted console that fails the test, instead of letting it run on
// forever, when a screen keeps waiting after the script is used up.
// It also keeps the screen as it was at every wait for a key and at every
// forced refresh (the start of a pause).
class GuardedConsole : public ScriptedConsole {
 public:
  int waitKey() override {
    if (keys.empty() && waitsPastScript > 200) throw std::runtime_error("the key script is used up");
    seen.push_back(screen());
    return ScriptedConsole::waitKey();
  }
  void refresh(bool force) override {
    ScriptedConsole::refresh(force);
    if (force) seen.push_back(screen());
  }
  std::vector<Screen> seen;
};

inline bool rowBlank(const Screen& s, int row) { return s.rowText(row) == std::string(80, ' '); }

// The keys of typed text, one per character.
inline std::vector<int> typed(std::string_view s) {
  std::vector<int> keys;
  for (char c : s) keys.push_back(static_cast<unsigned char>(c));
  return keys;
}

// Joins parts of a key script into the console's queue.
inline void scriptKeys(ScriptedConsole& console, std::initializer_list<std::vector<int>> parts) {
  console.keys.clear();
  for (const auto& p : parts) console.keys.insert(console.keys.end(), p.begin(), p.end());
}

}  // namespace zel::testing
