#include <cstdio>
#include <string>

#include "common/console.h"
#include "common/cp437.h"
#include "common/text.h"

namespace zel {

namespace {

// No terminal (cron, a pipe, CI): the screen lives in memory and only plain
// lines reach standard output, problems standard error, as UTF-8 glyphs so
// that no byte of a tick file can act as a control sequence in a log or a
// terminal.
class HeadlessConsole : public Console {
 public:
  explicit HeadlessConsole(bool quiet) : quiet_(quiet) {}
  int pollKey() override { return kNoKey; }
  // Nobody can answer: the same as Esc, so a caller never waits forever.
  int waitKey() override { return kKeyEsc; }
  void beep() override {}
  void tone(int, int) override {}
  void printLine(std::string_view text) override {
    screen_.printLine(text);
    if (!quiet_) writeLine(stdout, text);
  }
  // Problems name tick files and values that peers chose; they often end
  // up in mail, so control bytes become blanks as in the log.
  void printProblem(std::string_view text) override { writeLine(stderr, blankControlBytes(text)); }
  void refresh(bool) override {}
  void finish(std::string_view lastStatus) override {
    if (!lastStatus.empty() && !quiet_) writeLine(stdout, lastStatus);
  }
  bool isTerminal() const override { return false; }

 private:
  static void writeLine(FILE* stream, std::string_view text) {
    const std::string line = cp437ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
  }

  bool quiet_;
};

}  // namespace

std::unique_ptr<Console> makeHeadlessConsole(bool quiet) { return std::make_unique<HeadlessConsole>(quiet); }

}  // namespace zel
