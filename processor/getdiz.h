// Descriptions from the archive: GETDIZ asks the archive reader for
// FILE_ID.DIZ (preferred) or DESC.SDI of the delivered archive.
#pragma once

#include <string>

#include "processor/arctype.h"
#include "processor/run.h"

namespace zel {

inline constexpr char kDizName[] = "FILE_ID.DIZ";
inline constexpr char kSdiName[] = "DESC.SDI";
// Longer description files are not used (ten lines of 45 characters with
// their line ends; one line of 80).
inline constexpr size_t kDizLimit = 470;
inline constexpr size_t kSdiLimit = 80;

// A description file from the archive: kind 1 FILE_ID.DIZ, 2 DESC.SDI, 0
// none usable. The bytes are as the archive holds them; never written to
// disk.
struct Description {
  int kind = 0;
  std::string text;
};

// Reads FILE_ID.DIZ and, when no usable one came out, DESC.SDI of the
// archive at archivePath (a DOS path) of the kind type names, showing the
// DOS extract command in the import window. A member that is too long is
// logged and not used. An archive that cannot be read (damaged, no tool,
// a limit exceeded) is logged once and DESC.SDI is not tried. Nothing is
// written to the current directory. REQUIRES: type.kind.
Description GETDIZ(Run& run, const std::string& archivePath, const ArcType& type);

// The import step's location 8 (only called with DIZ checking on): ARCTYPE on
// the delivered file, and for an archive the status message and GETDIZ.
Description checkArchiveDescription(Run& run, const std::string& deliveredPath);

}  // namespace zel
