// DOS-form paths on the host. The programs build paths as DOS strings
// ("C:\FIDO\IN\" + "FILE1.ZIP"); only the host file system turns one into a
// host path, through its resolver, at the moment a file is touched.
//
// - "X:" maps to the folder the drive map gives for X.
// - A path without a drive letter is a host path (relative, or absolute when
//   it starts with "\" or "/").
// - "\" and "/" both separate components.
// - In a path with a drive, "." components are dropped and ".." never climbs
//   above the drive's root, as on DOS ("C:\..\TMP" is "C:\TMP").
// - Each existing component is matched exactly first, then ignoring case; a
//   component that does not exist yet is kept as written.
#pragma once

#include <sys/stat.h>

#include <array>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/dos_name.h"

namespace zel {

// The host folder of each mapped drive letter ('A' to 'Z'); a letter that
// is missing or maps to "" is not mapped.
using DriveMap = std::map<char, std::string>;
// The map the environment variables ZEL_DRIVE_A to ZEL_DRIVE_Z give.
DriveMap driveMapFromEnvironment();

// What lstat() said of a resolved path when the resolution found it
// existing, or that it found no file of that name: callers that need to
// know are spared a second look. Neither for a path that ends in a folder.
struct FoundEntry {
  bool found = false;
  bool missing = false;
  struct stat status {};
};

// Turns DOS paths into host paths and remembers what it found: the folders
// it read, and the folders and files it resolved. The file services tell it
// of the names they add and remove, so it need not read a folder again.
class PathResolver {
 public:
  explicit PathResolver(const DriveMap& drives);
  PathResolver(const PathResolver&) = delete;
  PathResolver& operator=(const PathResolver&) = delete;

  // The host folder of a mapped drive, ending in "/"; nullopt when the
  // drive is not mapped.
  const std::optional<std::string>& driveRoot(char drive) const;
  // The unmapped drive a path names, if any.
  std::optional<char> unmappedDrive(std::string_view dosPath) const;

  // REQUIRES: the path's drive, if it has one, is mapped; otherwise throws
  // FileError "path not found".
  std::string hostPath(std::string_view dosPath, FoundEntry* entry = nullptr);
  // The host path this object resolved the same path to before, without
  // looking at the disk; nullopt when it has not. Only for a caller that
  // learns at once whether the file is still there (by opening it) and
  // otherwise asks hostPath(), which then forgets the name.
  std::optional<std::string> rememberedHostPath(std::string_view dosPath);

  void noteNameAdded(const std::string& hostFile);
  void noteNamesRemoved(const std::vector<std::string>& hostFiles);
  void noteNameRenamed(const std::string& fromHostFile, const std::string& toHostFile);
  // A name a listing of hostDir (absolute, ending in "/") found: later
  // lookups of it, as written in upper case, need not probe spellings.
  void noteNameListed(const std::string& hostDir, std::string_view name);
  // A name a look at hostDir (absolute, ending in "/") found spelled so: a
  // later lookup of that very spelling resolves to it, whatever other
  // spelling was remembered for it while it was not there.
  void noteNameSpelled(const std::string& hostDir, std::string_view name);

 private:
  // Names of a folder searched ignoring case, by upper-cased name. Good
  // while the folder's identity and modification time are unchanged, and
  // only when the listing was settled: see readFolder().
  struct FolderNames {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    bool settled = false;
    std::unordered_map<std::string, std::string> byUpper;
  };

  // Files already resolved, by the host path as written. An entry is used
  // only while its file exists, and a name this object creates as written
  // drops the entry of that spelling, so the exact name still wins.
  class RememberedFiles {
   public:
    const std::string* find(const std::string& written);
    // Adds an entry; replace says whether one already there gives way.
    void remember(std::string written, std::string host, bool replace);
    void forget(const std::string& written);
    bool full() const { return map_.size() >= kMaxEntries; }

   private:
    static constexpr size_t kMaxEntries = 65536;
    using Entry = std::pair<const std::string, std::string>;
    void clear();
    std::unordered_map<std::string, std::string> map_;
    std::array<const Entry*, 4> recent_{};
    size_t next_ = 0;
  };

  // The last paths resolved to a file that was there, by the path as the
  // caller gave it: a run asks for the same few files several times per
  // tick file, and one look at the host file confirms the answer where a
  // resolution would build and look up every folder of the path again.
  struct RecentPath {
    std::string dos;
    std::string host;
  };
  const RecentPath* recentPath(std::string_view dosPath) const;
  void rememberRecentPath(std::string_view dosPath, const std::string& host);
  // A name made or seen (or, when gone, removed): a recent path that
  // resolved to another spelling of it (or to it) may now resolve otherwise.
  void forgetRecentPaths(std::string_view hostFile, bool gone);

  std::string hostStart(std::string_view dosPath, std::string_view& rest) const;
  std::string resolve(std::string_view dosPath, bool useResolvedFolders, FoundEntry* entry);
  FolderNames* readFolder(const std::string& key);
  std::optional<std::string> findIgnoringCase(const std::string& dir, std::string_view component, bool* folderFound);
  std::optional<bool> folderHolds(const std::string& dir, std::string_view component);
  void noteChanges(const std::string& dir, const std::vector<std::string>& removed, const std::string& added);

  std::array<std::optional<std::string>, 26> drives_;
  std::unordered_map<std::string, FolderNames> folders_;
  // Folders already resolved, by the host path as written (absolute paths
  // only, so a change of directory cannot make an entry wrong). A run names
  // the same few folders for every tick file; walking each of them component
  // by component again was most of its system calls. An entry is trusted
  // until a lookup inside it finds the folder gone; then the path is
  // resolved afresh.
  std::unordered_map<std::string, std::string> resolvedFolders_;
  RememberedFiles resolvedFiles_;
  std::array<RecentPath, 8> recentPaths_;
  size_t nextRecentPath_ = 0;
};

}  // namespace zel
