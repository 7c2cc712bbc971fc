#include "processor/filecrc.h"

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

namespace zel {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;

// Entry n: the register after shifting byte n through eight reflected steps.
constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? kPolynomial : 0);
    table[n] = crc;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

// slice[k][n] is the effect of byte n followed by k zero bytes, so sixteen
// independent lookups replace sixteen dependent ones.
using SliceTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr SliceTables makeSliceTables() {
  SliceTables slice{};
  slice[0] = kTable;
  for (size_t k = 1; k < slice.size(); ++k) {
    for (size_t n = 0; n < 256; ++n) {
      uint32_t prev = slice[k - 1][n];
      slice[k][n] = (prev >> 8) ^ kTable[prev & 0xFF];
    }
  }
  return slice;
}

constexpr SliceTables kSlice = makeSliceTables();

// Little-endian load whatever the host's order; compilers make it one load.
inline uint32_t loadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool cpuHasPclmul() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}

bool cpuHasVpclmul() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // libgcc reports the AVX-512 features only when the OS saves their state.
  return cpuHasPclmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq");
#else
  return false;
#endif
}

using CrcFunction = uint32_t (*)(uint32_t, const void*, size_t);

CrcFunction functionOf(CrcPath path) {
  switch (path) {
    case CrcPath::kReference: return crc32Reference;
    case CrcPath::kSliceBy16: return crc32SliceBy16;
    case CrcPath::kPclmul: return crc32Pclmul;
    case CrcPath::kVpclmul: return crc32Vpclmul;
  }
  return crc32Reference;
}

// The old 16384-byte block was a memory budget; a larger block means fewer
// reads, and the alignment suits the vector loads.
constexpr size_t kBlockSize = 256 * 1024;
constexpr std::align_val_t kBlockAlignment{64};

struct AlignedDelete {
  void operator()(unsigned char* p) const { ::operator delete[](p, kBlockAlignment); }
};

}  // namespace

const std::array<uint32_t, 256>& crc32Table() { return kTable; }

uint32_t crc32Reference(uint32_t crc, const void* buffer, size_t count) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  for (size_t i = 0; i < count; ++i) crc = (crc >> 8) ^ kTable[(crc ^ p[i]) & 0xFF];
  return crc;
}

uint32_t crc32SliceBy16(uint32_t crc, const void* buffer, size_t count) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (count >= 16) {
    uint32_t a = loadLe32(p) ^ crc;
    uint32_t b = loadLe32(p + 4);
    uint32_t c = loadLe32(p + 8);
    uint32_t d = loadLe32(p + 12);
    crc = kSlice[15][a & 0xFF] ^ kSlice[14][(a >> 8) & 0xFF] ^ kSlice[13][(a >> 16) & 0xFF] ^ kSlice[12][a >> 24] ^
          kSlice[11][b & 0xFF] ^ kSlice[10][(b >> 8) & 0xFF] ^ kSlice[9][(b >> 16) & 0xFF] ^ kSlice[8][b >> 24] ^
          kSlice[7][c & 0xFF] ^ kSlice[6][(c >> 8) & 0xFF] ^ kSlice[5][(c >> 16) & 0xFF] ^ kSlice[4][c >> 24] ^
          kSlice[3][d & 0xFF] ^ kSlice[2][(d >> 8) & 0xFF] ^ kSlice[1][(d >> 16) & 0xFF] ^ kSlice[0][d >> 24];
    p += 16;
    count -= 16;
  }
  return crc32Reference(crc, p, count);
}

const char* crcPathName(CrcPath path) {
  switch (path) {
    case CrcPath::kReference: return "reference";
    case CrcPath::kSliceBy16: return "slice-by-16";
    case CrcPath::kPclmul: return "pclmul";
    case CrcPath::kVpclmul: return "vpclmul";
  }
  return "?";
}

bool crcPathSupported(CrcPath path) {
  switch (path) {
    case CrcPath::kReference:
    case CrcPath::kSliceBy16: return true;
    case CrcPath::kPclmul: return cpuHasPclmul();
    case CrcPath::kVpclmul: return cpuHasVpclmul();
  }
  return false;
}

CrcPath fastestCrcPath() {
  static const CrcPath fastest = [] {
    if (crcPathSupported(CrcPath::kVpclmul)) return CrcPath::kVpclmul;
    if (crcPathSupported(CrcPath::kPclmul)) return CrcPath::kPclmul;
    return CrcPath::kSliceBy16;
  }();
  return fastest;
}

uint32_t crc32With(CrcPath path, uint32_t crc, const void* buffer, size_t count) {
  if (!crcPathSupported(path)) {
    throw std::invalid_argument(std::string("CRC-32 path not supported by this CPU: ") + crcPathName(path));
  }
  return functionOf(path)(crc, buffer, count);
}

uint32_t CRC32UPD(uint32_t crc, const void* buffer, size_t count) {
  static const CrcFunction fastest = functionOf(fastestCrcPath());
  return fastest(crc, buffer, count);
}

std::string FILECRC(FileSystem& fs, const std::string& dosPath) {
  std::unique_ptr<File> file = fs.open(dosPath, OpenMode::kReadRegular);
  std::unique_ptr<unsigned char[], AlignedDelete> buffer(
      static_cast<unsigned char*>(::operator new[](kBlockSize, kBlockAlignment)));
  uint32_t crc = 0xFFFFFFFF;
  // Read to the end rather than to the length seen at open: no count limits
  // the size, and a short read marks the end.
  for (;;) {
    size_t got = file->read(buffer.get(), kBlockSize);
    crc = CRC32UPD(crc, buffer.get(), got);
    if (got < kBlockSize) break;
  }
  file->close();
  char text[9];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(crc ^ 0xFFFFFFFF));
  return text;
}

}  // namespace zel
