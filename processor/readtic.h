// Reading and checking one tick file.
#pragma once

#include <string>

#include "processor/run.h"

namespace zel {

// Reads the tick file at tickPath (also the work path on entry) into
// run.tick and validates it. A rejected tick file is renamed to the
// extension of its reason (or deleted when that name exists), reported on
// the status line and in the log, and run.tick.area becomes "ERROR".
void READTIC(Run& run, std::string tickPath);

// The path up to, not including, its first "." followed by extension
// (".ERR", ".DUP", ...): the rename target of a rejected or held tick file.
std::string renamedTickPath(const std::string& tickPath, const std::string& extension);

}  // namespace zel
