// CRC-32 of delivered files: the ISO 3309 / V.42 CRC that ZIP and zlib use
// (reflected, polynomial EDB88320, initial value FFFFFFFF, final complement).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/file_system.h"

namespace zel {

// The CRC-32 of the whole file as upper-case hexadecimal without leading
// zeros ("0" for a CRC of zero). A file that cannot be opened or read throws
// FileError.
std::string FILECRC(FileSystem& fs, const std::string& dosPath);

// Folds count bytes into the running value crc and returns the new value; no
// initial value or final complement is applied. Uses the fastest code this
// CPU supports.
uint32_t CRC32UPD(uint32_t crc, const void* buffer, size_t count);

}  // namespace zel
