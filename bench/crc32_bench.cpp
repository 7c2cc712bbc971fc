// CRC-32: zlib's crc32() against ours (CRC32UPD, ISA-L underneath), on a
// buffer that stays in cache, on one that does not, and on a whole file read
// from the page cache (FILECRC against zlib over the same reads).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "processor/filecrc.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;
// One GiB, written as four copies of the 256 MiB buffer.
constexpr size_t kFileSize = 1024 * kMiB;
// What FILECRC uses, so both sides of the file comparison make the same reads.
constexpr size_t kReadSize = 256 * 1024;

// An xorshift generator with a fixed seed, so every run gets the same bytes. Each 64-bit state
// fills eight bytes, low byte first. A partial last block takes only the bytes that fit: for n =
// 10, the second state fills bytes 8 and 9.
std::vector<unsigned char> randomBytes(size_t n) {
  std::vector<unsigned char> data(n);
  uint64_t state = 0x9E3779B97F4A7C15;
  for (size_t i = 0; i < n; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (size_t j = 0; j < 8 && i + j < n; ++j) data[i + j] = static_cast<unsigned char>(state >> (8 * j));
  }
  return data;
}

// Only two buffers exist: 1 MiB returns the small one and any other size returns the 256 MiB one.
// Each is built on its first request, so the large one is never made if nothing asks for it.
const std::vector<unsigned char>& buffer(size_t size) {
  static const std::vector<unsigned char> small = randomBytes(kMiB);
  if (size == kMiB) return small;
  static const std::vector<unsigned char> large = randomBytes(256 * kMiB);
  return large;
}

// A 1 GiB file in /tmp, written and read once (so the page cache holds it)
// on first use, deleted when the program ends.
class BigFile {
 public:
  // The process id in the name keeps two runs apart. The loop writes at 0, 256, 512 and 768 MiB
  // and stops at 1024 MiB.
  BigFile() : path_("/tmp/zel-crc32-bench-" + std::to_string(::getpid()) + ".bin") {
    zel::FileSystem& fs = zel::hostFileSystem();
    const std::vector<unsigned char>& chunk = buffer(256 * kMiB);
    auto out = fs.open(path_, zel::OpenMode::kWrite);
    for (size_t done = 0; done < kFileSize; done += chunk.size()) out->write(chunk.data(), chunk.size());
    out->close();
    benchmark::DoNotOptimize(zel::FILECRC(fs, path_));
  }
  ~BigFile() {
    // remove may throw, and the exception is swallowed so that it does not escape a destructor at
    // program end.
    try {
      zel::hostFileSystem().remove(path_);
    } catch (...) {
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Built on first call, before the timed loop starts, so neither writing nor first reading the file
// is measured.
const std::string& bigFilePath() {
  static BigFile file;
  return file.path();
}

void zlibBuffer(benchmark::State& state, size_t size) {
  const auto& data = buffer(size);
  for (auto _ : state) {
    uLong crc = crc32_z(0, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void ourBuffer(benchmark::State& state, size_t size) {
  const auto& data = buffer(size);
  for (auto _ : state) {
    // The CRC values of the two sides are never compared; only their throughput is.
    uint32_t crc = zel::CRC32UPD(0xFFFFFFFF, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void zlibFile(benchmark::State& state) {
  const std::string& path = bigFilePath();
  struct AlignedDelete {
    void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t{64}); }
  };
  // The block is 64-byte aligned, so it must be freed with the matching aligned delete, which
  // AlignedDelete supplies.
  std::unique_ptr<unsigned char[], AlignedDelete> block(
      static_cast<unsigned char*>(::operator new[](kReadSize, std::align_val_t{64})));
  for (auto _ : state) {
    auto file = zel::hostFileSystem().open(path, zel::OpenMode::kRead);
    uLong crc = crc32_z(0, nullptr, 0);
    for (;;) {
      size_t got = file->read(block.get(), kReadSize);
      crc = crc32_z(crc, block.get(), got);
      // A short read ends the loop after it is folded in. 1 GiB is exactly 4096 reads of 256 KiB,
      // so the final read returns 0, which leaves crc unchanged.
      if (got < kReadSize) break;
    }
    file->close();
    benchmark::DoNotOptimize(crc);
  }
  // Counts the whole file size for each iteration, not the bytes actually returned.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void fileCrc(benchmark::State& state) {
  const std::string& path = bigFilePath();
  for (auto _ : state) {
    std::string crc = zel::FILECRC(zel::hostFileSystem(), path);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

[[maybe_unused]] const bool kRegistered = [] {
  // size / kMiB gives the 1 and 256 in names such as "crc32/256MiB/zlib".
  for (size_t size : {kMiB, 256 * kMiB}) {
    const std::string prefix = "crc32/" + std::to_string(size / kMiB) + "MiB/";
    benchmark::RegisterBenchmark((prefix + "zlib").c_str(), zlibBuffer, size);
    benchmark::RegisterBenchmark((prefix + "CRC32UPD").c_str(), ourBuffer, size);
  }
  benchmark::RegisterBenchmark("file/1GiB/zlib", zlibFile)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("file/1GiB/FILECRC", fileCrc)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
