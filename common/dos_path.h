// DOS-form paths on the host. The programs build paths as DOS strings
// ("C:\FIDO\IN\" + "FILE1.ZIP"); only this module turns one into a host path,
// at the moment a file is touched.
//
// - "X:" maps to the folder named by the environment variable ZEL_DRIVE_X.
// - A path without a drive letter is a host path (relative, or absolute when
//   it starts with "\" or "/").
// - "\" and "/" both separate components.
// - In a path with a drive, "." components are dropped and ".." never climbs
//   above the drive's root, as on DOS ("C:\..\TMP" is "C:\TMP").
// - Each existing component is matched exactly first, then ignoring case; a
//   component that does not exist yet is kept as written.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// The drive letter (upper case) of a path that starts with "X:".
std::optional<char> driveLetter(std::string_view dosPath);
// "ZEL_DRIVE_C" for 'C'.
std::string driveVariable(char drive);
// The host folder of a mapped drive; empty when the drive is not mapped.
std::optional<std::string> driveRoot(char drive);
// The unmapped drive a path names, if any.
std::optional<char> unmappedDrive(std::string_view dosPath);

// REQUIRES: the path's drive, if it has one, is mapped; otherwise throws
// FileError "path not found".
std::string hostPath(std::string_view dosPath);
// The same, and what lstat() said of the result when the resolution found
// it existing, or that it found no file of that name: callers that need to
// know are spared a second look. Neither for a path that ends in a folder.
struct FoundEntry {
  bool found = false;
  bool missing = false;
  struct stat status {};
};
std::string hostPath(std::string_view dosPath, FoundEntry* entry);
// The host path this process resolved the same path to before, without
// looking at the disk; nullopt when it has not. Only for a caller that learns
// at once whether the file is still there (by opening it) and otherwise asks
// hostPath(), which then forgets the name.
std::optional<std::string> rememberedHostPath(std::string_view dosPath);

// The directory part of a path including its last separator ("" if none),
// and the name after it.
struct PathParts {
  std::string directory;
  std::string name;
};
PathParts splitPath(std::string_view dosPath);

bool hasWildcards(std::string_view name);
// DOS matching of a name against a pattern such as "*.TIC" or "FILE?.ZIP",
// ignoring case: the part before the last dot and the extension are matched
// separately, "*" matches the rest of its part, "?" one character.
bool dosWildcardMatch(std::string_view pattern, std::string_view name);

// The file services tell the name resolution about the names they add to
// or remove from a folder, so it need not read the folder again.
void noteNameAdded(const std::string& hostFile);
void noteNamesRemoved(const std::vector<std::string>& hostFiles);
void noteNameRenamed(const std::string& fromHostFile, const std::string& toHostFile);
// A name a listing of hostDir (absolute, ending in "/") found: later
// lookups of it, as written in upper case, need not probe spellings.
void noteNameListed(const std::string& hostDir, std::string_view name);
// A name a look at hostDir (absolute, ending in "/") found spelled so: a
// later lookup of that very spelling resolves to it, whatever other spelling
// was remembered for it while it was not there.
void noteNameSpelled(const std::string& hostDir, std::string_view name);

// True for a plain file name: no separator, drive colon or control byte, and
// not "." or "..".
bool isPlainFileName(std::string_view name);

}  // namespace zel
