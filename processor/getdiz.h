// Descriptions from the archive: GETDIZ asks the archive reader for
// FILE_ID.DIZ (preferred) or DESC.SDI of the delivered archive and sets
// run.dizKind to 1 or 2, with the bytes in run.dizText, when a usable one
// came out, else 0.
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

// Reads FILE_ID.DIZ and, when no usable one came out, DESC.SDI of the
// archive at archivePath (a DOS path) of the kind type names, showing the
// DOS extract command in the import window. A member that is too long is
// logged and not used. An archive that cannot be read (damaged, no tool,
// a limit exceeded) is logged once and DESC.SDI is not tried. Nothing is
// written to the current directory. REQUIRES: type.kind.
void GETDIZ(Run& run, const std::string& archivePath, const ArcType& type);

// The import step's location 8 (only called with DIZ checking on): ARCTYPE on
// the delivered file, and for an archive the status message and GETDIZ.
void checkArchiveDescription(Run& run);

}  // namespace zel
