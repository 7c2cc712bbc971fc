// zeltran --dry-run: what a run would do with each tick file of the inbound,
// changing no file.
#pragma once

#include <string>

#include "processor/run.h"

namespace zel {

// Loads the configuration and checks every tick file as a run would,
// printing one line per tick file on the console: imported into which area
// under which name, held back or deleted as a duplicate, or rejected with
// its reason and the name the tick file would get. Writes, renames and
// deletes nothing (no log, no error file, no lock). Returns 0, or 1 for a
// missing or bad configuration and 2 for a file that cannot be read, whose
// reason waits in run.hostNotes for standard error.
int dryRun(Run& run, const std::string& configName);

}  // namespace zel
