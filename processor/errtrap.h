// The run-time error trap: any failing file or system operation ends the
// run with one line in ZELTRAN.ERR naming the file it failed on and the
// location counter, and exit code 2.
#pragma once

#include <string>

#include "common/file_error.h"
#include "processor/run.h"

namespace zel {

// The error file line (without CR LF) for a BASIC error number.
std::string errorTrapLine(int errorNumber, const std::string& workPath, int location);

// Writes the line and returns the exit code 2. When the error file cannot
// be written the line goes to standard error instead. The line names the
// file of the operation that failed; a failure that names none (out of
// memory) names the file of the step in hand, if it named one.
int ERRTRAP(Run& run, const FileError& failure);
int ERRTRAP(Run& run, int errorNumber);

// The error file line for failure at the step in hand.
std::string errorTrapLine(const Run& run, const FileError& failure);

}  // namespace zel
