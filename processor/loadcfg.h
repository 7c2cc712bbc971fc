#pragma once

#include <string>

#include "processor/run.h"

namespace zel {

// Reads and checks the configuration file: fills run.header, run.areas,
// run.inboundDir, run.downloadTxt and run.batchFile. Any configuration
// error replaces the error file with its message, shows it and throws
// ProgramExit{1}. File failures while reading throw FileError.
void LOADCFG(Run& run, const std::string& configName);

}  // namespace zel
