/*
 * Converts whole numbers to and from four-byte MBF singles. encodeMbf finds the leading bit,
 * rounds the magnitude to a 24-bit mantissa with shiftRoundEven, drops the hidden bit and packs
 * fraction, sign and biased exponent. decodeMbf puts the hidden bit back, scales the mantissa by
 * the exponent with the same rounding and holds the result to the int32 range.
 */
#include "common/coding.h"

#include <bit>
#include <limits>

namespace zel {

namespace {

// The encoder stores the leading bit's position plus this bias: 1 has its leading bit at 0, so its
// exponent byte is 0x81.
constexpr int kBias = 129;
constexpr int kFractionBits = 23;
constexpr uint32_t kHiddenBit = 1u << kFractionBits;
constexpr uint8_t kSignBit = 0x80;
constexpr int kSmallestReadExponent = 3;

// value / 2^shift rounded to the nearest whole number, ties to even.
uint64_t shiftRoundEven(uint64_t value, int shift) {
  // A negative shift widens instead: 3 has top 1, so the shift is 1 - 23 = -22, and 3 << 22 =
  // 0xC00000, whose fraction 0x400000 gives bytes 00 00 40 82.
  if (shift <= 0) return value << -shift;
  if (shift > 63) return 0;
  const uint64_t kept = value >> shift;
  const uint64_t rest = value & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  // Example: value 7, shift 1 keeps 3 with rest 1, exactly half; 3 is odd, so the result is 4.
  if (rest > half || (rest == half && (kept & 1) != 0)) return kept + 1;
  return kept;
}

}  // namespace

void encodeMbf(uint8_t* dst, int64_t value) {
  if (value == 0) {
    dst[0] = dst[1] = dst[2] = dst[3] = 0;
    return;
  }
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  int top = std::bit_width(magnitude) - 1;  // position of the leading 1
  uint64_t mantissa = shiftRoundEven(magnitude, top - kFractionBits);
  // Example: 2^25 - 1 has top 24, rounds by one bit to 2^24, a 25-bit mantissa; halving it and
  // raising top to 25 stores 2^25.
  if (mantissa >> (kFractionBits + 1) != 0) {  // rounding carried into a new leading bit
    mantissa >>= 1;
    ++top;
  }
  const auto fraction = static_cast<uint32_t>(mantissa) & (kHiddenBit - 1);
  dst[0] = static_cast<uint8_t>(fraction);
  dst[1] = static_cast<uint8_t>(fraction >> 8);
  dst[2] = static_cast<uint8_t>((fraction >> 16) | (negative ? kSignBit : 0));
  dst[3] = static_cast<uint8_t>(top + kBias);
}

MbfBytes encodeMbf(int64_t value) {
  MbfBytes bytes;
  encodeMbf(bytes.data(), value);
  return bytes;
}

int32_t decodeMbf(const uint8_t* src) {
  const int exponent = src[3];
  // Byte 3 is checked first because an exponent of 0 must read as 0 whatever the fraction bytes
  // hold.
  if (exponent < kSmallestReadExponent) return 0;
  const bool negative = (src[2] & kSignBit) != 0;
  const uint64_t mantissa = kHiddenBit | (uint32_t{src[2] & 0x7Fu} << 16) | (uint32_t{src[1]} << 8) | src[0];
  // value = mantissa * 2^(exponent - 129 - 23); a shift past 2^40 is far out
  // of range whatever the mantissa.
  const int scale = exponent - kBias - kFractionBits;
  const uint64_t magnitude = scale > 16 ? uint64_t{1} << 40 : shiftRoundEven(mantissa, -scale);
  if (negative) {
    constexpr uint64_t kMostNegative = uint64_t{1} << 31;
    // 2^31 itself is exactly INT32_MIN; anything larger is held there too.
    return magnitude >= kMostNegative ? std::numeric_limits<int32_t>::min() : -static_cast<int32_t>(magnitude);
  }
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  return magnitude > kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
}

}  // namespace zel
