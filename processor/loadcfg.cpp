/*
 * Loads the configuration file into a run and checks that the paths it names exist.
 * readConfiguration turns a missing, folder-typed or too-short file into a message.
 * configurationFrom trims every text field, gives folder values a closing backslash, puts the
 * areas from index 1 and adds a final UNKNOWN entry built from the header's defaults. LOADCFG
 * copies header and areas into the run, then checks the inbound folder, default DOS folder,
 * default PCB DIR file, DOWNLOAD.TXT and batch file in that order; the first failure goes through
 * fail, which never returns.
 */
#include "processor/loadcfg.h"

#include "common/dos_name.h"
#include "common/exists.h"
#include "common/text.h"
#include "processor/logs.h"

namespace zel {

namespace {

namespace h = layout::header;

struct ConfigError {
  std::string fileLine;
  std::string screenLine;
  bool keepEscHint = false;
  std::string path;  // the configured path, to name an unmapped drive
};

// Reports one configuration error and ends the run by throwing ProgramExit{1}. A dry run
// (readOnly) leaves the error file and the problem display untouched. When the configured path
// lies on an unmapped drive, a host note names the variable to set.
[[noreturn]] void fail(Run& run, const ConfigError& error) {
  // A dry run reports on standard error what a run writes to the error file.
  if (run.readOnly) run.hostNotes.push_back(error.fileLine);
  if (auto drive = run.fs.unmappedDrive(error.path)) run.hostNotes.push_back("zeltran: " + driveNotMapped(*drive));
  run.progress().alarm();
  if (!run.readOnly) replaceErrorFile(run, error.fileLine);
  run.progress().runEnds(error.keepEscHint);
  run.progress().status(error.screenLine);
  if (!run.readOnly) run.progress().problem(error.screenLine);
  throw ProgramExit{1};
}

[[noreturn]] void fail(Run& run, const std::string& message, const std::string& path = "") {
  fail(run, ConfigError{message, message, false, path});
}

// Drops the closing backslash asFolder added, so the folder itself can be looked up: "C:\IN\"
// gives "C:\IN". An empty string stays empty.
std::string withoutLast(const std::string& s) { return s.empty() ? s : s.substr(0, s.size() - 1); }

// Paths are built by appending a name to a folder value: one written
// without its closing backslash would glue the name onto the folder's. A
// field never filled in (NULs) stays as it is, and its error names it so.
std::string asFolder(std::string value) {
  if (!value.empty() && value.back() != '\\' && value.back() != '/' && value.back() != '\0') value += '\\';
  return value;
}

// Blanks go first, then trailing NULs, so an optional field left unfilled can end up empty, which
// LOADCFG reads as "not configured".
std::string cleanOptional(const std::string& raw) { return trimTrailingNuls(trimBlanks(raw)); }

// Only dosDir becomes a folder value; the other text fields are only trimmed.
Area entryFrom(const AreaRecord& r) {
  Area e = areaFrom(r);
  e.areaName = trimBlanks(e.areaName);
  e.dosDir = asFolder(trimBlanks(e.dosDir));
  e.pcbDirFile = trimBlanks(e.pcbDirFile);
  e.areaPassword = trimBlanks(e.areaPassword);
  e.msgBase = trimBlanks(e.msgBase);
  e.sendMsgsTo = trimBlanks(e.sendMsgsTo);
  e.msgSecurity = trimBlanks(e.msgSecurity);
  return e;
}

}  // namespace

std::string driveNotMapped(char drive) {
  return "drive " + std::string(1, drive) + ": is not mapped; set " + driveVariable(drive) +
         " to the folder that holds it";
}

std::optional<std::string> readConfiguration(FileSystem& fs, const std::string& name, ConfigFile& config) {
  if (!EXISTS(fs, name, kAttrFiles)) {
    // A folder exists, but not as what was asked for.
    if (EXISTS(fs, name, kAttrDirectory)) return "Error - configuration file " + name + " is a folder, not a file.";
    return "Error - configuration file " + name + " doesn't exist.";
  }
  ConfigReadResult read = readConfigFile(fs, name);
  const std::string prefix = "Config file error - The configuration file " + name;
  switch (read.status) {
    case ConfigReadStatus::kOk:
      break;
    case ConfigReadStatus::kShortHeader:
      return prefix + " is shorter than 313 bytes.";
    case ConfigReadStatus::kNegativeCount:
      return prefix + " has a negative area count.";
    case ConfigReadStatus::kShortAreas:
      return prefix + " holds fewer than its " + std::to_string(read.config.header.integer(h::kAreaCount)) + " areas.";
  }
  config = std::move(read.config);
  return std::nullopt;
}

Configuration configurationFrom(const ConfigFile& file) {
  Configuration c;
  c.header = file.header;
  // Slot 0 stays an empty Area, the records fill 1 to n, and UNKNOWN takes n + 1. With 3 areas the
  // table holds 5 entries and UNKNOWN is index 4.
  c.areas.entries.assign(file.areas.size() + 2, Area{});
  for (size_t i = 0; i < file.areas.size(); ++i) c.areas.entries[i + 1] = entryFrom(file.areas[i]);
  // Only name, DOS folder, PCB DIR file and message base are filled in; its other fields keep
  // their defaults.
  Area& unknown = c.areas.entries.back();
  unknown.areaName = "UNKNOWN";
  unknown.dosDir = asFolder(trimBlanks(c.header.text(h::kDefaultDosDir)));
  unknown.pcbDirFile = trimBlanks(c.header.text(h::kDefaultPcbDir));
  unknown.msgBase = trimBlanks(c.header.text(h::kDefaultMsgBase));
  c.inboundDir = asFolder(trimBlanks(c.header.text(h::kInboundDir)));
  c.downloadTxt = cleanOptional(c.header.text(h::kDownloadTxt));
  c.batchFile = cleanOptional(c.header.text(h::kBatchFile));
  return c;
}

void LOADCFG(Run& run, const std::string& configName) {
  FileSystem& fs = run.fs;
  run.configName = configName;
  ConfigFile file;
  if (std::optional<std::string> problem = readConfiguration(fs, configName, file)) {
    fail(run, *problem, configName);
  }
  Configuration c = configurationFrom(file);
  run.header = c.header;
  run.areas = std::move(c.areas);
  // Taken after the move, so they refer to the run's own table.
  const std::string& defaultDosDir = run.areas[run.areas.unknownIndex()].dosDir;
  const std::string& defaultPcbDir = run.areas[run.areas.unknownIndex()].pcbDirFile;

  run.inboundDir = c.inboundDir;
  if (run.inboundDir.empty()) fail(run, "Config file error - The Inbound directory was not specified");
  {
    const std::string d = withoutLast(run.inboundDir);
    if (!EXISTS(fs, d, kAttrDirectory)) {
      const std::string start = "Config file error - The Inbound directory " + d;
      // The error file's line and the screen's differ only by an extra blank before "doesn't".
      fail(run, ConfigError{start + "\\  doesn't exist.", start + "\\ doesn't exist.", false, d});
    }
    // Shown only once the folder is known to exist.
    run.progress().field(ProgressField::kInbound, run.inboundDir);
  }

  if (defaultDosDir.empty()) fail(run, "Config file error - The default DOS directory was not specified");
  {
    const std::string d = withoutLast(defaultDosDir);
    if (!EXISTS(fs, d, kAttrDirectory)) {
      fail(run, "Config file error - The default DOS directory " + d + "\\ doesn't exist.", d);
    }
  }

  if (defaultPcbDir.empty()) fail(run, "Config file error - The default PCB DIR file was not specified");
  // A file, not a folder, so it gets no closing backslash and is looked up as written.
  if (!EXISTS(fs, defaultPcbDir, kAttrFiles)) {
    fail(run, "Config file error - The default PCB DIR file " + defaultPcbDir + " doesn't exist.", defaultPcbDir);
  }

  run.downloadTxt = c.downloadTxt;
  // An empty value means none is configured and nothing is checked.
  if (!run.downloadTxt.empty() && !EXISTS(fs, run.downloadTxt, kAttrFiles)) {
    fail(run, "Config file error - The specified DOWNLOAD.TXT file " + run.downloadTxt + " doesn't exist.",
         run.downloadTxt);
  }

  run.batchFile = c.batchFile;
  if (!run.batchFile.empty()) {
    // A leading '@' is not part of the file name: it is dropped for the lookup, while
    // run.batchFile keeps it.
    const std::string name = run.batchFile[0] == '@' ? run.batchFile.substr(1) : run.batchFile;
    if (!EXISTS(fs, name, kAttrFiles)) {
      const std::string message = "Config file error - The specified batch file " + run.batchFile + " doesn't exist.";
      fail(run, ConfigError{message, message, true, name});
    }
  }
}

}  // namespace zel
