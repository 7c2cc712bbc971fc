#include "processor/filecrc.h"

#include <isa-l/crc.h>

#include <cstdio>
#include <memory>
#include <new>

namespace zel {

namespace {

// The old 16384-byte block was a memory budget; a larger block means fewer
// reads, and the alignment suits the vector loads.
constexpr size_t kBlockSize = 256 * 1024;
constexpr std::align_val_t kBlockAlignment{64};

struct AlignedDelete {
  void operator()(unsigned char* p) const { ::operator delete[](p, kBlockAlignment); }
};

}  // namespace

uint32_t CRC32UPD(uint32_t crc, const void* buffer, size_t count) {
  // ISA-L keeps zlib's convention: it takes and returns the complemented
  // register, so that 0 starts a CRC and the result is final.
  return ~crc32_gzip_refl(~crc, static_cast<const unsigned char*>(buffer), count);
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
