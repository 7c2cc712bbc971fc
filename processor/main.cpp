#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/archivers.h"
#include "common/clock.h"
#include "common/console.h"
#include "common/file_system.h"
#include "common/process_runner.h"
#include "processor/zeltran.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  zel::CommandLine cmd = zel::parseArguments(args);
  // Before anything is drawn or written: a mistyped option is not a
  // configuration file, and leaves no error file behind.
  if (!cmd.error.empty()) {
    std::fprintf(stderr, "zeltran: %s\n", cmd.error.c_str());
    std::fputs(zel::usageText().c_str(), stderr);
    return 1;
  }
  if (cmd.help) {
    std::fputs(zel::usageText().c_str(), stdout);
    return 0;
  }
  // The version block, the check's findings and a dry run's report are
  // printed as plain lines, also on a terminal.
  const bool linesOnly = cmd.version || cmd.check || cmd.dryRun;
  std::unique_ptr<zel::Console> console =
      linesOnly ? zel::makeHeadlessConsole(cmd.quiet) : zel::makeHostConsole(cmd.quiet);
  zel::installStopSignals();
  // A reader that goes away (zeltran | head -1) must not end the run half
  // way: writes to it fail and are ignored instead.
  ::signal(SIGPIPE, SIG_IGN);
  zel::HostArchiveReader archives(zel::hostProcessRunner());
  zel::Host host{zel::hostFileSystem(), zel::systemClock(), zel::hostProcessRunner(), archives, *console};
  zel::Run run(host);
  int code = zel::runZeltran(cmd, run);
  // Standard output gets the summary of a run that went through; a run that
  // failed has said why on standard error.
  console->finish(linesOnly || code != 0 ? "" : run.lastStatus);
  for (const std::string& note : run.hostNotes) std::fprintf(stderr, "%s\n", note.c_str());
  return code;
}
