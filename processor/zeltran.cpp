#include "processor/zeltran.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <variant>

#include "common/exists.h"
#include "common/file_error.h"
#include "common/text.h"
#include "processor/dos_services.h"
#include "processor/dryrun.h"
#include "processor/errtrap.h"
#include "processor/getdiz.h"
#include "processor/import.h"
#include "processor/loadcfg.h"
#include "processor/logs.h"
#include "processor/msgappend.h"
#include "processor/msgpost.h"
#include "processor/readtic.h"
#include "processor/setup_check.h"

namespace zel {

namespace {

constexpr char kNoConfig[] = "No Configuration file specified";
// The log line of an area the start-up check found broken.
constexpr char kBrokenAreaLog[] = "X - ";

int secondsOfDay(const LocalDateTime& t) {
  return static_cast<int>(std::lround(t.hour * 3600 + t.minute * 60 + t.second + t.millisecond / 1000.0));
}

void removeIfPresent(Run& run, const std::string& name) {
  if (EXISTS(run.fs, name, kAttrFiles)) run.fs.remove(name);
}

void cleanUp(Run& run) {
  removeIfPresent(run, kListFile);
  run.progress().programEnds();
}

// One tick file: read and check it, then place, list, announce and record
// what it delivered.
void processTick(Run& run, const std::string& name) {
  const std::string tickPath = run.inboundDir + name;
  Step step(run, 6, tickPath);
  run.progress().number(ProgressField::kTickNumber, run.tickIndex);
  run.progress().field(ProgressField::kTickName, name);
  run.progress().status("Gathering info from - " + tickPath);
  const TickRead read = READTIC(run, tickPath);

  Step check(run, 7);
  const Tick* tick = std::get_if<Tick>(&read);
  if (tick == nullptr || tick->area == kSkippedArea) {
    --run.importedCount;
    run.progress().status("An error was detected in " + run.workPath + "... Skipping");
    return;
  }
  importTick(run, *tick);
}

// Returns false when the operator stopped the run.
bool processTicks(Run& run) {
  for (run.tickIndex = 1; run.tickIndex <= run.totalTicks; ++run.tickIndex) {
    run.progress().tickStarts();
    const int key = run.console.pollKey();
    if (key == kKeyEsc || stopRequested()) return false;
    processTick(run, run.tickList[static_cast<size_t>(run.tickIndex - 1)]);
  }
  return true;
}

// Only the tick files this run listed: one a mailer delivered since has not
// been processed, and deleting it would lose its file.
void deleteProcessedTicks(Run& run) {
  Step step(run, 24);
  if (run.ticFilesKept()) return;
  run.progress().ticksDone();
  run.progress().status("Deleting all Tick files... ");
  const std::string pattern = run.inboundDir + "*.TIC";
  if (!EXISTS(run.fs, pattern, kAttrFiles)) return;
  std::vector<std::string> processed;
  processed.reserve(run.tickList.size());
  for (const std::string& name : run.tickList) {
    const std::string path = run.inboundDir + name;
    const auto& alone = run.ticksLeftAlone;
    if (std::find(alone.begin(), alone.end(), path) == alone.end()) processed.push_back(path);
  }
  run.fs.removeFiles(processed);
}

void wrapUp(Run& run, int runStart) {
  {
    Step step(run, 23);
    if (run.messagesPending) postAnnouncements(run);
  }
  deleteProcessedTicks(run);
  {
    Step step(run, 25);
    if (EXISTS(run.fs, "*.MSG", kAttrFiles)) run.fs.removeMatching("*.MSG");
  }
  {
    Step step(run, 26);
    if (run.loggingOn()) run.progress().logLines({closingBanner(run.host.clock.now())});
  }
  {
    Step step(run, 27);
    run.progress().runEnds(false);
  }
  Step step(run, 28);
  auto seconds = static_cast<int16_t>(secondsOfDay(run.host.clock.now()) - runStart);
  run.progress().status(std::to_string(run.totalTicks) + " file(s) processed and " + std::to_string(run.importedCount) +
                        " imported in " + std::to_string(seconds) + " seconds!");
}

// Loads the configuration and lists the tick files under the directory
// lock. Returns the exit code when the run ends here.
std::optional<int> prepare(Run& run, const CommandLine& cmd) {
  {
    Step step(run, 1, cmd.configName);
    run.progress().status("Reading config file - " + cmd.configName);
    LOADCFG(run, cmd.configName);
  }
  // Overlapping runs (cron, a mailer event firing twice) would process the
  // same tick files twice and interleave their writes.
  Step step(run, 2, run.inboundDir);
  run.directoryLock = run.fs.tryLockDirectories({".", run.inboundDir.substr(0, run.inboundDir.size() - 1)});
  if (!run.directoryLock) {
    // Not an error of this run: the next one simply goes ahead, so the
    // error file is left alone.
    const std::string message = "Another Zeltran run is active";
    run.progress().status(message);
    run.progress().problem(message);
    return kExitAnotherRunActive;
  }
  // A broken area holds only its own tick files; the sysop hears of it on
  // every run until it is repaired.
  const std::vector<std::string> brokenAreas = findBrokenAreas(run);
  for (const std::string& line : brokenAreas) run.progress().problem(line);
  const std::string pattern = run.inboundDir + "*.TIC";
  run.workPath = pattern;
  run.tickList.assign(1, pattern);
  run.progress().status("Searching for Tick files - " + pattern);
  run.totalTicks = DIRLIST(run.fs, run.tickList);
  if (run.totalTicks == 0) {
    run.progress().status("No .TIC files to process in " + run.inboundDir);
    cleanUp(run);
    return 0;
  }
  if (run.loggingOn()) {
    run.progress().logLines({openingBanner(run.inboundDir, run.host.clock.now())});
    for (const std::string& line : brokenAreas) run.progress().logLines({kBrokenAreaLog + line});
  }
  return std::nullopt;
}

// --check: one line per problem of the configuration and the paths it
// names. Writes nothing, so not even the error trap may run.
int checkConfiguration(const CommandLine& cmd, Run& run) {
  std::vector<std::string> lines;
  ConfigFile file;
  try {
    if (std::optional<std::string> problem = readConfiguration(run.fs, cmd.configName, file)) {
      lines.push_back(*problem);
      if (std::optional<char> drive = run.fs.unmappedDrive(cmd.configName)) lines.push_back(driveNotMapped(*drive));
    } else {
      for (const SetupProblem& p : checkSetup(run.fs, configurationFrom(file))) lines.push_back(p.text());
    }
  } catch (const FileError& e) {
    lines.push_back("Error - configuration file " + cmd.configName + " cannot be read: " + e.what());
  }
  for (const std::string& line : lines) run.console.printLine(line);
  return lines.empty() ? 0 : 1;
}

int runProcessor(const CommandLine& cmd, Run& run) {
  const int runStart = secondsOfDay(run.host.clock.now());
  run.alarmOn = !cmd.bell;
  run.monoMode = cmd.mono;
  if (cmd.version) {
    for (const std::string& line : versionBlock()) run.console.printLine(line);
    return 0;
  }
  if (cmd.check) return checkConfiguration(cmd, run);

  run.progress().runStarts();
  if (cmd.configName.empty()) {
    run.progress().alarm();
    const LocalDateTime now = run.host.clock.now();
    ERRLINE(run, formatDateLong(now) + " - " + formatTimeLong(now) + " - " + kNoConfig);
    run.progress().runEnds(false);
    run.progress().status(std::string(kNoConfig) + "!");
    run.progress().problem(std::string(kNoConfig) + "!");
    return 1;
  }
  if (const std::optional<int> code = prepare(run, cmd)) return *code;

  Step step(run, 5);
  run.progress().status("");
  run.progress().number(ProgressField::kTickTotal, run.totalTicks);
  run.importedCount = run.totalTicks;
  if (!processTicks(run)) {
    run.progress().runEnds(false);
    // The banner goes first so that its "Updating" message does not replace
    // the reason on the screen.
    if (run.loggingOn()) run.progress().logLines({abortBanner(run.host.clock.now())});
    run.progress().status("Operation aborted from console!");
    cleanUp(run);
    return 0;
  }
  wrapUp(run, runStart);
  cleanUp(run);
  return 0;
}

// A whole number of hours from 0 to kMaxHoldHours, digits only.
std::optional<int> holdHoursFrom(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int hours = std::stoi(text);
  if (hours > kMaxHoldHours) return std::nullopt;
  return hours;
}

// The flag an argument sets: DOS switches in any case, options as written.
bool CommandLine::*flagOf(const std::string& arg) {
  const std::string upper = upperAscii(arg);
  if (upper == "/VER" || arg == "--version") return &CommandLine::version;
  if (upper == "/M") return &CommandLine::mono;
  if (upper == "/BELL") return &CommandLine::bell;
  if (arg == "--help" || arg == "-h") return &CommandLine::help;
  if (arg == "--quiet") return &CommandLine::quiet;
  if (arg == "--check") return &CommandLine::check;
  if (arg == "--dry-run") return &CommandLine::dryRun;
  return nullptr;
}

}  // namespace

CommandLine parseArguments(const std::vector<std::string>& args) {
  CommandLine cmd;
  // The first refusal is the one reported.
  auto refuse = [&cmd](const std::string& why) {
    if (cmd.error.empty()) cmd.error = why;
  };
  bool onlyNames = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!onlyNames) {
      if (arg == "--") {
        onlyNames = true;
        continue;
      }
      if (bool CommandLine::*flag = flagOf(arg)) {
        cmd.*flag = true;
        continue;
      }
      if (arg == "--hold" || arg.starts_with("--hold=")) {
        std::string value;
        if (arg != "--hold") {
          value = arg.substr(7);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        }
        if (std::optional<int> hours = holdHoursFrom(value)) {
          cmd.holdHours = *hours;
        } else {
          refuse("--hold takes a whole number of hours from 0 to " + std::to_string(kMaxHoldHours) + ", not '" + value +
                 "'");
        }
        continue;
      }
      if (arg.starts_with("-")) {
        refuse("unknown option '" + arg + "'");
        continue;
      }
    }
    if (cmd.configName.empty()) {
      cmd.configName = arg;
    } else {
      refuse("one configuration file only: '" + arg + "' is one too many");
    }
  }
  if (cmd.check && cmd.dryRun) refuse("--check and --dry-run exclude each other");
  // Both promise to write nothing, so they have no error file to report to.
  if ((cmd.check || cmd.dryRun) && cmd.configName.empty() && !cmd.version && !cmd.help) {
    refuse(std::string(cmd.check ? "--check" : "--dry-run") + " needs a configuration file");
  }
  return cmd;
}

