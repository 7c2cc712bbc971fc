// The set-up check: every folder and file a configuration names, looked
// for where the host keeps it. zeltran --check runs all of it; every run
// checks the areas at start-up, so that one broken area does not stop the
// others.
#pragma once

#include <string>
#include <vector>

#include "common/file_system.h"
#include "processor/loadcfg.h"

namespace zel {

struct SetupProblem {
  // The area table index the problem belongs to (the UNKNOWN entry for the
  // defaults); 0 for the inbound, DOWNLOAD.TXT and the batch file.
  int area = 0;
  std::string subject;  // "Area UTILS", "Unknown areas", "Inbound", ...
  // What was looked for, as configured and as the host path, and what was
  // found instead.
  std::string finding;

  std::string text() const { return subject + ": " + finding; }
};

// Each area's DOS folder, DIR file and message base (when it has one), the
// UNKNOWN entry's (the defaults) included, in table order.
std::vector<SetupProblem> checkAreas(FileSystem& fs, const AreaTable& areas);

// The inbound folder, then the areas and defaults, DOWNLOAD.TXT and the
// batch file (which must be executable).
std::vector<SetupProblem> checkSetup(FileSystem& fs, const Configuration& config);

// The start-up check of a run: marks run.brokenAreas and returns one line
// per broken area, naming it and all it lacks.
std::vector<std::string> findBrokenAreas(Run& run);

// Whether the area a tick file names (or UNKNOWN, which takes it) was found
// broken at start-up.
bool areaBroken(const Run& run, const std::string& area);

}  // namespace zel
