// The message work file: while a run imports files, the announcement text
// of each area collects in a work file in the current directory, one entry
// per imported file in the layout of its DIR listing entry (without the
// "Received by" line), each followed by an empty line. MSGPOST turns each
// work file into a message at the end of the run; the driver then deletes
// them. A run stopped from the console keeps them, and the next run appends
// to them and posts the old entries with its own.
#pragma once

#include <string>

#include "processor/direntry.h"
#include "processor/run.h"

namespace zel {

// The first 8 characters of the area's name (all of it when shorter) and
// ".MSG". Areas whose names agree in their first 8 characters share a file.
std::string workFileName(const std::string& areaName);

// Appends the entry of one imported file to the work file of entry
// areaIndex, creating the file when missing, in a single write, with the
// lines buildEntryLines() makes of it (kind 2 splits its long lines through
// descTail and leaves it empty). Failures throw FileError naming the file
// concerned.
void MSGAPPEND(Run& run, int areaIndex, const DirEntryInput& entry, std::string& descTail);

}  // namespace zel