std::vector<std::string> versionBlock() {
  return {std::string("Program:  ") + kProductName, std::string("Version:  ") + kVersion,
          std::string("Compiled: ") + kCompiled};
}

std::string usageText() {
  return "Usage: zeltran [--quiet] [--hold HOURS] CONFIGFILE [/M] [/BELL]\n"
         "       zeltran --check CONFIGFILE\n"
         "       zeltran --dry-run CONFIGFILE\n"
         "       zeltran /VER | --version | --help\n"
         "\n"
         "Processes the tick files (*.TIC) of the inbound directory named in CONFIGFILE:\n"
         "checks each one, files the delivered file into its area, writes the PCBoard\n"
         "DIR listing, DOWNLOAD.TXT and the activity log ZELTRAN.LOG.\n"
         "\n"
         "  --check       check every folder and file the configuration names, one line\n"
         "                per problem; writes nothing\n"
         "  --dry-run     tell what a run would do with each tick file; changes nothing\n"
         "  --hold HOURS  how long a tick file waits for its delivered file (default 48;\n"
         "                0 rejects it at once)\n"
         "  --quiet       nothing on standard output; problems still go to standard error\n"
         "  /M            monochrome screen\n"
         "  /BELL         no alarm on errors\n"
         "  /VER          show the version and stop\n"
         "\n"
         "DOS drive letters in the configuration map to host folders through the\n"
         "environment, for example ZEL_DRIVE_C=/srv/bbs. Paths without a drive letter\n"
         "are host paths. Exit codes: 0 done, 1 configuration or command line error,\n"
         "2 run-time error (see ZELTRAN.ERR), 75 another run is active.\n";
}

int runZeltran(const CommandLine& commandLine, Run& run) {
  if (commandLine.dryRun && !commandLine.version) return dryRun(run, commandLine.configName);
  try {
    return runProcessor(commandLine, run);
  } catch (const ProgramExit& e) {
    return e.code;
  } catch (const FileError& e) {
    return ERRTRAP(run, e.basicError());
  } catch (const std::bad_alloc&) {
    return ERRTRAP(run, basic_error::kOutOfMemory);
  }
}

}  // namespace zel
