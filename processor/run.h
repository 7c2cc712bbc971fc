// The run-wide context of one processor run: the host seams, the loaded
// configuration, the driver's counters, where progress is reported, and the
// numbered step in hand, which the error trap reports. What belongs to one
// tick file travels as values between the steps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/archivers.h"
#include "common/clock.h"
#include "common/config_model.h"
#include "common/console.h"
#include "common/file_system.h"
#include "common/process_runner.h"
#include "common/product.h"
#include "processor/progress.h"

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
  // The first configured entry whose name is equal, or 0. A name that
  // fills the field (10 characters) also stands for longer tags that begin
  // with it.
  int find(const std::string& name) const;
  // find(), falling back to the UNKNOWN entry.
  int lookup(const std::string& name) const;
  const Area& operator[](int index) const { return entries[static_cast<size_t>(index)]; }
};

// An accepted tick file.
struct Tick {
  std::string area;
  std::string fileName;  // upper case; not always a name DOS can hold
  // The first line of the description; descriptionLines holds every line
  // when there are several.
  std::string description;
  std::string crc;
  std::string sizeText;
  // The delivered file in the inbound, spelt as it is there (the name may
  // differ from fileName in case, or be the tick's long name).
  std::string sourcePath;
  std::string fileWritten;  // the FILE value as the tick spells it
  std::vector<std::string> descriptionLines;
  // Names or masks of files of the area that this one replaces.
  std::vector<std::string> replaces;
  // The delivered file as the reader opened it to check it.
  std::optional<FileIdentity> sourceSeen;
};

// Thrown to end the program with an exit code after the step that decided
// so has written its messages.
struct ProgramExit {
  int code;
};

inline constexpr char kLogFile[] = "ZELTRAN.LOG";
inline constexpr char kErrorFile[] = "ZELTRAN.ERR";
inline constexpr char kListFile[] = "ZELTRAN.LST";
// The journal of the tick file in hand and the marks of tick files that
// stay in the inbound (run_state.h).
inline constexpr char kJournalFile[] = "ZELTRAN.JNL";
inline constexpr char kTickMarksFile[] = "ZELTRAN.TIX";
// Journals that wait for their area to be repaired.
inline constexpr char kDeferredFile[] = "ZELTRAN.DFR";
// Names the work file being posted and where its bases stood before.
inline constexpr char kPostingFile[] = "ZELTRAN.PST";

struct Run {
  explicit Run(Host h);
  ~Run();

  Host host;
  FileSystem& fs;
  Console& console;

  bool monoMode = false;
  bool alarmOn = true;
  // A dry run changes no file: a configuration error is only reported.
  bool readOnly = false;
  // The numbered step in hand and the file it works on, set through Step.
  // A failed file operation names its own file (FileError::path); the
  // trap names the step's file only for a failure that names none.
  int location = 0;
  std::string workPath;
  std::string lastStatus;
  // Lines for standard error, printed when the program ends so that they do
  // not disturb the full-screen display.
  std::vector<std::string> hostNotes;

  std::string configName;  // as given on the command line
  ConfigHeader header;
  AreaTable areas;
  // By area index, the areas whose folder, DIR file or message base the
  // start-up check did not find; empty when none is broken. Their tick
  // files wait as for a missing file.
  std::vector<bool> brokenAreas;
  std::string inboundDir;
  std::string downloadTxt;
  std::string batchFile;

  // Held from before the tick files are listed to the end of the run.
  std::unique_ptr<DirectoryLock> directoryLock;
  // The journal, open from the first tick that wrote one: each tick writes
  // it over and empties it when done, so no file is created and deleted
  // per tick (on ext4 without a journal every file created within a minute
  // of a deletion first searches past the deleted inodes).
  std::unique_ptr<File> journal;
  // Whether the record in it is of a tick not yet finished; a finished
  // one's stays until written over (its tick file is marked done).
  bool journalHoldsTick = false;
  uint64_t journalLength = 0;

  std::vector<std::string> tickList;
  // Tick files of the list that are not regular files: never deleted.
  std::vector<std::string> ticksLeftAlone;
  int totalTicks = 0;
  int importedCount = 0;
  // Tick files left in the inbound to wait for their file or their area.
  int waitingCount = 0;
  // How long a tick file waits for its file, from its stamp; 0 not at all.
  int holdHours = 48;
  int tickIndex = 0;
  bool messagesPending = false;
  // Why the batch file could not be started, the first time it could not:
  // the run goes on, but its exit code and the error file say so.
  std::string batchFailure;
  // The run date of the last imported file, for the announcements.
  std::string lastSysDateShort;

  // The status screen and the activity log, listening to the steps.
  Progress& progress() { return *progress_; }

  // The switches as the header holds them now; asked many times per tick
  // file, so decoded again only when the header has changed.
  const Switches& switches() const {
    if (!switchesOf_ || !(*switchesOf_ == header)) {
      switchesOf_ = header;
      switches_ = decodeSwitches(header);
    }
    return switches_;
  }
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

 private:
  std::unique_ptr<Progress> progress_;
  mutable std::optional<ConfigHeader> switchesOf_;
  mutable Switches switches_;
};

// Opens a numbered step for the error trap: its location and, when the step
// names one (not empty), the file it works on. They stay until the next
// step opens, as the trap expects: a failure between two steps is reported
// at the last.
class Step {
 public:
  Step(Run& run, int location) { run.location = location; }
  Step(Run& run, int location, const std::string& workPath) {
    run.location = location;
    if (!workPath.empty()) run.workPath = workPath;
  }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
};

}  // namespace zel
