#include "common/console.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace zel {
namespace {

// The headless console writes the UTF-8 glyphs, so a tick file's bytes can
// never act on the terminal or log that receives standard output.
TEST(HeadlessConsoleTest, PrintsLinesAndTheLastStatusAsGlyphs) {
  std::unique_ptr<Console> console = makeHeadlessConsole();
  EXPECT_FALSE(console->isTerminal());
  EXPECT_EQ(console->pollKey(), kNoKey);
  EXPECT_EQ(console->waitKey(), kKeyEsc);
  ::testing::internal::CaptureStdout();
  console->beep();
  console->tone(700, 1);
  console->refresh(true);
  console->printLine("Executing \x1b[2J\xFB");
  console->finish("Done \x07");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Executing \xE2\x86\x90[2J\xE2\x88\x9A\n"
            "Done \xE2\x80\xA2\n");
  EXPECT_EQ(console->screen().rowText(1).substr(0, 15), "Executing \x1b[2J\xFB");
  EXPECT_EQ(console->screen().cursorRow(), 2);
}

TEST(HeadlessConsoleTest, EmptyLastStatusPrintsNothing) {
  std::unique_ptr<Console> console = makeHeadlessConsole();
  ::testing::internal::CaptureStdout();
  console->finish("");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Problems go to standard error alone, control bytes blanked as in the log;
// quiet keeps standard output empty but not standard error.
TEST(HeadlessConsoleTest, ProblemsGoToStandardErrorAndQuietSilencesOutput) {
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    std::unique_ptr<Console> console = makeHeadlessConsole(quiet);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    console->printLine("Executing X");
    console->printProblem("Rejected \x1b[2JA.TIC\xFB");
    console->finish("1 file(s) processed");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Rejected  [2JA.TIC\xE2\x88\x9A\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), quiet ? "" : "Executing X\n1 file(s) processed\n");
  }
}

TEST(StopSignalTest, InterruptHangUpAndTerminateSetTheStopFlag) {
  installStopSignals();
  for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
    clearStopRequest();
    EXPECT_FALSE(stopRequested());
    ::raise(sig);
    EXPECT_TRUE(stopRequested()) << sig;
  }
  clearStopRequest();
  signal(SIGINT, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace
}  // namespace zel
