#include "processor/import.h"

#include <algorithm>
#include <optional>

#include "common/dos_name.h"
#include "common/exists.h"
#include "common/file_error.h"
#include "common/text.h"
#include "processor/direntry.h"
#include "processor/dos_services.h"
#include "processor/getdiz.h"
#include "processor/logs.h"
#include "processor/msgappend.h"
#include "processor/readtic.h"

namespace zel {

namespace {

SysDate SYSDATE(Run& run) {
  LocalDateTime now = run.host.clock.now();
  return {formatDateShort(now), formatDateLong(now), formatTimeShort(now), formatTimeLong(now)};
}

// Places source at destination by copying; the copy keeps the source's
// stamp. A source that vanished ends the run with exit code 2: something
// took it during the run, which no change to the configuration mends.
void COPYFILE(Run& run, const std::string& source, const std::string& destination, bool replace) {
  run.workPath = source;
  if (!EXISTS(run.fs, source, kAttrFiles)) {
    const std::string line = run.workPath + " doesn't exist";
    run.progress().consoleLine(line, true);
    ERRLINE(run, line);
    throw ProgramExit{2};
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

void placeFile(Run& run, const Tick& tick, const std::string& source, const std::string& destination,
               const std::string& dosDir, bool replace) {
  const std::string& name = tick.fileName;
  if (run.importCopies()) {
    run.progress().status("Copying " + name + " to " + dosDir);
    COPYFILE(run, source, destination, replace);
  } else {
    run.progress().status("Moving " + name + " to " + dosDir);
    MOVEFILE(run, source, destination, replace);
  }
}

// Returns whether the delivered file took the old one's place.
bool handleDuplicate(Run& run, const Tick& tick, const std::string& tickPath, const std::string& source,
                     const std::string& destination, const std::string& dosDir) {
  const std::string& name = tick.fileName;
  const std::string duplicateLine = "D - " + name + " duplicates a current file in " + dosDir;
  switch (run.duplicates()) {
    case Duplicates::kKill: {
      run.progress().status("Deleting " + name + " - duplicates a file in " + dosDir + ".");
      run.fs.remove(source);
      run.progress().logLines({duplicateLine, "    Deleted " + source});
      return false;
    }
    case Duplicates::kHold: {
      run.progress().status(name + " duplicates a current file in " + dosDir + ".");
      run.workPath = tickPath;
      const std::string holdName = renamedTickPath(tickPath, ".DUP");
      if (EXISTS(run.fs, holdName, kAttrFiles)) {
        run.fs.remove(tickPath);
      } else {
        run.fs.rename(tickPath, holdName);
      }
      run.progress().logLines({duplicateLine, "    Renamed " + tickPath + " as " + holdName});
      return false;
    }
    default: {
      // Overwrite: the new file replaces the old one in the final rename, so
      // the area never lacks it.
      run.progress().status("Overwriting " + name + " in " + dosDir + ".");
      run.progress().logLines({duplicateLine, "    Overwrote " + dosDir + name});
      placeFile(run, tick, source, destination, dosDir, true);
      return true;
    }
  }
}

// A DOS batch file needs the DOS command interpreter, which the host does
// not have: the sysop is told what to name instead.
bool isDosBatchName(const std::string& program) {
  const std::string upper = upperAscii(program);
  return upper.ends_with(".BAT") || upper.ends_with(".CMD");
}

// False when a stop ended the batch file before its end.
bool runBatchFile(Run& run, const std::string& argument) {
  run.progress().batchStarts(run.batchFile);

  // RUNBATCH: the batch file runs as a host program, without a shell, and
  // without limits: it is the sysop's own and may take long. A stop signal
  // still ends it (its process group gets SIGTERM, then SIGKILL), so that a
  // batch file that hangs cannot keep the run from stopping.
  const std::string program = run.batchFile[0] == '@' ? run.batchFile.substr(1) : run.batchFile;
  RunResult result;
  try {
    ProcessRequest request;
    request.argv = {run.fs.hostPathFor(program), run.fs.hostPathFor(argument)};
    request.stopWhen = [] { return stopRequested(); };
    run.console.suspend();
    result = run.host.runner.run(request);
    run.console.resume();
  } catch (const FileError& e) {
    result.error = e.what();
  }
  if (!result.started) {
    std::string line = "Cannot run " + program + ": " + result.error;
    if (isDosBatchName(program)) line += " - a DOS batch file cannot run here, name a Linux program or script";
    run.progress().consoleLine(line, false);
    run.progress().logLines({"B - " + line});
    if (run.batchFailure.empty()) run.batchFailure = line;
  }
  run.progress().batchEnds();
  return !result.stoppedOnRequest;
}

// Location 8: the description file of an archive, when DIZ checking is on.
Description descriptionFile(Run& run, const Tick& tick) {
  Step step(run, 8, tick.sourcePath);
  if (!run.dizCheckingOn()) return {};
  return checkArchiveDescription(run, tick.sourcePath);
}

// Location 9: a tick description too long for the first line is split; the
// tail becomes a continuation line.
void splitLongDescription(Run& run, const Description& file, std::string& text, std::string& tail) {
  Step step(run, 9);
  if (file.kind < 1 && text.size() > kFirstLineDescription) {
    run.progress().status("Primary description longer than 45 char... Parsing");
    SPLITDSC(text, tail);
  }
}

// Location 10: the delivered file's date, MM-DD-YY (empty when unreadable).
std::string deliveredFileDate(Run& run, const std::string& source) {
  Step step(run, 10, source);
  run.progress().status("Getting file Date/Time for - " + source);
  std::string fileDate;
  std::string fileTime;
  int dateError = 0;
  GETFILDT(run.fs, source, fileDate, fileTime, dateError);
  return fileDate;
}

// Location 11.
SysDate systemDate(Run& run) {
  Step step(run, 11);
  run.progress().status("Getting system Date/Time");
  SysDate sys = SYSDATE(run);
  run.lastSysDateShort = sys.dateShort;
  return sys;
}

// Locations 12 and 13: the tick's area, else the UNKNOWN entry.
int areaOf(Run& run, const Tick& tick) {
  Step step(run, 12);
  run.progress().status("Verifying Area definition for - " + tick.area);
  Step lookup(run, 13);
  return run.areas.lookup(tick.area);
}

// The FILE value as the tick spells it.
const std::string& longNameOf(const Tick& tick) { return tick.fileWritten.empty() ? tick.fileName : tick.fileWritten; }

// The area's listing already names a file that arrived under this long
// name: a resend keeps its DOS name.
std::optional<std::string> earlierDosName(const std::vector<ListingEntry>& listing, const std::string& longName) {
  for (const ListingEntry& e : listing) {
    if (!e.name.empty() && isDosName(e.name) && entryLongName(e) == blankControlBytes(longName))
      return upperAscii(e.name);
  }
  return std::nullopt;
}

// Location 16: the entry goes to the area's DIR file. A file sent again
// that will overwrite its old copy takes its old entry's place.
void appendListing(Run& run, const std::string& pcbDirFile, const std::string& destination,
                   const DirEntryInput& listing, std::string& descTail, bool destinationMissing) {
  Step step(run, 16);
  const bool resend =
      run.duplicates() == Duplicates::kOverwrite && !destinationMissing && EXISTS(run.fs, destination, kAttrFiles);
  DIRENTRY(run, pcbDirFile, listing, descTail, resend);
}

// Locations 17 (copy) and 18 (move): the file goes to its area under the
// duplicate policy.
// Returns whether the delivered file is now in the area.
bool placeInArea(Run& run, const ImportPlan& plan, const Area& entry, bool destinationMissing) {
  // Messages and the log name the file as its area does.
  Tick tick = plan.tick;
  tick.fileName = plan.listing.fileName;
  Step step(run, run.importCopies() ? 17 : 18, tick.sourcePath);
  if (destinationMissing || !EXISTS(run.fs, plan.destination, kAttrFiles)) {
    placeFile(run, tick, tick.sourcePath, plan.destination, entry.dosDir, false);
    return true;
  }
  // An area folder that is the inbound itself already holds the file: it
  // is no duplicate of itself, and there is nothing to place.
  const std::optional<FileIdentity> there = identityOf(run, plan.destination, false);
  const std::optional<FileIdentity> delivered = identityOf(run, tick.sourcePath, false);
  if (there && delivered && there->sameFile(*delivered)) return true;
  return handleDuplicate(run, tick, plan.tickPath, tick.sourcePath, plan.destination, entry.dosDir);
}

// Location 16 again: the files the new one replaces leave the area and its
// listing. Only a sender that gave the area's password may ask for it, and
// only for names in the area's own folder.
void removeReplaced(Run& run, const ImportPlan& plan, const Area& entry) {
  const std::string& name = plan.listing.fileName;
  if (plan.tick.replaces.empty() || entry.areaPassword.empty()) return;
  Step step(run, 16, entry.dosDir);
  std::vector<std::string> deleted;
  for (const std::string& mask : plan.tick.replaces) {
    if (!isPlainFileName(mask)) continue;
    for (const std::string& found : run.fs.find(entry.dosDir + mask, kAttrFiles)) {
      if (equalsIgnoreCase(found, name)) continue;
      if (std::find(deleted.begin(), deleted.end(), found) != deleted.end()) continue;
      run.workPath = entry.dosDir + found;
      run.progress().status("Deleting " + run.workPath + " - replaced by " + name);
      run.fs.remove(run.workPath);
      run.progress().logLines({"R - " + name + " replaces " + run.workPath});
      deleted.push_back(found);
    }
  }
  if (deleted.empty()) return;
  removeEntries(run, entry.pcbDirFile, [&](const std::string& listed) {
    return std::any_of(deleted.begin(), deleted.end(),
                       [&](const std::string& d) { return equalsIgnoreCase(d, listed); });
  });
}

// Location 19: the entry waits in the area's work file for the announcement.
bool recordArrival(Run& run, int areaIndex, const DirEntryInput& listing, std::string& descTail) {
  Step step(run, 19);
  if (run.areas[areaIndex].msgBase.empty()) return false;
  run.messagesPending = true;
  MSGAPPEND(run, areaIndex, listing, descTail);
  return true;
}

// Location 21.
void appendDownloadTxt(Run& run, const ImportPlan& plan) {
  Step step(run, 21, run.downloadTxt);
  if (run.downloadTxt.empty()) return;
  run.progress().status("Updating " + run.downloadTxt);
  appendText(run.fs, run.downloadTxt, downloadLine(plan));
}

// Location 22: the batch file for the placed file, or in list file mode for
// the list of the run's files after the last tick file. False when a stop
// ended the batch file.
bool runBatchFor(Run& run, const std::string& placed) {
  Step step(run, 22);
  if (run.batchFile.empty()) return true;
  if (run.listFileMode()) {
    run.workPath = kListFile;
    // The list is read by a host program, so it holds host paths with the
    // host's line ends.
    appendText(run.fs, kListFile, run.fs.hostPathFor(placed) + "\n", OpenMode::kAppendOwn);
    return true;
  }
  return runBatchFile(run, placed);
}

}  // namespace

std::string nameInArea(Run& run, const Area& entry, const Tick& tick, const std::set<std::string>& planned) {
  if (isDosName(tick.fileName)) return tick.fileName;
  const std::string& longName = longNameOf(tick);
  const std::vector<ListingEntry> listing = readListing(run, entry.pcbDirFile);
  if (std::optional<std::string> earlier = earlierDosName(listing, longName)) return *earlier;
  auto listed = [&](const std::string& name) {
    return std::any_of(listing.begin(), listing.end(),
                       [&](const ListingEntry& e) { return equalsIgnoreCase(e.name, name); });
  };
  constexpr int kMostNames = 999999;  // "X~999999" still fits
  std::string name;
  for (int n = 1; n <= kMostNames; ++n) {
    name = shortDosName(longName, n);
    const std::string path = entry.dosDir + name;
    if (!listed(name) && planned.count(upperAscii(path)) == 0 && !EXISTS(run.fs, path, kAttrFiles)) break;
  }
  return name;
}

ImportPlan planImport(Run& run, const std::string& tickPath, const Tick& tick) {
  ImportPlan plan;
  plan.tickPath = tickPath;
  plan.tick = tick;
  DirEntryInput& listing = plan.listing;
  Description file = descriptionFile(run, tick);
  listing.description = tick.description;
  if (tick.descriptionLines.size() > 1) {
    listing.tickLines = tick.descriptionLines;
  } else {
    splitLongDescription(run, file, listing.description, plan.descTail);
  }
  const std::string fileDate = deliveredFileDate(run, tick.sourcePath);
  plan.sys = systemDate(run);

  plan.areaIndex = areaOf(run, tick);
  const Area& entry = run.areas[plan.areaIndex];
  Step step(run, 15);
  // Everything the area, its listing and the BBS see uses the name in the
  // area, a DOS name.
  const std::string name = nameInArea(run, entry, tick);
  if (name != tick.fileName) listing.longName = longNameOf(tick);
  run.progress().field(ProgressField::kPcbFile, entry.pcbDirFile);
  run.progress().field(ProgressField::kDosDir, entry.dosDir);
  run.progress().status("Updating the PCBoard directory...");
  listing.fileName = name;
  listing.sizeText = tick.sizeText;
  listing.listDate = run.dirDateFromArchive() ? fileDate : plan.sys.dateShort;
  listing.runDate = plan.sys.dateShort;
  listing.area = tick.area;
  listing.sizePad = 21 - static_cast<int>(name.size()) - static_cast<int>(tick.sizeText.size());
  listing.dizKind = file.kind;
  listing.dizText = std::move(file.text);
  listing.rcvdByLine = run.rcvdByLineOn();
  std::string tail = plan.descTail;
  run.progress().preview(buildEntryLines(listing, tail));
  plan.destination = entry.dosDir + name;
  return plan;
}

std::string listingText(const ImportPlan& plan) {
  std::string descTail = plan.descTail;
  return entryText(buildEntryLines(plan.listing, descTail));
}

std::string downloadLine(const ImportPlan& plan) {
  return "(U)," + std::string(kProductName) + " " + plan.tick.area + "," + plan.sys.dateLong + "," +
         plan.sys.timeShort + "," + plan.listing.fileName + ",L,0,9600\r\n";
}

Imported applyImport(Run& run, const ImportPlan& plan, const PlanSteps& steps) {
  Imported done;
  done.listing = plan.listing;
  run.lastSysDateShort = plan.sys.dateShort;
  const Area& entry = run.areas[plan.areaIndex];
  const std::string& name = plan.listing.fileName;
  if (!plan.listing.longName.empty()) {
    Step step(run, 15);
    run.progress().logLines({"N - " + plan.listing.longName + " is filed as " + name});
  }
  std::string descTail = plan.descTail;
  if (steps.listing) {
    appendListing(run, entry.pcbDirFile, plan.destination, done.listing, descTail, steps.destinationMissing);
  } else {
    // What the listing would have done to the tail, for the work file.
    buildEntryLines(done.listing, descTail);
  }

  done.placedPath = plan.destination;
  const bool inArea = steps.place ? placeInArea(run, plan, entry, steps.destinationMissing) : steps.inArea;
  if (inArea) removeReplaced(run, plan, entry);
  done.announced = recordArrival(run, plan.areaIndex, done.listing, descTail);
  {
    Step step(run, 20);
    // The full tag, also where a configured name holds only its start.
    const std::string& from = plan.areaIndex == run.areas.unknownIndex() ? entry.areaName : plan.tick.area;
    run.progress().logLines({std::string(1, kCheckMark) + " - File " + name + " received from " + from + ".  " +
                             "Imported to " + entry.dosDir});
  }
  if (steps.downloadTxt) appendDownloadTxt(run, plan);
  done.batchStopped = !runBatchFor(run, done.placedPath);
  return done;
}

void runListBatch(Run& run) {
  Step step(run, 22, kListFile);
  if (run.batchFile.empty() || !run.listFileMode()) return;
  const std::optional<FileIdentity> list = identityOf(run, kListFile, false);
  if (!list || list->size == 0) return;
  // Stopped, the list stays for the next run's batch.
  if (!runBatchFile(run, kListFile)) return;
  run.workPath = kListFile;
  run.fs.remove(kListFile);
}

}  // namespace zel
