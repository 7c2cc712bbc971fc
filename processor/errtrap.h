// The run-time error trap: any failing file or system operation ends the
// run with one line in ZELTRAN.ERR naming the work path and the location
// counter, and exit code 2.
#pragma once

#include <string>

#include "processor/run.h"

namespace zel {

// The error file line (without CR LF) for a BASIC error number.
std::string errorTrapLine(int errorNumber, const std::string& workPath, int location);

// Writes the line and returns the exit code 2. When the error file cannot
// be written the line goes to standard error instead.
int ERRTRAP(Run& run, int errorNumber);

}  // namespace zel
