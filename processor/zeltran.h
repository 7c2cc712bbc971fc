// The run driver: command line, start-up, the loop over the tick files,
// wrap-up, clean-up and the exit code.
#pragma once

#include <string>
#include <vector>

#include "processor/run.h"

namespace zel {

struct CommandLine {
  bool version = false;    // "/VER" or --version
  bool help = false;       // --help
  bool mono = false;       // "/M"
  bool bell = false;       // "/BELL": silences the alarm
  bool dryRun = false;     // --dry-run: tell what a run would do, change nothing
  std::string configName;  // the first argument that is not a switch, as typed
  int holdHours = 48;      // --hold HOURS: how long a tick file waits for its file
};

// A switch is a whole argument equal, ignoring case, to "/VER", "/M" or
// "/BELL" (a substring search would find "/M" inside a host path).
CommandLine parseArguments(const std::vector<std::string>& args);

std::vector<std::string> versionBlock();
std::string usageText();

// Runs the processor (or its dry run) and returns its exit code: 0 normal
// end (also no tick files, Esc, "/VER"), 1 missing or bad configuration or a
// vanished source file, 2 a run-time error caught by the error trap.
int runZeltran(const CommandLine& commandLine, Run& run);

}  // namespace zel
