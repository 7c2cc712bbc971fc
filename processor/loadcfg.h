#pragma once

#include <optional>
#include <string>

#include "common/config_file.h"
#include "processor/run.h"

namespace zel {

// What a run takes from a configuration file, trimmed and cleaned as LOADCFG
// does: the header, the area table with its UNKNOWN entry (the defaults),
// the inbound folder, DOWNLOAD.TXT and the batch file. No path is checked.
struct Configuration {
  ConfigHeader header;
  AreaTable areas;
  std::string inboundDir;
  std::string downloadTxt;
  std::string batchFile;
};
Configuration configurationFrom(const ConfigFile& file);

// Reads the configuration file into config. Returns the message that says
// why it cannot be used (missing, a folder, shorter than its format says),
// or nullopt. File failures while reading throw FileError.
std::optional<std::string> readConfiguration(FileSystem& fs, const std::string& name, ConfigFile& config);

// "drive Q: is not mapped; set ZEL_DRIVE_Q to the folder that holds it".
std::string driveNotMapped(char drive);

// Reads and checks the configuration file: fills run.header, run.areas,
// run.inboundDir, run.downloadTxt and run.batchFile. Any configuration
// error replaces the error file with its message, shows it and throws
// ProgramExit{1}. File failures while reading throw FileError.
void LOADCFG(Run& run, const std::string& configName);

}  // namespace zel
