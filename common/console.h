// The console as the programs see it: the virtual screen, a non-waiting
// keyboard, the speaker and plain output lines. Implementations: a real
// terminal (ncursesw), headless (no terminal: cron, pipes, CI) and the
// scripted console of the tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/key_codes.h"
#include "common/screen.h"

namespace zel {

class Console {
 public:
  virtual ~Console() = default;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // Non-waiting read of one key; kNoKey when none is waiting.
  virtual int pollKey() = 0;
  // Waits for one key (the manager's screens).
  virtual int waitKey() = 0;
  // The plain console beep.
  virtual void beep() = 0;
  // A tone of hz for ticks timer ticks (about 55 ms each). On a host only
  // audible tones ring the bell; inaudible ones are pauses.
  virtual void tone(int hz, int ticks) = 0;
  // Text printed as a plain console line (version block, vanished file,
  // "Executing" line): a line on standard output when headless.
  virtual void printLine(std::string_view text) = 0;
  // A problem the operator must hear of (a rejected tick file, an error that
  // ends the run), as a plain console line: on a terminal as printLine;
  // headless one line on standard error, so that cron tells it from the
  // summary on standard output.
  virtual void printProblem(std::string_view text) { printLine(text); }
  // Brings the real display up to date with the screen. Without force the
  // implementation may skip frames to keep long runs fast.
  virtual void refresh(bool force) = 0;
  // Called once when the program ends: headless prints the last status line
  // given; a terminal leaves the last screen visible.
  virtual void finish(std::string_view lastStatus) = 0;
  // True when a real terminal shows the screen.
  virtual bool isTerminal() const = 0;
  // True when the real display has fewer than 80 columns or 24 rows, so a
  // full screen cannot be shown.
  virtual bool tooSmall() const { return false; }
  // From now on, whenever the real display becomes smaller than 80 x 24 (a
  // terminal window made smaller), it shows only one line asking to enlarge
  // it, keys typed meanwhile are dropped (nobody can see what they would
  // do), and the whole screen is drawn again once it is large enough. For
  // screens that cannot be used cut off; without it a smaller display shows
  // the part of the screen that fits.
  virtual void holdWhileTooSmall() {}
  // Hands the terminal to a child process and takes it back afterwards.
  virtual void suspend() {}
  virtual void resume() {}

 protected:
  Screen screen_;
};

// What a display too small for the screen shows while held (see
// Console::holdWhileTooSmall): "Please enlarge the terminal to at least 80 x 24".
std::string enlargeNotice();

// A terminal console when standard output is a tty, else headless. quiet
// applies to headless only.
std::unique_ptr<Console> makeHostConsole(bool quiet = false);
// Always headless: the screen lives in memory, the keyboard is empty,
// printLine and finish write to standard output (nothing when quiet),
// printProblem to standard error.
std::unique_ptr<Console> makeHeadlessConsole(bool quiet = false);

// SIGINT, SIGTERM and SIGHUP set a flag instead of killing the process, so a
// run can stop between tick files as it does for Esc. SIGPIPE is ignored.
void installStopSignals();
bool stopRequested();
void clearStopRequest();  // for tests

}  // namespace zel
