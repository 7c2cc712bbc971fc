#include "processor/filecrc.h"

#include <gtest/gtest.h>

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

// Bit at a time, straight from the definition: an oracle independent of
// every table.
uint32_t bitwiseCrc(uint32_t crc, const char* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<unsigned char>(data[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return crc;
}

uint32_t bitwiseCrc(uint32_t crc, const std::string& data) { return bitwiseCrc(crc, data.data(), data.size()); }

std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string data(n, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  return data;
}

uint32_t fullCrc(CrcPath path, const std::string& data) {
  return crc32With(path, 0xFFFFFFFF, data.data(), data.size()) ^ 0xFFFFFFFF;
}

std::string hexOf(uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", crc);
  std::string hex = text;
  return hex.substr(std::min(hex.find_first_not_of('0'), hex.size() - 1));
}

TEST(Crc32Table, HoldsTheStandardEntries) {
  const auto& table = crc32Table();
  EXPECT_EQ(table[0], 0x00000000u);
  EXPECT_EQ(table[1], 0x77073096u);
  EXPECT_EQ(table[2], 0xEE0E612Cu);
  EXPECT_EQ(table[3], 0x990951BAu);
  EXPECT_EQ(table[255], 0x2D02EF8Du);
  for (unsigned n = 0; n < 256; ++n) {
    EXPECT_EQ(table[n], bitwiseCrc(0, std::string(1, static_cast<char>(n)))) << "entry " << n;
  }
}

class Crc32PathTest : public ::testing::TestWithParam<CrcPath> {
 protected:
  void SetUp() override {
    if (!crcPathSupported(GetParam())) GTEST_SKIP() << crcPathName(GetParam()) << " not supported by this CPU";
  }
};

TEST_P(Crc32PathTest, KnownValues) {
  // Values published for the standard CRC-32 (zlib, ZIP).
  EXPECT_EQ(fullCrc(GetParam(), "123456789"), 0xCBF43926u);
  EXPECT_EQ(fullCrc(GetParam(), "The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(fullCrc(GetParam(), std::string(1000000, 'a')), 0xDC25BFBCu);
  EXPECT_EQ(fullCrc(GetParam(), std::string(65536, '\0')), 0xD7978EEBu);
  EXPECT_EQ(fullCrc(GetParam(), ""), 0u);
}

TEST_P(Crc32PathTest, MatchesTheDefinitionAtEveryLengthAndAlignment) {
  constexpr size_t kMaxLength = 3000;
  constexpr size_t kOffsets = 64;
  std::string data = randomBytes(kMaxLength + kOffsets, 7);
  for (size_t offset = 0; offset < kOffsets; ++offset) {
    const char* start = data.data() + offset;
    const uint32_t seed = offset == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(offset * 0x9E3779B9u);
    // The CRC of each prefix, grown a byte at a time.
    uint32_t expected = seed;
    for (size_t length = 0; length <= kMaxLength; ++length) {
      uint32_t got = crc32With(GetParam(), seed, start, length);
      ASSERT_EQ(got, expected) << "offset " << offset << " length " << length;
      expected = bitwiseCrc(expected, start + length, 1);
    }
  }
}

TEST_P(Crc32PathTest, LargeBuffersAndSplitUpdates) {
  std::string data = randomBytes((1 << 20) + 77, 11);
  const uint32_t expected = bitwiseCrc(0xFFFFFFFF, data);
  EXPECT_EQ(crc32With(GetParam(), 0xFFFFFFFF, data.data(), data.size()), expected);
  // Cutting the buffer anywhere must not change the result.
  for (size_t cut : {1u, 15u, 255u, 4096u, 500001u}) {
    uint32_t crc = crc32With(GetParam(), 0xFFFFFFFF, data.data(), cut);
    crc = crc32With(GetParam(), crc, data.data() + cut, data.size() - cut);
    EXPECT_EQ(crc, expected) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, Crc32PathTest, ::testing::ValuesIn(kAllCrcPaths),
                         [](const auto& param) {
                           std::string name = crcPathName(param.param);
                           std::erase(name, '-');
                           return name;
                         });

TEST(Crc32Dispatch, UsesTheFastestSupportedPath) {
  EXPECT_TRUE(crcPathSupported(fastestCrcPath()));
  if (crcPathSupported(CrcPath::kVpclmul)) {
    EXPECT_EQ(fastestCrcPath(), CrcPath::kVpclmul);
  } else if (crcPathSupported(CrcPath::kPclmul)) {
    EXPECT_EQ(fastestCrcPath(), CrcPath::kPclmul);
  }
  std::string data = randomBytes(5000, 3);
  for (size_t n : {0u, 9u, 63u, 64u, 255u, 256u, 5000u}) {
    EXPECT_EQ(CRC32UPD(0xFFFFFFFF, data.data(), n), crc32Reference(0xFFFFFFFF, data.data(), n)) << n;
  }
  EXPECT_EQ(CRC32UPD(0xABCD1234, data.data(), 0), 0xABCD1234u);
}

TEST(Crc32Dispatch, RefusesAPathTheCpuLacks) {
  for (CrcPath path : kAllCrcPaths) {
    if (!crcPathSupported(path)) {
      EXPECT_THROW(crc32With(path, 0, "x", 1), std::invalid_argument);
    }
  }
  EXPECT_TRUE(crcPathSupported(CrcPath::kReference));
  EXPECT_TRUE(crcPathSupported(CrcPath::kSliceBy16));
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
    EXPECT_EQ(FILECRC(hostFileSystem(), path), hexOf(bitwiseCrc(0xFFFFFFFF, content) ^ 0xFFFFFFFF)) << size;
  }
}

TEST_F(FileCrcTest, WritesNoLeadingZeros) {
  // Search for content whose CRC has two leading zero hex digits.
  std::string content;
  uint32_t crc = 0xFFFFFFFF;
  for (int n = 0; crc >= 0x01000000; ++n) {
    content = "file number " + std::to_string(n);
    crc = fullCrc(CrcPath::kReference, content);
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
