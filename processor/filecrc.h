// CRC-32 of delivered files: the ISO 3309 / V.42 CRC that ZIP and zlib use
// (reflected, polynomial EDB88320, initial value FFFFFFFF, final complement).
#pragma once

#include <array>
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
// initial value or final complement is applied. Uses the fastest path this
// CPU supports.
uint32_t CRC32UPD(uint32_t crc, const void* buffer, size_t count);

// The standard 256-entry table of the polynomial, built at compile time.
const std::array<uint32_t, 256>& crc32Table();

// The ways of computing CRC32UPD, all with the same result.
enum class CrcPath {
  kReference,  // one table lookup per byte
  kSliceBy16,  // portable, 16 bytes per step
  kPclmul,     // carry-less multiply folding, 128-bit lanes (x86 PCLMULQDQ)
  kVpclmul,    // carry-less multiply folding, 512-bit lanes (x86 VPCLMULQDQ, AVX-512)
};
inline constexpr std::array<CrcPath, 4> kAllCrcPaths = {CrcPath::kReference, CrcPath::kSliceBy16,
                                                       CrcPath::kPclmul, CrcPath::kVpclmul};

const char* crcPathName(CrcPath path);
bool crcPathSupported(CrcPath path);
// The path CRC32UPD uses on this CPU.
CrcPath fastestCrcPath();
// Throws std::invalid_argument when the CPU lacks path.
uint32_t crc32With(CrcPath path, uint32_t crc, const void* buffer, size_t count);

uint32_t crc32Reference(uint32_t crc, const void* buffer, size_t count);
uint32_t crc32SliceBy16(uint32_t crc, const void* buffer, size_t count);
// REQUIRES: crcPathSupported(CrcPath::kPclmul).
uint32_t crc32Pclmul(uint32_t crc, const void* buffer, size_t count);
// REQUIRES: crcPathSupported(CrcPath::kVpclmul).
uint32_t crc32Vpclmul(uint32_t crc, const void* buffer, size_t count);

}  // namespace zel
