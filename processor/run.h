// The run-wide state of one processor run: the host seams, the loaded
// configuration, the driver's counters and the two values the error trap
// reports (location counter and work path). Every processor operation works
// on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/archivers.h"
#include "common/clock.h"
#include "common/config_model.h"
#include "common/console.h"
#include "common/file_system.h"
#include "common/process_runner.h"
#include "common/product.h"

namespace zel {

struct Host {
  FileSystem& fs;
  Clock& clock;
  ProcessRunner& runner;
  ArchiveReader& archives;
  Console& console;
};

// Entries 1 to count() are the configured areas in file order; entry
// count() + 1 is UNKNOWN with the configured defaults. Entry 0 is unused.
class AreaTable {
 public:
  std::vector<Area> entries;

  int count() const { return entries.empty() ? 0 : static_cast<int>(entries.size()) - 2; }
  int unknownIndex() const { return count() + 1; }
  // The first configured entry whose name is equal, or 0.
  int find(const std::string& name) const;
  // find(), falling back to the UNKNOWN entry.
  int lookup(const std::string& name) const;
  const Area& operator[](int index) const { return entries[static_cast<size_t>(index)]; }
};

struct TickInfo {
  std::string area;
  std::string fileName;
  std::string description;
  std::string crc;
  std::string sizeText;
  // The delivered file in the inbound, spelt as it is there (the name may
  // differ from fileName in case); set for an accepted tick file.
  std::string sourcePath;
};

// Thrown to end the program with an exit code after the step that decided
// so has written its messages.
struct ProgramExit {
  int code;
};

inline constexpr char kLogFile[] = "ZELTRAN.LOG";
inline constexpr char kErrorFile[] = "ZELTRAN.ERR";
inline constexpr char kListFile[] = "ZELTRAN.LST";

struct Run {
  explicit Run(Host h) : host(h), fs(h.fs), console(h.console) {}

  Host host;
  FileSystem& fs;
  Console& console;

  bool monoMode = false;
  bool alarmOn = true;
  int location = 0;
  std::string workPath;
  std::string lastStatus;
  // Lines for standard error, printed when the program ends so that they do
  // not disturb the full-screen display.
  std::vector<std::string> hostNotes;

  std::string configName;  // as given on the command line
  ConfigHeader header;
  AreaTable areas;
  std::string inboundDir;
  std::string downloadTxt;
  std::string batchFile;

  // Held from before the tick files are listed to the end of the run.
  std::unique_ptr<DirectoryLock> directoryLock;

  std::vector<std::string> tickList;
  // Tick files of the list that are not regular files: never deleted.
  std::vector<std::string> ticksLeftAlone;
  int totalTicks = 0;
  int importedCount = 0;
  int tickIndex = 0;
  bool messagesPending = false;
  std::string lastSysDateShort;

  // Hooks filled in by the announcement module: record one arrival, and
  // post everything recorded at the end of the run.
  std::function<void(Run&, int areaIndex)> recordArrival;
  std::function<void(Run&)> postAnnouncements;
  // Filled in by the archive module: looks for FILE_ID.DIZ or DESC.SDI in
  // the delivered archive and sets dizKind and dizText.
  std::function<void(Run&)> extractDescription;

  TickInfo tick;
  std::string listDate;  // the date the file's listing entry shows
  int dizKind = 0;
  // The description file's bytes as the archive holds them, for dizKind 1
  // and 2; it is never written to disk.
  std::string dizText;
  std::string descTail;

  // The delivered file of the tick in hand, in the inbound.
  std::string deliveredPath() const { return tick.sourcePath.empty() ? inboundDir + tick.fileName : tick.sourcePath; }

  // The switches as the header holds them now.
  Switches switches() const { return decodeSwitches(header); }
  bool loggingOn() const { return switches().logging; }
  bool crcCheckingOn() const { return switches().crcChecking; }
  bool dizCheckingOn() const { return switches().dizChecking; }
  bool rcvdByLineOn() const { return switches().rcvdByLine; }
  bool unknownAreasAccepted() const { return switches().unknownAreas == UnknownAreas::kImport; }
  bool importCopies() const { return switches().importType == ImportType::kCopy; }
  bool ticFilesKept() const { return switches().ticFiles == TicFiles::kKeep; }
  bool dirDateFromArchive() const { return switches().dirFileDate == DirFileDate::kArchive; }
  bool listFileMode() const { return switches().listFileMode; }
  Duplicates duplicates() const { return switches().duplicates; }
};

}  // namespace zel
