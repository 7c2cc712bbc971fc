/*
 * Appends each imported file's announcement entry to its area's work file, named from the area's
 * first 8 characters and ".MSG".
 */
#include "processor/msgappend.h"

#include "common/file_system.h"

namespace zel {

namespace {

constexpr size_t kWorkNameLength = 8;
constexpr char kWorkExtension[] = ".MSG";

}  // namespace

std::string workFileName(const std::string& areaName) { return areaName.substr(0, kWorkNameLength) + kWorkExtension; }

void MSGAPPEND(Run& run, int areaIndex, const DirEntryInput& entry, std::string& descTail) {
  const Area& area = run.areas[areaIndex];
  run.progress().status("Appending the message work file for " + area.areaName);
  DirEntryInput lines = entry;
  // The change is made on a copy, so the caller's entry keeps its "Received by" line. The added CR
  // LF is the empty line after each entry.
  lines.rcvdByLine = false;
  const std::string text = entryText(buildEntryLines(lines, descTail)) + "\r\n";
  const std::string name = workFileName(area.areaName);
  appendText(run.fs, name, text, OpenMode::kAppendOwn);
}

}  // namespace zel
