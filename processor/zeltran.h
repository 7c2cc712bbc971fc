// The run driver: command line, start-up, the loop over the tick files,
// wrap-up, clean-up and the exit code.
#pragma once

#include <string>
#include <vector>

#include "processor/run.h"

namespace zel {

struct CommandLine {
  bool version = false;    // "/VER" or --version
  bool help = false;       // --help or -h
  bool mono = false;       // "/M"
  bool bell = false;       // "/BELL": silences the alarm
  bool quiet = false;      // --quiet: nothing on standard output
  bool check = false;      // --check: the set-up check only
  bool dryRun = false;     // --dry-run: tell what a run would do, change nothing
  int holdHours = 48;      // --hold HOURS: how long a tick file waits for its file
  std::string configName;  // the argument that is not a switch, as typed
  // Why the arguments cannot be used (an unknown option, an extra argument,
  // a bad value), for standard error with the usage text; empty when they
  // can.
  std::string error;
};

// A DOS switch is a whole argument equal, ignoring case, to "/VER", "/M" or
// "/BELL" (a substring search would find "/M" inside a host path). Options
// start with "-"; after "--" every argument is a file name.
CommandLine parseArguments(const std::vector<std::string>& args);

// sysexits' EX_TEMPFAIL: cron and the mailer may simply try again later.
inline constexpr int kExitAnotherRunActive = 75;

// The largest --hold value: more than eleven years.
inline constexpr int kMaxHoldHours = 100000;

std::vector<std::string> versionBlock();
std::string usageText();

// Runs the processor (or its dry run, or --check) and returns its exit code:
// 0 normal end (also no tick files, Esc, "/VER", a sound --check), 1 missing
// or bad configuration (or problems found by --check), 2 a run-time error
// caught by the error trap or a delivered file that vanished, 75 another run
// holds the folders.
int runZeltran(const CommandLine& commandLine, Run& run);

}  // namespace zel
