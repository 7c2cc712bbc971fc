#include "processor/zeltran.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/exists.h"
#include "common/file_error.h"
#include "common/text.h"
#include "processor/dos_services.h"
#include "processor/errtrap.h"
#include "processor/getdiz.h"
#include "processor/import.h"
#include "processor/loadcfg.h"
#include "processor/logs.h"
#include "processor/msgappend.h"
#include "processor/msgpost.h"
#include "processor/readtic.h"
#include "processor/status_screen.h"

namespace zel {

namespace {

constexpr char kNoConfig[] = "No Configuration file specified";

int secondsOfDay(const LocalDateTime& t) {
  return static_cast<int>(std::lround(t.hour * 3600 + t.minute * 60 + t.second + t.millisecond / 1000.0));
}

void removeIfPresent(Run& run, const std::string& name) {
  if (EXISTS(run.fs, name, kAttrFiles)) run.fs.remove(name);
}

void cleanUp(Run& run) {
  removeIfPresent(run, kListFile);
  run.console.screen().color(7, 0);
}

void startUp(Run& run) {
  Screen& s = run.console.screen();
  s.color(7, 0);
  s.cls();
  DRAWSCRN(run);
  drawBanner(run);
  drawEscHint(run);
}

// Returns false when the operator stopped the run.
bool processTicks(Run& run) {
  for (run.tickIndex = 1; run.tickIndex <= run.totalTicks; ++run.tickIndex) {
    CLRFIELD(run);
    CLRVIEW(run);
    int key = run.console.pollKey();
    if (key == kKeyEsc || stopRequested()) return false;
    const std::string& name = run.tickList[static_cast<size_t>(run.tickIndex - 1)];
    run.workPath = run.inboundDir + name;
    SHOWNUM(run, run.tickIndex);
    SHOWTICK(run, name);

    run.location = 6;
    SHOWSTAT(run, "Gathering info from - " + run.workPath);
    READTIC(run, run.workPath);

    run.location = 7;
    if (run.tick.area == "ERROR") {
      --run.importedCount;
      SHOWSTAT(run, "An error was detected in " + run.workPath + "... Skipping");
      continue;
    }
    importTick(run);
  }
  return true;
}

void wrapUp(Run& run, int runStart) {
  run.location = 23;
  if (run.messagesPending && run.postAnnouncements) run.postAnnouncements(run);

  run.location = 24;
  if (!run.ticFilesKept()) {
    CLRFIELD(run);
    SHOWSTAT(run, "Deleting all Tick files... ");
    const std::string pattern = run.inboundDir + "*.TIC";
    if (EXISTS(run.fs, pattern, kAttrFiles)) {
      // Only the tick files this run listed: one a mailer delivered since
      // has not been processed, and deleting it would lose its file.
      std::vector<std::string> processed;
      processed.reserve(run.tickList.size());
      for (const std::string& name : run.tickList) {
        const std::string path = run.inboundDir + name;
        const auto& alone = run.ticksLeftAlone;
        if (std::find(alone.begin(), alone.end(), path) == alone.end()) processed.push_back(path);
      }
      run.fs.removeFiles(processed);
    }
  }

  run.location = 25;
  if (EXISTS(run.fs, "*.MSG", kAttrFiles)) run.fs.removeMatching("*.MSG");

  run.location = 26;
  if (run.loggingOn()) LOGLINE(run, {closingBanner(run.host.clock.now())});

  run.location = 27;
  CLRALL(run);
  eraseEscHint(run);

  run.location = 28;
  auto seconds = static_cast<int16_t>(secondsOfDay(run.host.clock.now()) - runStart);
  SHOWSTAT(run, std::to_string(run.totalTicks) + " file(s) processed and " + std::to_string(run.importedCount) +
                    " imported in " + std::to_string(seconds) + " seconds!");
}

// The steps that live in their own modules, unless a test put its own in place.
void installSteps(Run& run) {
  if (!run.extractDescription) run.extractDescription = checkArchiveDescription;
  if (!run.recordArrival) run.recordArrival = recordArrival;
  if (!run.postAnnouncements) run.postAnnouncements = postAnnouncements;
}

int runProcessor(const CommandLine& cmd, Run& run) {
  installSteps(run);
  const int runStart = secondsOfDay(run.host.clock.now());
  run.alarmOn = !cmd.bell;
  run.monoMode = cmd.mono;
  if (cmd.version) {
    for (const std::string& line : versionBlock()) run.console.printLine(line);
    return 0;
  }

  startUp(run);
  if (cmd.configName.empty()) {
    soundAlarm(run);
    const LocalDateTime now = run.host.clock.now();
    ERRLINE(run, formatDateLong(now) + " - " + formatTimeLong(now) + " - " + kNoConfig);
    CLRALL(run);
    eraseEscHint(run);
    SHOWSTAT(run, std::string(kNoConfig) + "!");
    return 1;
  }

  run.location = 1;
  run.workPath = cmd.configName;
  SHOWSTAT(run, "Reading config file - " + cmd.configName);
  LOADCFG(run, cmd.configName);

  run.location = 2;
  // Overlapping runs (cron, a mailer event firing twice) would process the
  // same tick files twice and interleave their writes.
  run.workPath = run.inboundDir;
  run.directoryLock = run.fs.tryLockDirectories({".", run.inboundDir.substr(0, run.inboundDir.size() - 1)});
  if (!run.directoryLock) {
    const LocalDateTime now = run.host.clock.now();
    const std::string message = "Another Zeltran run is active";
    ERRLINE(run, formatDateLong(now) + " - " + formatTimeLong(now) + " - " + message);
    SHOWSTAT(run, message);
    return 1;
  }
  const std::string pattern = run.inboundDir + "*.TIC";
  run.workPath = pattern;
  run.tickList.assign(1, pattern);
  SHOWSTAT(run, "Searching for Tick files - " + pattern);
  run.totalTicks = DIRLIST(run.fs, run.tickList);
  if (run.totalTicks == 0) {
    SHOWSTAT(run, "No .TIC files to process in " + run.inboundDir);
    cleanUp(run);
    return 0;
  }
  if (run.loggingOn()) LOGLINE(run, {openingBanner(run.inboundDir, run.host.clock.now())});

  run.location = 5;
  SHOWSTAT(run, "");
  SHOWTOT(run, run.totalTicks);
  run.importedCount = run.totalTicks;

  if (!processTicks(run)) {
    CLRALL(run);
    eraseEscHint(run);
    // The banner goes first so that its "Updating" message does not replace
    // the reason on the screen.
    if (run.loggingOn()) LOGLINE(run, {abortBanner(run.host.clock.now())});
    SHOWSTAT(run, "Operation aborted from console!");
    cleanUp(run);
    return 0;
  }
  wrapUp(run, runStart);
  cleanUp(run);
  return 0;
}

}  // namespace

CommandLine parseArguments(const std::vector<std::string>& args) {
  CommandLine cmd;
  for (const std::string& arg : args) {
    std::string upper = upperAscii(arg);
    if (upper == "/VER" || arg == "--version") {
      cmd.version = true;
    } else if (upper == "/M") {
      cmd.mono = true;
    } else if (upper == "/BELL") {
      cmd.bell = true;
    } else if (arg == "--help" || arg == "-h") {
      cmd.help = true;
    } else if (cmd.configName.empty()) {
      cmd.configName = arg;
    }
  }
  return cmd;
}

std::vector<std::string> versionBlock() {
  return {std::string("Program:  ") + kProductName, std::string("Version:  ") + kVersion,
          std::string("Compiled: ") + kCompiled};
}

std::string usageText() {
  return "Usage: zeltran CONFIGFILE [/M] [/BELL]\n"
         "       zeltran /VER | --version\n"
         "\n"
         "Processes the tick files (*.TIC) of the inbound directory named in CONFIGFILE:\n"
         "checks each one, files the delivered file into its area, writes the PCBoard\n"
         "DIR listing, DOWNLOAD.TXT and the activity log ZELTRAN.LOG.\n"
         "\n"
         "  /M       monochrome screen\n"
         "  /BELL    no alarm on errors\n"
         "  /VER     show the version and stop\n"
         "\n"
         "DOS drive letters in the configuration map to host folders through the\n"
         "environment, for example ZEL_DRIVE_C=/srv/bbs. Paths without a drive letter\n"
         "are host paths. Exit codes: 0 done, 1 configuration error or vanished file,\n"
         "2 run-time error (see ZELTRAN.ERR).\n";
}

int runZeltran(const CommandLine& commandLine, Run& run) {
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
