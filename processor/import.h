// The import step for one accepted tick file: description, dates, area, the
// DIR listing entry, placing the file with the duplicate policy, the
// announcement, the log line, DOWNLOAD.TXT and the batch file.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "processor/direntry.h"
#include "processor/run.h"

namespace zel {

struct SysDate {
  std::string dateShort;
  std::string dateLong;
  std::string timeShort;
  std::string timeLong;
};

// What the import step will write for one accepted tick file, worked out
// before anything is changed (locations 8 to 15).
struct ImportPlan {
  std::string tickPath;
  Tick tick;
  DirEntryInput listing;
  std::string descTail;
  SysDate sys;
  int areaIndex = 0;
  std::string destination;  // where its area lists the file
};

// What the import step did with one accepted tick file.
struct Imported {
  std::string placedPath;  // where its area lists the file
  DirEntryInput listing;   // the DIR listing entry as written
  bool announced = false;  // its entry waits in the area's message work file
  // A stop ended the batch file before its end: the tick is not done, and
  // the next run completes it, batch file included.
  bool batchStopped = false;
};

ImportPlan planImport(Run& run, const std::string& tickPath, const Tick& tick);

// The parts of a plan still to do when a run completes one that an earlier
// run began.
struct PlanSteps {
  bool listing = true;
  bool place = true;    // else placed (or handled as a duplicate) already
  bool inArea = false;  // with place false: the delivered file took its place
  bool downloadTxt = true;
  // The caller has just seen nothing at the destination (the journal
  // looked): it is not looked for again.
  bool destinationMissing = false;
};

// Carries out a plan (locations 16 to 22).
Imported applyImport(Run& run, const ImportPlan& plan, const PlanSteps& steps = {});

// The bytes the plan appends to its area's DIR file and to DOWNLOAD.TXT.
std::string listingText(const ImportPlan& plan);
std::string downloadLine(const ImportPlan& plan);

// The list file's batch run after the last tick file: when the list holds
// the path of an imported file (also one left by a stopped run), the batch
// file runs once with it, then the list is deleted (kept when a stop ended
// the batch file).
void runListBatch(Run& run);

// The name the delivered file gets in its area: the tick's FILE value when
// DOS can hold it, else a DOS name of its own (LOVLYN~1.ZIP) that neither
// the area's folder nor its listing has yet, or the one an earlier arrival
// of the same long name got, which the listing remembers. Reads the
// listing and the folder; changes nothing. planned holds the upper-case
// paths a dry run's earlier tick files would have placed: taken as well.
std::string nameInArea(Run& run, const Area& entry, const Tick& tick, const std::set<std::string>& planned = {});

}  // namespace zel
