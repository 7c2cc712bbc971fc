#include "processor/zeltran.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>
#include <variant>

#include "common/dos_name.h"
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
#include "processor/run_state.h"
#include "processor/setup_check.h"

namespace zel {

namespace {

constexpr char kNoConfig[] = "No Configuration file specified";
// The log line of an area the start-up check found broken.
constexpr char kBrokenAreaLog[] = "X - ";

int secondsOfDay(const LocalDateTime& t) {
  return static_cast<int>(std::lround(t.hour * 3600 + t.minute * 60 + t.second + t.millisecond / 1000.0));
}

// The list file stays: the paths in it wait for the batch file's run after
// the last tick file of this run or, when this one stopped, of the next.
void cleanUp(Run& run) {
  closeJournal(run);
  run.progress().programEnds();
}

// The files the plan appends to, with their lengths now.
std::vector<AppendMark> appendMarks(Run& run, const ImportPlan& plan) {
  std::vector<AppendMark> marks;
  auto mark = [&](const std::string& path, bool own) {
    const std::optional<FileIdentity> id = run.fs.identity(path, !own);
    marks.push_back(AppendMark{path, id ? id->size : 0, own});
  };
  const Area& entry = run.areas[plan.areaIndex];
  mark(entry.pcbDirFile, false);
  if (!run.downloadTxt.empty()) mark(run.downloadTxt, false);
  if (!entry.msgBase.empty()) mark(workFileName(entry.areaName), true);
  if (run.loggingOn()) mark(kLogFile, true);
  if (!run.batchFile.empty() && run.listFileMode()) mark(kListFile, true);
  return marks;
}

// The tick file is done: marked so that no later run takes it again, and
// kept (Tick files = Keep) or deleted at the end of the run. The mark names
// the file this run read, so one that has taken its name since stays.
void finishTick(Run& run, TickMarks& marks, const std::string& tickPath, const FileIdentity& read) {
  Step step(run, 24, tickPath);
  marks.add(run, TickMark::kDone, tickPath.substr(run.inboundDir.size()), read);
  removeFinishedJournal(run);
}

// Tick files done with this run or one that ended before deleting them.
// The journal goes first: once the done marks are gone, a finished tick's
// record left in it would read as a tick to complete.
void deleteFinishedTicks(Run& run, TickMarks& marks) {
  if (run.ticFilesKept()) return;
  closeJournal(run);
  Step step(run, 24, run.inboundDir + "*.TIC");
  marks.deleteDone(run);
}

// Whether the bytes an append of text to path at offset would have left
// are there: then that append happened (and with takeBack, when nothing
// follows it, it is cut off again). A tail that is a cut-off start of text
// is taken back. Other bytes after offset are another program's.
bool appendedAlready(Run& run, const std::string& path, uint64_t offset, const std::string& text, bool takeBack) {
  const std::optional<FileIdentity> id = run.fs.identity(path, true);
  if (!id || id->size <= offset) return false;
  auto file = run.fs.open(path, OpenMode::kRead);
  file->seek(offset);
  std::string tail(std::min<uint64_t>(id->size - offset, text.size()), '\0');
  tail.resize(file->read(tail.data(), tail.size()));
  file->close();
  const bool endsThere = id->size - offset == tail.size();
  if (endsThere && text.starts_with(tail) && (tail != text || takeBack)) run.fs.truncate(path, offset, false);
  return tail == text;
}

enum class Placement { kToDo, kDone, kLost };

// Where the placement of a journaled tick stands, from the identities of
// the files before and now.
Placement placementOf(Run& run, const TickJournal& j) {
  const ImportPlan& plan = j.plan;
  const std::optional<FileIdentity> there = run.fs.identity(plan.destination, false);
  const std::optional<FileIdentity> source = run.fs.identity(plan.tick.sourcePath, false);
  const bool sourceThere = source && j.source && source->sameFile(*j.source);
  if (there && j.source && there->sameFile(*j.source)) return Placement::kDone;  // moved, or its own copy
  if (there && (!j.destinationBefore || !there->sameFile(*j.destinationBefore))) return Placement::kDone;
  if (there) {
    if (run.duplicates() == Duplicates::kKill) return sourceThere ? Placement::kToDo : Placement::kDone;
    if (run.duplicates() == Duplicates::kHold) {
      const std::optional<FileIdentity> tick = run.fs.identity(plan.tickPath, false);
      return tick && tick->sameFile(j.tick) ? Placement::kToDo : Placement::kDone;
    }
  }
  return sourceThere ? Placement::kToDo : Placement::kLost;
}

// Local users can write into the working folder: a journal is followed only
// where it names what this configuration would have written for a tick
// file of the inbound, so a planted one can neither cut nor move other files
// nor bring control bytes into a listing.
bool journalFits(const Run& run, const TickJournal& j) {
  const ImportPlan& p = j.plan;
  const std::string& inbound = run.inboundDir;
  // A tick file's name is as the folder gave it (control bytes and all);
  // it only has to stay in the inbound.
  auto inInbound = [&](const std::string& path) {
    if (path.size() <= inbound.size() || path.compare(0, inbound.size(), inbound) != 0) return false;
    const std::string name = path.substr(inbound.size());
    return name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
  };
  if (p.areaIndex < 1 || p.areaIndex > run.areas.unknownIndex() || run.areas.lookup(p.tick.area) != p.areaIndex) {
    return false;
  }
  const Area& entry = run.areas[p.areaIndex];
  // The delivered file may lie under the tick's long name; in the area it
  // has its FILE name or, when DOS cannot hold that, a DOS name.
  const std::string& filed = p.listing.fileName;
  if (!inInbound(p.tickPath) || !inInbound(p.tick.sourcePath) || !isDeliveredFileName(run, p.tick.fileName) ||
      !isDeliveredFileName(run, p.tick.sourcePath.substr(inbound.size())) || !isDosName(filed) ||
      (filed != p.tick.fileName && isDosName(p.tick.fileName)) || p.destination != entry.dosDir + filed) {
    return false;
  }
  const DirEntryInput& l = p.listing;
  for (const std::string* text : {&p.tick.area, &p.tick.description, &p.descTail, &l.fileName, &l.sizeText, &l.listDate,
                                  &l.description, &l.runDate, &l.area, &p.sys.dateLong, &p.sys.timeShort}) {
    if (blankControlBytes(*text) != *text) return false;
  }
  for (const std::string& line : l.tickLines) {
    if (blankControlBytes(line) != line) return false;
  }
  for (const AppendMark& m : j.marks) {
    const bool expected = m.own ? m.path == kLogFile || m.path == kListFile ||
                                      (!entry.msgBase.empty() && m.path == workFileName(entry.areaName))
                                : m.path == entry.pcbDirFile || (!run.downloadTxt.empty() && m.path == run.downloadTxt);
    if (!expected) return false;
  }
  return true;
}

// The run's own files go back to where the journal's tick began. One that
// the tick began goes: an empty work file would still be announced.
void cutOwnFiles(Run& run, const TickJournal& journal) {
  for (const AppendMark& mark : journal.marks) {
    if (!mark.own) continue;
    if (mark.length == 0) {
      run.fs.removeFiles({mark.path});
    } else {
      run.fs.truncate(mark.path, mark.length, true);
    }
  }
}

// Completes the tick of a journal that fits this configuration, so that
// nothing of it is lost or doubled. The run's own files are cut back to
// where the tick began; in the DIR file and DOWNLOAD.TXT, which others
// write too, what was written whole stays. Returns false when a stopped
// batch file leaves the journal for the next run.
bool completeTick(Run& run, TickMarks& marks, const TickJournal& journal) {
  const ImportPlan& plan = journal.plan;
  const Placement placement = placementOf(run, journal);
  const bool lost = placement == Placement::kLost;
  PlanSteps steps;
  cutOwnFiles(run, journal);
  for (const AppendMark& mark : journal.marks) {
    if (mark.own) continue;
    if (mark.path == run.downloadTxt) {
      steps.downloadTxt = !appendedAlready(run, mark.path, mark.length, downloadLine(plan), lost);
    } else if (mark.path == run.areas[plan.areaIndex].pcbDirFile) {
      steps.listing = !appendedAlready(run, mark.path, mark.length, listingText(plan), lost);
    }
  }
  if (lost) {
    // The delivered file went before it was placed: the tick file, if
    // still there, is taken afresh.
    removeJournal(run);
    return true;
  }
  steps.place = placement == Placement::kToDo;
  // Placed before the stop, or held back or killed as a duplicate.
  steps.inArea = !journal.destinationBefore || run.duplicates() == Duplicates::kOverwrite;
  if (!steps.place && !run.importCopies()) {
    // A move across file systems stops between its copy and deleting the source.
    const std::optional<FileIdentity> source = run.fs.identity(plan.tick.sourcePath, false);
    const std::optional<FileIdentity> there = run.fs.identity(plan.destination, false);
    if (source && journal.source && source->sameFile(*journal.source) && there && !there->sameFile(*source)) {
      run.fs.remove(plan.tick.sourcePath);
    }
  }
  run.progress().status("Completing " + plan.tickPath);
  if (applyImport(run, plan, steps).batchStopped) return false;
  finishTick(run, marks, plan.tickPath, journal.tick);
  return true;
}

// The record of a tick that was finished: its tick file is marked done.
bool finishedAlready(const Run& run, const TickMarks& marks, const TickJournal& j) {
  const std::string& path = j.plan.tickPath;
  return path.starts_with(run.inboundDir) && marks.has(TickMark::kDone, path.substr(run.inboundDir.size()), j.tick);
}

bool sameTick(const TickJournal& a, const TickJournal& b) {
  return a.plan.tickPath == b.plan.tickPath && a.tick == b.tick;
}

// A journaled tick whose area cannot take files waits with the area's
// other tick files; meanwhile the other areas run, so it is kept apart
// from the journal of the tick in hand.
void waitForArea(Run& run, const TickJournal& journal) {
  ++run.waitingCount;
  run.progress().status("Area " + journal.plan.tick.area + " cannot take files; " + journal.plan.tickPath +
                        " waits to be completed - " + std::to_string(run.waitingCount) + " waiting");
}

// Ticks that a run ended inside of (killed, a failure) are completed
// first: the one of the journal, then those that waited for their area.
// Returns the tick files that still wait, which no one may take afresh.
std::vector<TickJournal> completeJournaledTicks(Run& run, TickMarks& marks) {
  Step step(run, 5, kJournalFile);
  std::vector<TickJournal> deferred = readDeferredJournals(run);
  const std::optional<TickJournal> journal = readJournal(run);
  // A journal that was cut short (nothing had changed then) or is not this
  // configuration's is dropped; so is one that a run stopped while it
  // moved it to the waiting ones or back.
  if (!journal || !journalFits(run, *journal) || finishedAlready(run, marks, *journal) ||
      std::any_of(deferred.begin(), deferred.end(), [&](const TickJournal& d) { return sameTick(d, *journal); })) {
    removeJournal(run);
  } else if (areaBroken(run, journal->plan.tick.area)) {
    // This run appends to its own files before the area is repaired, so
    // the tick's part of them goes now.
    cutOwnFiles(run, *journal);
    deferred.push_back(*journal);
    writeDeferredJournals(run, deferred);
    removeJournal(run);
  } else if (!completeTick(run, marks, *journal)) {
    return deferred;
  }
  std::vector<TickJournal> waiting;
  bool dropped = false;  // since the waiting journals were last written
  for (size_t i = 0; i < deferred.size(); ++i) {
    if (!journalFits(run, deferred[i])) {
      dropped = true;
      continue;
    }
    if (areaBroken(run, deferred[i].plan.tick.area)) {
      waitForArea(run, deferred[i]);
      waiting.push_back(deferred[i]);
      continue;
    }
    // Lines written since the tick began, by this run and those it
    // waited through, stay: the completion cuts back only to here.
    TickJournal resumed = deferred[i];
    for (AppendMark& mark : resumed.marks) {
      if (!mark.own) continue;
      const std::optional<FileIdentity> id = run.fs.identity(mark.path, false);
      mark.length = id ? id->size : 0;
    }
    writeJournal(run, resumed);
    std::vector<TickJournal> rest = waiting;
    rest.insert(rest.end(), deferred.begin() + static_cast<std::ptrdiff_t>(i) + 1, deferred.end());
    writeDeferredJournals(run, rest);
    dropped = false;
    if (!completeTick(run, marks, resumed)) return rest;
  }
  if (dropped) writeDeferredJournals(run, waiting);
  return waiting;
}

// A tick file that waits stays as it is; its log line is written once over
// its whole wait.
void holdTick(Run& run, TickMarks& marks, const std::string& tickPath, const std::optional<FileIdentity>& read,
              const std::string& reason) {
  --run.importedCount;
  ++run.waitingCount;
  run.progress().status(reason + " - " + std::to_string(run.waitingCount) + " waiting");
  const std::string name = tickPath.substr(run.inboundDir.size());
  if (!run.loggingOn() || !read || marks.has(TickMark::kHeldLogged, name, *read)) return;
  // Marked first: a run killed in between loses the line rather than repeat it.
  marks.add(run, TickMark::kHeldLogged, name, *read);
  run.progress().logLines({"H - " + reason});
}

// One tick file: read and check it, then place, list, announce and record
// what it delivered, and finish it.
void processTick(Run& run, TickMarks& marks, const std::string& name) {
  const std::string tickPath = run.inboundDir + name;
  Step step(run, 6, tickPath);
  run.progress().number(ProgressField::kTickNumber, run.tickIndex);
  run.progress().field(ProgressField::kTickName, name);
  run.progress().status("Gathering info from - " + tickPath);
  std::optional<FileIdentity> read;
  const TickRead result = READTIC(run, tickPath, &read);

  Step check(run, 7);
  const Tick* tick = std::get_if<Tick>(&result);
  const Rejection* rejection = std::get_if<Rejection>(&result);
  if (rejection != nullptr && rejection->held) {
    holdTick(run, marks, tickPath, read,
             rejection->filePath + " has not arrived; " + tickPath + " waits up to " + std::to_string(run.holdHours) +
                 " hours");
    return;
  }
  if (tick == nullptr || tick->area == kSkippedArea) {
    --run.importedCount;
    // The file the reader got to: the tick file, or the delivered file.
    run.progress().status("An error was detected in " + (tick != nullptr ? tick->sourcePath : rejection->filePath) +
                          "... Skipping");
    // Such a tick file is done with, as an imported one is.
    if (tick != nullptr && read) finishTick(run, marks, tickPath, *read);
    return;
  }
  if (areaBroken(run, tick->area)) {
    holdTick(run, marks, tickPath, read, "Area " + tick->area + " cannot take files; " + tickPath + " waits");
    return;
  }
  const ImportPlan plan = planImport(run, tickPath, *tick);
  TickJournal journal{plan, read.value_or(FileIdentity{}), tick->sourceSeen, run.fs.identity(plan.destination, false),
                      appendMarks(run, plan)};
  writeJournal(run, journal);
  // A batch file that a stop ended leaves the journal: the next run
  // completes this tick as after a kill.
  PlanSteps steps;
  steps.destinationMissing = !journal.destinationBefore;
  if (applyImport(run, plan, steps).batchStopped) return;
  finishTick(run, marks, tickPath, journal.tick);
}

// Returns false when the operator stopped the run.
bool processTicks(Run& run, TickMarks& marks) {
  for (run.tickIndex = 1; run.tickIndex <= run.totalTicks; ++run.tickIndex) {
    run.progress().tickStarts();
    const int key = run.console.pollKey();
    if (key == kKeyEsc || stopRequested()) return false;
    processTick(run, marks, run.tickList[static_cast<size_t>(run.tickIndex - 1)]);
  }
  return true;
}

// Kept tick files that an earlier run finished are not listed again.
void dropFinishedTicks(Run& run, const TickMarks& marks) {
  if (!run.ticFilesKept()) return;
  std::vector<std::string> left;
  for (const std::string& name : run.tickList) {
    const std::optional<FileIdentity> id = run.fs.identity(run.inboundDir + name, false);
    if (!id || !marks.has(TickMark::kDone, name, *id)) left.push_back(name);
  }
  run.tickList = std::move(left);
}

// A tick file whose journal waits for its area is not new: taken afresh,
// it would be imported twice, or its moved file called missing.
void dropWaitingTicks(Run& run, const std::vector<TickJournal>& waiting) {
  if (waiting.empty()) return;
  std::erase_if(run.tickList, [&](const std::string& name) {
    const std::string path = run.inboundDir + name;
    const auto journaled = [&](const TickJournal& j) { return j.plan.tickPath == path; };
    if (std::none_of(waiting.begin(), waiting.end(), journaled)) return false;
    const std::optional<FileIdentity> id = run.fs.identity(path, false);
    return id && std::any_of(waiting.begin(), waiting.end(),
                             [&](const TickJournal& j) { return journaled(j) && j.tick.sameFile(*id); });
  });
}

// The end of the status line: how many tick files wait, if any.
std::string waitingNote(const Run& run) {
  return run.waitingCount > 0 ? " " + std::to_string(run.waitingCount) + " waiting." : "";
}

void wrapUp(Run& run, TickMarks& marks, int runStart) {
  deleteFinishedTicks(run, marks);
  runListBatch(run);
  {
    Step step(run, 23);
    postAnnouncements(run);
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
  std::string summary = std::to_string(run.totalTicks) + " file(s) processed and " + std::to_string(run.importedCount) +
                        " imported in " + std::to_string(seconds) + " seconds!";
  run.progress().status(summary + waitingNote(run));
}

// The exit code of a run that reached its end or was stopped: a batch file
// that could not be started is a failure that the run went on after.
int endOfRunCode(Run& run) {
  if (run.batchFailure.empty()) return 0;
  const LocalDateTime now = run.host.clock.now();
  ERRLINE(run, formatDateLong(now) + " - " + formatTimeLong(now) + " - " + run.batchFailure);
  return 2;
}

// Loads the configuration and lists the tick files under the directory
// lock. Returns the exit code when the run ends here.
std::optional<int> prepare(Run& run, const CommandLine& cmd, TickMarks& marks) {
  {
    Step step(run, 1, cmd.configName);
    run.progress().status("Reading config file - " + cmd.configName);
    LOADCFG(run, cmd.configName);
  }
  // Overlapping runs (cron, a mailer event firing twice) would process the
  // same tick files twice and interleave their writes.
  Step step(run, 2, run.inboundDir);
  // A failure names the inbound as configured, whichever folder failed.
  run.directoryLock = namingFailures(run.inboundDir, [&] {
    return run.fs.tryLockDirectories({".", run.inboundDir.substr(0, run.inboundDir.size() - 1)});
  });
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
  marks.load(run);
  {
    Step posting(run, 23, kPostingFile);
    dropFinishedPostings(run);
  }
  const std::vector<TickJournal> waiting = completeJournaledTicks(run, marks);
  deleteFinishedTicks(run, marks);
  const std::string pattern = run.inboundDir + "*.TIC";
  Step listing(run, 2, pattern);
  run.tickList.assign(1, pattern);
  run.progress().status("Searching for Tick files - " + pattern);
  if (DIRLIST(run.fs, run.tickList) == 0) run.tickList.clear();
  dropFinishedTicks(run, marks);
  dropWaitingTicks(run, waiting);
  marks.prune(run);
  run.totalTicks = static_cast<int>(run.tickList.size());
  if (run.totalTicks == 0) {
    // What earlier runs left for the batch file and the message bases is
    // still delivered.
    runListBatch(run);
    {
      Step posting(run, 23);
      postAnnouncements(run);
    }
    run.progress().status("No .TIC files to process in " + run.inboundDir + waitingNote(run));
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
  TickMarks marks;
  if (const std::optional<int> code = prepare(run, cmd, marks)) return *code;

  Step step(run, 5);
  run.progress().status("");
  run.progress().number(ProgressField::kTickTotal, run.totalTicks);
  run.importedCount = run.totalTicks;
  if (!processTicks(run, marks)) {
    run.progress().runEnds(false);
    // The banner goes first so that its "Updating" message does not replace
    // the reason on the screen.
    if (run.loggingOn()) run.progress().logLines({abortBanner(run.host.clock.now())});
    run.progress().status("Operation aborted from console!");
    deleteFinishedTicks(run, marks);
    cleanUp(run);
    return endOfRunCode(run);
  }
  wrapUp(run, marks, runStart);
  cleanUp(run);
  return endOfRunCode(run);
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
  run.holdHours = commandLine.holdHours;
  if (commandLine.dryRun && !commandLine.version) return dryRun(run, commandLine.configName);
  try {
    return runProcessor(commandLine, run);
  } catch (const ProgramExit& e) {
    return e.code;
  } catch (const FileError& e) {
    return ERRTRAP(run, e);
  } catch (const std::bad_alloc&) {
    return ERRTRAP(run, basic_error::kOutOfMemory);
  }
}

}  // namespace zel
