// ARCTYPE: whether a delivered file is an archive, and which archiver
// extracts from it. Decided from the file's name and its first bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/archivers.h"
#include "common/file_system.h"

namespace zel {

struct ArcType {
  int16_t number = 0;  // 0 UNKNOWN, 1 ARC, 2 ARJ, 3 LZH, 4 PAK, 5 ZIP, 6 ZOO
  std::string name = "UNKNOWN";
  // What the extraction is asked for; none for type 0.
  std::optional<ArchiveKind> kind;
  // The DOS extract command ("PKUNZIP -E"), shown on the screen before the
  // archive path and the member; empty for type 0.
  std::string command;
};

// Files ending in EXE, COM, PCX, GIF, TXT or TIC (compared as given, upper
// case) and files of 10 bytes or less are type 0 without being read. The
// signature tests of the first 10 bytes run in the order ARC, ARJ, LZH, ZIP,
// ZOO, each match overriding the earlier; the PAK test (FEh as the byte
// before the last) runs only when none matched. A file that cannot be opened
// throws FileError.
ArcType ARCTYPE(FileSystem& fs, const std::string& path);

}  // namespace zel
