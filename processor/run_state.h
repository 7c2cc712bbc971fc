// What a run leaves in the working folder for the next one, so that a run
// stopped, killed or failed at any moment is simply continued: the journal
// of the tick file in hand (and of those whose area broke before they were
// completed), and the marks of tick files that stay in the
// inbound (kept after their import, or waiting for their file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/file_system.h"
#include "processor/import.h"
#include "processor/run.h"

namespace zel {

// The length a file had before the tick in hand appended to it.
struct AppendMark {
  std::string path;
  uint64_t length = 0;
  bool own = false;  // one of the run's own files: never through a link
};

// Everything needed to complete the tick in hand without reading it again.
struct TickJournal {
  ImportPlan plan;
  FileIdentity tick;
  std::optional<FileIdentity> source;
  // What the destination was before this tick placed its file there.
  std::optional<FileIdentity> destinationBefore;
  std::vector<AppendMark> marks;
};

// Written whole before the tick's first change. A journal that a kill cut
// short lacks its end mark and reads as none: nothing had changed then.
void writeJournal(Run& run, const TickJournal& journal);
std::optional<TickJournal> readJournal(Run& run);
void removeJournal(Run& run);
// The journal of the tick just finished.
void removeFinishedJournal(Run& run);
// At the end of a run: the journal file goes unless it holds a tick.
void closeJournal(Run& run);

// Journals of tick files whose area could not take them when a run came to
// complete them: each waits here, apart from the journal of the tick in
// hand, until its area is repaired. The file is only ever replaced whole.
std::vector<TickJournal> readDeferredJournals(Run& run);
void writeDeferredJournals(Run& run, const std::vector<TickJournal>& journals);

enum class TickMark : char { kDone = 'D', kHeldLogged = 'H' };

// Tick files by name and identity: kDone ones were imported (and are kept
// with Tick files = Keep, or wait for the end of the run to be deleted),
// kHeldLogged ones wait and have had their log line.
class TickMarks {
 public:
  void load(Run& run);
  bool has(TickMark kind, const std::string& name, const FileIdentity& id) const;
  // Appended at once, so a run that ends at any moment keeps it.
  void add(Run& run, TickMark kind, const std::string& name, const FileIdentity& id);
  // Forgets the tick files that are gone or changed, in memory and on disk.
  void prune(Run& run);
  // Deletes the tick files marked done that are still the file that was
  // read, and forgets every done mark. A deletion per tick would make
  // every file created after it search past the freed inode (ext4 without
  // a journal); the marks keep a run that ends first from taking them again.
  void deleteDone(Run& run);

 private:
  void rewrite(Run& run);

  struct Entry {
    TickMark kind;
    std::string name;
    FileIdentity id;
  };
  // By tick file name: a kept inbound may hold thousands.
  std::unordered_multimap<std::string, Entry> entries_;
};

}  // namespace zel
