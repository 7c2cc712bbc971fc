// A console for tests: keys come from a script, output is recorded, the
// screen is the in-memory one of every console.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"

namespace zel::testing {

class ScriptedConsole : public Console {
 public:
  // Returns the next scripted key, kNoKey when the script is used up.
  int pollKey() override;
  // Returns the next scripted key, Esc when the script is used up, so that a
  // screen waiting for a key always ends.
  int waitKey() override;
  void beep() override { ++beeps; }
  void tone(int hz, int ticks) override { tones.emplace_back(hz, ticks); }
  // Recorded, and printed on the screen as BASIC's PRINT would.
  void printLine(std::string_view text) override;
  // Recorded apart: what a headless run sends to standard error.
  void printProblem(std::string_view text) override { problems.emplace_back(text); }
  void refresh(bool force) override;
  void finish(std::string_view lastStatus) override;
  bool isTerminal() const override { return false; }
  void suspend() override { ++suspends; }
  void resume() override { ++resumes; }

  std::deque<int> keys;
  std::vector<std::string> lines;
  std::vector<std::string> problems;
  int beeps = 0;
  std::vector<std::pair<int, int>> tones;
  int refreshes = 0;
  int forcedRefreshes = 0;
  int suspends = 0;
  int resumes = 0;
  bool finished = false;
  std::string lastStatus;
  // How many times waitKey() found the script used up.
  int waitsPastScript = 0;
};

}  // namespace zel::testing
