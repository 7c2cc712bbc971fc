// ZELCFG: the configuration manager's command line, start-up, main menu,
// loading and saving.
#pragma once

#include <string>
#include <vector>

#include "manager/manager.h"

namespace zel {

struct ManagerCommandLine {
  bool mono = false;
  std::string fileName;  // empty when none was given
};

// "/M" is a whole argument in any case; the file name is the first other
// argument, used as typed.
ManagerCommandLine parseManagerArguments(const std::vector<std::string>& args);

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

// The whole program on the manager's console; returns the exit code.
// Messages for standard error are left in m.errors.
int runZelcfg(Manager& m, const ManagerCommandLine& cmd);

}  // namespace zel
