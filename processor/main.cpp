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
  if (cmd.help) {
    std::fputs(zel::usageText().c_str(), stdout);
    return 0;
  }
  // The version block is printed as plain lines, also on a terminal.
  // So is a dry run's report, which has no full-screen display.
  const bool linesOnly = cmd.version || cmd.dryRun;
  std::unique_ptr<zel::Console> console = linesOnly ? zel::makeHeadlessConsole() : zel::makeHostConsole();
  zel::installStopSignals();
  // A reader that goes away (zeltran | head -1) must not end the run half
  // way: writes to it fail and are ignored instead.
  ::signal(SIGPIPE, SIG_IGN);
  zel::HostArchiveReader archives(zel::hostProcessRunner());
  zel::Host host{zel::hostFileSystem(), zel::systemClock(), zel::hostProcessRunner(), archives, *console};
  zel::Run run(host);
  int code = zel::runZeltran(cmd, run);
  console->finish(linesOnly ? "" : run.lastStatus);
  for (const std::string& note : run.hostNotes) std::fprintf(stderr, "%s\n", note.c_str());
  return code;
}
