#include "common/coding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace zel {
namespace {

// The integers of the configuration and the .IDX records: least significant
// byte first, negative 16-bit values as their two's complement.
TEST(CodingTest, FixedWidthIntegersAreLittleEndian) {
  struct Case16 {
    uint16_t value;
    std::array<uint8_t, 2> bytes;
  };
  for (const Case16& c : {Case16{0, {0x00, 0x00}}, Case16{0x1234, {0x34, 0x12}},
                          Case16{static_cast<uint16_t>(-1), {0xFF, 0xFF}}, Case16{0x8000, {0x00, 0x80}}}) {
    SCOPED_TRACE(c.value);
    std::array<uint8_t, 3> out{0xAA, 0xAA, 0xAA};
    encodeFixed16(out.data(), c.value);
    EXPECT_EQ(out, (std::array<uint8_t, 3>{c.bytes[0], c.bytes[1], 0xAA})) << "writes two bytes, no more";
    EXPECT_EQ(decodeFixed16(c.bytes.data()), c.value);
  }
  struct Case32 {
    uint32_t value;
    std::array<uint8_t, 4> bytes;
  };
  for (const Case32& c : {Case32{0x12345678, {0x78, 0x56, 0x34, 0x12}}, Case32{0xFFFFFF80, {0x80, 0xFF, 0xFF, 0xFF}},
                          Case32{0x80000001, {0x01, 0x00, 0x00, 0x80}}}) {
    SCOPED_TRACE(c.value);
    std::array<uint8_t, 5> out{0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    encodeFixed32(out.data(), c.value);
    EXPECT_EQ(out, (std::array<uint8_t, 5>{c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0xAA}));
    EXPECT_EQ(decodeFixed32(c.bytes.data()), c.value);
  }
}

struct MbfCase {
  int64_t value;
  MbfBytes bytes;  // in file order
};

// Whole numbers as a message base stores them; read back, each gives its value.
const MbfCase kExact[] = {
    {0, {0x00, 0x00, 0x00, 0x00}},        {1, {0x00, 0x00, 0x00, 0x81}},        {2, {0x00, 0x00, 0x00, 0x82}},
    {3, {0x00, 0x00, 0x40, 0x82}},        {10, {0x00, 0x00, 0x20, 0x84}},       {11, {0x00, 0x00, 0x30, 0x84}},
    {255, {0x00, 0x00, 0x7F, 0x88}},      {256, {0x00, 0x00, 0x00, 0x89}},      {65535, {0x00, 0xFF, 0x7F, 0x90}},
    {1000000, {0x00, 0x24, 0x74, 0x94}},  {16700000, {0x60, 0xD2, 0x7E, 0x98}}, {16777215, {0xFF, 0xFF, 0x7F, 0x98}},
    {16777216, {0x00, 0x00, 0x00, 0x99}}, {-1, {0x00, 0x00, 0x80, 0x81}},
};

TEST(CodingTest, MbfWholeNumbersBothWays) {
  for (const MbfCase& c : kExact) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(encodeMbf(c.value), c.bytes);
    EXPECT_EQ(decodeMbf(c.bytes.data()), c.value);
  }
}

TEST(CodingTest, MbfNumbersBeyondTheMantissaRoundToNearestEven) {
  // 2^24 + 1 lies halfway between 2^24 and 2^24 + 2: the even mantissa wins.
  EXPECT_EQ(encodeMbf(16777217), (MbfBytes{0x00, 0x00, 0x00, 0x99}));
  EXPECT_EQ(encodeMbf(16777219), (MbfBytes{0x02, 0x00, 0x00, 0x99}));
  EXPECT_EQ(decodeMbf(encodeMbf(16777219).data()), 16777220);
  // Rounding up carries into the exponent: 2^31 - 1 becomes 2^31.
  EXPECT_EQ(encodeMbf(std::numeric_limits<int32_t>::max()), (MbfBytes{0x00, 0x00, 0x00, 0xA0}));
  EXPECT_EQ(decodeMbf(encodeMbf(100000000).data()), 100000000);
}

TEST(CodingTest, MbfReadingRoundsAndKeepsToThe32BitRange) {
  struct ReadCase {
    MbfBytes bytes;
    int32_t value;
  };
  const ReadCase cases[] = {
      // An exponent of 2 or less reads as 0, whatever the other bytes hold.
      {{0xFF, 0xFF, 0x7F, 0x02}, 0},
      {{0x12, 0x34, 0x56, 0x00}, 0},
      {{0x00, 0x00, 0x00, 0x80}, 0},  // 0.5 rounds to the even 0
      {{0x00, 0x00, 0x40, 0x80}, 1},  // 0.75
      {{0x00, 0x00, 0x60, 0x82}, 4},  // 3.5 rounds to the even 4
      {{0x00, 0x00, 0x00, 0xA0}, std::numeric_limits<int32_t>::max()},
      {{0x00, 0x00, 0x00, 0xFF}, std::numeric_limits<int32_t>::max()},
      // The caller count of the real fixture base: -2^31.
      {{0x00, 0x00, 0x80, 0xA0}, std::numeric_limits<int32_t>::min()},
      {{0x00, 0x00, 0x80, 0xFF}, std::numeric_limits<int32_t>::min()},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.bytes[3]));
    EXPECT_EQ(decodeMbf(c.bytes.data()), c.value);
  }
}

}  // namespace
}  // namespace zel
