// Microsoft Binary Format single-precision numbers, the 4-byte numbers of
// PCBoard's message bases and .NDX indexes. In file order: three bytes of
// fraction, least significant first, with the sign in bit 7 of byte 2, then
// the exponent byte e. e = 0 is the value 0; otherwise the value is
// (1 + fraction / 2^23) * 2^(e - 129). Examples: 1 = 00 00 00 81,
// 3 = 00 00 40 82, 10 = 00 00 20 84.
#pragma once

#include <array>
#include <cstdint>

namespace zel {

using MbfBytes = std::array<uint8_t, 4>;

// Whole numbers up to 2^24 in magnitude are stored exactly; larger ones are
// rounded to the nearest value the 24-bit mantissa holds (ties to even).
MbfBytes encodeMbf(int64_t value);
void encodeMbf(uint8_t* dst, int64_t value);

// The stored value as a whole number, rounded to the nearest (ties to even)
// and held to the 32-bit range. An exponent byte of 2 or less reads as 0:
// such values are below the smallest normal IEEE single, where the usual
// MBF-to-IEEE conversion gives 0.
int32_t decodeMbf(const uint8_t* src);

}  // namespace zel
