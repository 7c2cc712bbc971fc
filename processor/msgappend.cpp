#include "processor/msgappend.h"

#include "common/file_system.h"
#include "processor/status_screen.h"

namespace zel {

namespace {

constexpr size_t kWorkNameLength = 8;
constexpr char kWorkExtension[] = ".MSG";
constexpr int kSizeColumnWidth = 21;

}  // namespace

std::string workFileName(const std::string& areaName) { return areaName.substr(0, kWorkNameLength) + kWorkExtension; }

void MSGAPPEND(Run& run, int areaIndex, const DirEntryInput& entry, std::string& descTail) {
  const Area& area = run.areas[areaIndex];
  SHOWSTAT(run, "Appending the message work file for " + area.areaName);
  DirEntryInput lines = entry;
  lines.rcvdByLine = false;
  const std::string text = entryText(buildEntryLines(lines, descTail)) + "\r\n";
  const std::string name = workFileName(area.areaName);
  run.workPath = name;
  appendText(run.fs, name, text, OpenMode::kAppendOwn);
}

void recordArrival(Run& run, int areaIndex) {
  const TickInfo& tick = run.tick;
  DirEntryInput entry;
  entry.fileName = tick.fileName;
  entry.sizeText = tick.sizeText;
  entry.listDate = run.listDate;
  entry.description = tick.description;
  entry.sizePad = kSizeColumnWidth - static_cast<int>(tick.fileName.size()) - static_cast<int>(tick.sizeText.size());
  entry.dizKind = run.dizKind;
  entry.dizText = run.dizText;
  MSGAPPEND(run, areaIndex, entry, run.descTail);
}

}  // namespace zel
