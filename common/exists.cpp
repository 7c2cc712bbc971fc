/*
 * Checks a path against the file system; an empty path matches nothing.
 */
#include "common/exists.h"

namespace zel {

bool EXISTS(FileSystem& fs, const std::string& path, int attribute) {
  if (path.empty()) return false;
  return fs.exists(path, attribute);
}

}  // namespace zel
