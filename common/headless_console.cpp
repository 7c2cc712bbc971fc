#include <cstdio>
#include <string>

#include "common/console.h"
#include "common/cp437.h"

namespace zel {

namespace {

// No terminal (cron, a pipe, CI): the screen lives in memory and only plain
// lines reach standard output, as UTF-8 glyphs so that no byte of a tick
// file can act as a control sequence in a log or a terminal.
class HeadlessConsole : public Console {
 public:
  int pollKey() override { return kNoKey; }
  // Nobody can answer: the same as Esc, so a caller never waits forever.
  int waitKey() override { return kKeyEsc; }
  void beep() override {}
  void tone(int, int) override {}
  void printLine(std::string_view text) override {
    screen_.printLine(text);
    writeLine(text);
  }
  void refresh(bool) override {}
  void finish(std::string_view lastStatus) override {
    if (!lastStatus.empty()) writeLine(lastStatus);
  }
  bool isTerminal() const override { return false; }

 private:
  static void writeLine(std::string_view text) {
    const std::string line = cp437ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
};

}  // namespace

std::unique_ptr<Console> makeHeadlessConsole() { return std::make_unique<HeadlessConsole>(); }

}  // namespace zel
