// ZELCFG: the configuration manager's command line, start-up, main menu,
// loading and saving.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "manager/manager.h"

namespace zel {

enum class ManagerMode { kEdit, kExport, kImport, kHelp, kVersion, kUsageError };

struct ManagerCommandLine {
  ManagerMode mode = ManagerMode::kEdit;
  bool mono = false;
  std::string fileName;  // the configuration; empty when none was given
  std::string textName;  // --import: the text, "-" for standard input
  std::string error;     // kUsageError: what is wrong
};

// "/M" is a whole argument in any case. The options start with "-":
// --help, --version, --export CONFIG, --import TEXT CONFIG; any other is
// refused, and "--" ends them. To edit, the file name is the first other
// argument, used as typed.
ManagerCommandLine parseManagerArguments(const std::vector<std::string>& args);

// The command line's usage text.
std::string managerUsage();

// Every mode but kEdit, which needs no terminal: help, version, a refused
// command line, export and import. Returns the exit code.
int runManagerCommand(FileSystem& fs, const ManagerCommandLine& cmd, std::istream& in, std::ostream& out,
                      std::ostream& err);

// Loads the file into m.header and m.areas. Returns an empty string, or the
// message that says why the file cannot be used. A file with more than 200
// areas loads its first 200 and sets note.
std::string loadManagerConfig(Manager& m, std::string& note);

// The bytes "Quit & Save" leaves in the file: the header and slots 1 to
// areaCount over the start of old, whose tail beyond them is kept.
std::string savedBytes(const Manager& m, const std::string& old);

// Writes the file so that it is never half written: the new content goes to
// a new file of a name nobody can foresee in the same folder, created with
// the old file's permissions, which then replaces the old one. A file name
// that is a symbolic link keeps the link: the file it leads to is replaced.
// Throws FileError; the old file is then untouched and no new file is left.
void saveManagerConfig(Manager& m);

// Puts bytes in the place of the file fileName names, as saveManagerConfig
// does, whatever the file held before.
void replaceConfigFile(FileSystem& fs, const std::string& fileName, const std::string& bytes);

// Whether the header or the areas differ from what was loaded or created,
// as far as "Quit & Save" would write them.
bool hasUnsavedChanges(const Manager& m);

// The whole program on the manager's console; returns the exit code.
// Messages for standard error are left in m.errors.
int runZelcfg(Manager& m, const ManagerCommandLine& cmd);

}  // namespace zel
