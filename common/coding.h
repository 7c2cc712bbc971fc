// The byte-level encodings of the stored formats: the little-endian integers
// of the configuration file and of the message base's .IDX records, and the
// Microsoft Binary Format numbers of the message base and its .NDX index.
//
// MBF single precision, in file order: three bytes of fraction, least
// significant first, with the sign in bit 7 of byte 2, then the exponent
// byte e. e = 0 is the value 0; otherwise the value is
// (1 + fraction / 2^23) * 2^(e - 129). Examples: 1 = 00 00 00 81,
// 3 = 00 00 40 82, 10 = 00 00 20 84.
#pragma once

#include <array>
#include <cstdint>

namespace zel {

// REQUIRES: dst has room for 2 (Fixed16) or 4 (Fixed32) bytes.
inline void encodeFixed16(uint8_t* dst, uint16_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
}

inline void encodeFixed32(uint8_t* dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
  dst[2] = static_cast<uint8_t>(value >> 16);
  dst[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t decodeFixed16(const uint8_t* src) { return static_cast<uint16_t>(src[0] | (src[1] << 8)); }

inline uint32_t decodeFixed32(const uint8_t* src) {
  return uint32_t{src[0]} | (uint32_t{src[1]} << 8) | (uint32_t{src[2]} << 16) | (uint32_t{src[3]} << 24);
}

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
