#include "processor/import.h"

#include "common/dos_name.h"
#include "common/exists.h"
#include "common/file_error.h"
#include "processor/direntry.h"
#include "processor/dos_services.h"
#include "processor/logs.h"
#include "processor/readtic.h"
#include "processor/status_screen.h"

namespace zel {

namespace {

struct SysDate {
  std::string dateShort;
  std::string dateLong;
  std::string timeShort;
  std::string timeLong;
};

SysDate SYSDATE(Run& run) {
  LocalDateTime now = run.host.clock.now();
  return {formatDateShort(now), formatDateLong(now), formatTimeShort(now), formatTimeLong(now)};
}

// Places source at destination by copying; the copy keeps the source's
// stamp. A source that vanished ends the run with exit code 1.
void COPYFILE(Run& run, const std::string& source, const std::string& destination, bool replace) {
  run.workPath = source;
  if (!EXISTS(run.fs, source, kAttrFiles)) {
    const std::string line = run.workPath + " doesn't exist";
    run.console.beep();
    run.console.printLine(line);
    ERRLINE(run, line);
    throw ProgramExit{1};
  }
  run.fs.copyFile(source, destination, replace, std::nullopt);
  run.workPath = destination;
}

// A rename within a file system; across file systems a copy that keeps the
// stamp, then the source is deleted. Either way never a partial file.
void MOVEFILE(Run& run, const std::string& source, const std::string& destination, bool replace) {
  run.workPath = source;
  run.fs.moveFile(source, destination, replace);
}

void placeFile(Run& run, const std::string& source, const std::string& destination, const std::string& dosDir,
               bool replace) {
  const std::string& name = run.tick.fileName;
  if (run.importCopies()) {
    SHOWSTAT(run, "Copying " + name + " to " + dosDir);
    COPYFILE(run, source, destination, replace);
  } else {
    SHOWSTAT(run, "Moving " + name + " to " + dosDir);
    MOVEFILE(run, source, destination, replace);
  }
}

void handleDuplicate(Run& run, const std::string& source, const std::string& destination,
                     const std::string& dosDir) {
  const std::string& name = run.tick.fileName;
  const std::string duplicateLine = "D - " + name + " duplicates a current file in " + dosDir;
  switch (run.duplicates()) {
    case Duplicates::kKill: {
      SHOWSTAT(run, "Deleting " + name + " - duplicates a file in " + dosDir + ".");
      run.workPath = source;
      run.fs.remove(source);
      LOGLINE(run, {duplicateLine, "    Deleted " + source});
      return;
    }
    case Duplicates::kHold: {
      SHOWSTAT(run, name + " duplicates a current file in " + dosDir + ".");
      const std::string tickPath = run.inboundDir + run.tickList[static_cast<size_t>(run.tickIndex - 1)];
      run.workPath = tickPath;
      const std::string holdName = renamedTickPath(tickPath, ".DUP");
      if (EXISTS(run.fs, holdName, kAttrFiles)) {
        run.fs.remove(tickPath);
      } else {
        run.fs.rename(tickPath, holdName);
      }
      LOGLINE(run, {duplicateLine, "    Renamed " + tickPath + " as " + holdName});
      return;
    }
    default: {
      // Overwrite: the new file replaces the old one in the final rename, so
      // the area never lacks it.
      SHOWSTAT(run, "Overwriting " + name + " in " + dosDir + ".");
      LOGLINE(run, {duplicateLine, "    Overwrote " + dosDir + name});
      placeFile(run, source, destination, dosDir, true);
      return;
    }
  }
}

void runBatchFile(Run& run, const std::string& argument) {
  Screen& s = run.console.screen();
  s.color(7, 0);
  s.cls();
  setColour(run, 14, 0);
  run.console.printLine("Executing " + run.batchFile);
  s.color(7, 0);
  run.console.refresh(true);

  // RUNBATCH: the batch file runs as a host program, without a shell, and
  // without limits: it is the sysop's own.
  const std::string program = run.batchFile[0] == '@' ? run.batchFile.substr(1) : run.batchFile;
  RunResult result;
  try {
    ProcessRequest request;
    request.argv = {run.fs.hostPathFor(program), run.fs.hostPathFor(argument)};
    run.console.suspend();
    result = run.host.runner.run(request);
    run.console.resume();
  } catch (const FileError& e) {
    result.error = e.what();
  }
  if (!result.started) {
    const std::string line = "Cannot run " + program + ": " + result.error;
    run.console.printLine(line);
    LOGLINE(run, {"B - " + line});
  }

  s.cls();
  DRAWSCRN(run);
  drawBanner(run);
  SHOWINB(run, run.inboundDir);
  SHOWTOT(run, run.totalTicks);
}

}  // namespace

void importTick(Run& run) {
  TickInfo& tick = run.tick;
  const std::string source = run.deliveredPath();
  run.dizKind = 0;

  run.location = 8;
  if (run.dizCheckingOn() && run.extractDescription) run.extractDescription(run);

  run.location = 9;
  if (run.dizKind < 1 && tick.description.size() > 45) {
    SHOWSTAT(run, "Primary description longer than 45 char... Parsing");
    SPLITDSC(tick.description, run.descTail);
  }

  run.location = 10;
  run.workPath = source;
  SHOWSTAT(run, "Getting file Date/Time for - " + run.workPath);
  std::string fileDate;
  std::string fileTime;
  int dateError = 0;
  GETFILDT(run.fs, run.workPath, fileDate, fileTime, dateError);

  run.location = 11;
  SHOWSTAT(run, "Getting system Date/Time");
  const SysDate sys = SYSDATE(run);
  run.lastSysDateShort = sys.dateShort;

  run.location = 12;
  SHOWSTAT(run, "Verifying Area definition for - " + tick.area);
  const int sizePad = 21 - static_cast<int>(tick.fileName.size()) - static_cast<int>(tick.sizeText.size());
  run.listDate = run.dirDateFromArchive() ? fileDate : sys.dateShort;
  const std::string& listDate = run.listDate;

  run.location = 13;
  const int areaIndex = run.areas.lookup(tick.area);
  const Area& entry = run.areas[areaIndex];

  run.location = 14;
  const std::string& pcbDirFile = entry.pcbDirFile;
  run.location = 15;
  SHOWPCB(run, pcbDirFile);
  SHOWDOS(run, entry.dosDir);
  SHOWSTAT(run, "Updating the PCBoard directory...");
  DirEntryInput listing;
  listing.fileName = tick.fileName;
  listing.sizeText = tick.sizeText;
  listing.listDate = listDate;
  listing.description = tick.description;
  listing.runDate = sys.dateShort;
  listing.area = tick.area;
  listing.sizePad = sizePad;
  listing.dizKind = run.dizKind;
  listing.dizText = run.dizText;
  listing.rcvdByLine = run.rcvdByLineOn();
  SHOWDIR(run, listing, run.descTail);

  run.location = 16;
  DIRENTRY(run, pcbDirFile, listing, run.descTail);

  run.location = run.importCopies() ? 17 : 18;
  const std::string destination = entry.dosDir + tick.fileName;
  if (!EXISTS(run.fs, destination, kAttrFiles)) {
    placeFile(run, source, destination, entry.dosDir, false);
  } else {
    handleDuplicate(run, source, destination, entry.dosDir);
  }

  run.location = 19;
  if (!entry.msgBase.empty()) {
    run.messagesPending = true;
    if (run.recordArrival) run.recordArrival(run, areaIndex);
  }
  run.descTail.clear();

  run.location = 20;
  LOGLINE(run, {std::string(1, kCheckMark) + " - File " + tick.fileName + " received from " + entry.areaName +
                ".  " + "Imported to " + entry.dosDir});

  run.location = 21;
  if (!run.downloadTxt.empty()) {
    run.workPath = run.downloadTxt;
    SHOWSTAT(run, "Updating " + run.downloadTxt);
    appendText(run.fs, run.downloadTxt,
               "(U)," + std::string(kProductName) + " " + tick.area + "," + sys.dateLong + "," + sys.timeShort + "," +
                   tick.fileName + ",L,0,9600\r\n");
  }

  run.location = 22;
  if (run.batchFile.empty()) return;
  const std::string placed = entry.dosDir + tick.fileName;
  if (run.listFileMode()) {
    run.workPath = kListFile;
    // The list is read by a host program, so it holds host paths with the
    // host's line ends.
    appendText(run.fs, kListFile, run.fs.hostPathFor(placed) + "\n", OpenMode::kAppendOwn);
    if (run.tickIndex == run.totalTicks) runBatchFile(run, kListFile);
  } else {
    runBatchFile(run, placed);
  }
}

}  // namespace zel
