// The import step for one accepted tick file: description, dates, area, the
// DIR listing entry, placing the file with the duplicate policy, the
// announcement, the log line, DOWNLOAD.TXT and the batch file.
#pragma once

#include "processor/run.h"

namespace zel {

void importTick(Run& run);

}  // namespace zel
