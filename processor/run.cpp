#include "processor/run.h"

namespace zel {

int AreaTable::find(const std::string& name) const {
  for (int i = 1; i <= count(); ++i) {
    if (entries[static_cast<size_t>(i)].areaName == name) return i;
  }
  return 0;
}

int AreaTable::lookup(const std::string& name) const {
  int index = find(name);
  return index != 0 ? index : unknownIndex();
}

namespace h = layout::header;

bool Run::loggingOn() const { return header.integer(h::kLogging) != kFlagTrue; }
bool Run::crcCheckingOn() const { return header.integer(h::kCrcChecking) != kFlagTrue; }
bool Run::dizCheckingOn() const { return header.integer(h::kDizChecking) != kFlagTrue; }
bool Run::rcvdByLineOn() const { return header.integer(h::kRcvdByLine) != kFlagTrue; }
bool Run::unknownAreasAccepted() const { return header.integer(h::kUnknownAreas) == kFlagTrue; }
bool Run::importCopies() const { return header.integer(h::kImportType) == kFlagTrue; }
bool Run::ticFilesKept() const { return header.integer(h::kTicFiles) == kFlagTrue; }
bool Run::dirDateFromArchive() const { return header.integer(h::kDirFileDate) == kFlagTrue; }
bool Run::listFileMode() const { return header.integer(h::kListFileMode) != 0; }
int16_t Run::duplicates() const { return header.integer(h::kDuplicates); }

}  // namespace zel
