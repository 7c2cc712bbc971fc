#pragma once

#include <string>

#include "common/file_system.h"

namespace zel {

// True when at least one entry matches path (which may hold wildcards) for
// the DOS search attribute: kAttrFiles finds files only, kAttrDirectory
// directories and files. Never fails: what cannot be searched does not exist.
bool EXISTS(FileSystem& fs, const std::string& path, int attribute);

}  // namespace zel
