#include "processor/filecrc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/file_error.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace zel {
namespace {

using testing::FaultFileSystem;
using testing::FsOp;
using testing::TempDir;

// zlib's CRC-32, initial value and final complement applied: the oracle.
uint32_t zlibCrc(const char* data, size_t count) {
  return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data), count));
}

uint32_t zlibCrc(const std::string& data) { return zlibCrc(data.data(), data.size()); }

std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string data(n, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  return data;
}

uint32_t fullCrc(const std::string& data) { return ~CRC32UPD(0xFFFFFFFF, data.data(), data.size()); }

std::string hexOf(uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", crc);
  std::string hex = text;
  return hex.substr(std::min(hex.find_first_not_of('0'), hex.size() - 1));
}

TEST(Crc32Update, KnownValues) {
  // Values published for the standard CRC-32 (zlib, ZIP).
  EXPECT_EQ(fullCrc("123456789"), 0xCBF43926u);
  EXPECT_EQ(fullCrc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(fullCrc(std::string(65536, '\0')), 0xD7978EEBu);
  EXPECT_EQ(fullCrc(""), 0u);
  // The bare fold, no initial value or complement: one byte from zero gives
  // the entry of the standard table, which callers build tables from.
  const unsigned char bytes[] = {0x01, 0x02, 0xFF};
  EXPECT_EQ(CRC32UPD(0, bytes, 1), 0x77073096u);
  EXPECT_EQ(CRC32UPD(0, bytes + 1, 1), 0xEE0E612Cu);
  EXPECT_EQ(CRC32UPD(0, bytes + 2, 1), 0x2D02EF8Du);
  EXPECT_EQ(CRC32UPD(0xABCD1234, bytes, 0), 0xABCD1234u);
}

TEST(Crc32Update, MatchesZlibAtManyLengthsAndAlignments) {
  constexpr size_t kMiB = size_t{1} << 20;
  const std::string data = randomBytes(3 * kMiB + 64, 7);
  struct Case {
    size_t offset;
    size_t length;
  };
  std::vector<Case> cases;
  for (size_t offset : {0, 1, 3, 7, 13, 33}) {
    for (size_t length = 0; length <= 300; ++length) cases.push_back({offset, length});
  }
  cases.push_back({0, 3 * kMiB});
  cases.push_back({5, 3 * kMiB + 59});
  for (const Case& c : cases) {
    const char* start = data.data() + c.offset;
    const uint32_t expected = zlibCrc(start, c.length);
    ASSERT_EQ(~CRC32UPD(0xFFFFFFFF, start, c.length), expected) << "offset " << c.offset << " length " << c.length;
    // The running value carries over between calls, as a file read in blocks needs.
    const size_t cut = c.length / 3;
    ASSERT_EQ(~CRC32UPD(CRC32UPD(0xFFFFFFFF, start, cut), start + cut, c.length - cut), expected)
        << "offset " << c.offset << " length " << c.length << " cut at " << cut;
    // Any running value, including zero, is folded without a complement.
    const uint32_t seed = static_cast<uint32_t>(c.length * 0x9E3779B9u);
    ASSERT_EQ(CRC32UPD(seed, start, c.length),
              ~static_cast<uint32_t>(crc32_z(~seed, reinterpret_cast<const Bytef*>(start), c.length)))
        << "offset " << c.offset << " length " << c.length << " seed " << seed;
  }
}

class FileCrcTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir_ / name;
    testing::writeHostFile(path, content);
    return path;
  }

  TempDir dir_;
};

TEST_F(FileCrcTest, SmallFiles) {
  EXPECT_EQ(FILECRC(hostFileSystem(), write("EMPTY.ZIP", "")), "0");
  EXPECT_EQ(FILECRC(hostFileSystem(), write("CHECK.TXT", "123456789")), "CBF43926");
}

TEST_F(FileCrcTest, FilesAroundAndBeyondTheBlockSizes) {
  // 16384 and 16385: the old block and one byte more; the others span the
  // read buffer several times and end inside it or exactly on its end.
  for (size_t size : {16384u, 16385u, 262144u, 262145u, 3u * 262144u + 12345u}) {
    std::string content = randomBytes(size, static_cast<uint32_t>(size));
    std::string path = write("DATA.BIN", content);
    EXPECT_EQ(FILECRC(hostFileSystem(), path), hexOf(zlibCrc(content))) << size;
  }
}

TEST_F(FileCrcTest, WritesNoLeadingZeros) {
  // Search for content whose CRC has two leading zero hex digits.
  std::string content;
  uint32_t crc = 0xFFFFFFFF;
  for (int n = 0; crc >= 0x01000000; ++n) {
    content = "file number " + std::to_string(n);
    crc = zlibCrc(content);
  }
  std::string text = FILECRC(hostFileSystem(), write("LEAD.ZIP", content));
  EXPECT_LE(text.size(), 6u);
  EXPECT_NE(text.front(), '0');
  EXPECT_EQ(text, hexOf(crc));
}

TEST_F(FileCrcTest, FailuresRaiseFileErrors) {
  try {
    FILECRC(hostFileSystem(), dir_ / "MISSING.ZIP");
    ADD_FAILURE() << "no error for a missing file";
  } catch (const FileError& e) {
    EXPECT_EQ(e.basicError(), basic_error::kFileNotFound);
  }

  // A read failing in the second buffer of a large file.
  std::string path = write("BIG.ZIP", randomBytes(600000, 5));
  FaultFileSystem faulty(hostFileSystem());
  faulty.failOn(FsOp::kRead, basic_error::kDeviceIoError, "BIG.ZIP", 2);
  try {
    FILECRC(faulty, path);
    ADD_FAILURE() << "no error for a failed read";
  } catch (const FileError& e) {
    EXPECT_EQ(e.basicError(), basic_error::kDeviceIoError);
  }
}

}  // namespace
}  // namespace zel
