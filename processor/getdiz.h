// Descriptions from the archive: GETDIZ runs the archiver named by ARCTYPE
// to extract FILE_ID.DIZ (preferred) or DESC.SDI into the current directory
// and sets run.dizKind to 1 or 2 when a usable one came out, else 0.
#pragma once

#include <string>

#include "processor/run.h"

namespace zel {

inline constexpr char kDizName[] = "FILE_ID.DIZ";
inline constexpr char kSdiName[] = "DESC.SDI";
inline constexpr char kArchiverOutput[] = "ZELDIZ.TMP";
// Longer description files are not used (ten lines of 45 characters with
// their line ends; one line of 80).
inline constexpr uint64_t kDizLimit = 470;
inline constexpr uint64_t kSdiLimit = 80;

// Extracts with command lines "<command> <archive> FILE_ID.DIZ > ZELDIZ.TMP"
// and, when no usable FILE_ID.DIZ came out, the same for DESC.SDI. The
// archiver's exit code is not looked at: only whether the member exists
// afterwards. The description file that is used stays in the current
// directory; a rejected one is deleted. File errors throw FileError.
void GETDIZ(Run& run, const std::string& archivePath, const std::string& command);

// The import step's location 8 (only called with DIZ checking on): ARCTYPE on
// the delivered file, and for an archive the status message and GETDIZ.
void checkArchiveDescription(Run& run);

}  // namespace zel
