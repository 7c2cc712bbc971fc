// The import step for one accepted tick file: description, dates, area, the
// DIR listing entry, placing the file with the duplicate policy, the
// announcement, the log line, DOWNLOAD.TXT and the batch file.
#pragma once

#include <string>

#include "processor/direntry.h"
#include "processor/run.h"

namespace zel {

// What the import step did with one accepted tick file.
struct Imported {
  std::string placedPath;  // where its area lists the file
  DirEntryInput listing;   // the DIR listing entry as written
  bool announced = false;  // its entry waits in the area's message work file
};

Imported importTick(Run& run, const Tick& tick);

// The name the delivered file gets in its area.
std::string nameInArea(const Tick& tick);

}  // namespace zel
