/*
 * A Console whose keys come from the keys deque and which counts or records every output call in
 * public fields that tests can inspect.
 */
#include "tests/support/scripted_console.h"

namespace zel::testing {

int ScriptedConsole::pollKey() {
  if (keys.empty()) return kNoKey;
  int key = keys.front();
  keys.pop_front();
  return key;
}

int ScriptedConsole::waitKey() {
  if (keys.empty()) {
    // Counted, so a test can tell that a screen ran past its script.
    ++waitsPastScript;
    return kKeyEsc;
  }
  return pollKey();
}

void ScriptedConsole::printLine(std::string_view text) {
  lines.emplace_back(text);
  screen_.printLine(text);
}

void ScriptedConsole::refresh(bool force) {
  ++refreshes;
  if (force) ++forcedRefreshes;
}

void ScriptedConsole::finish(std::string_view status) {
  finished = true;
  lastStatus = std::string(status);
}

}  // namespace zel::testing
