// CRC-32 by carry-less multiplication (PCLMULQDQ, VPCLMULQDQ). Each function
// carries its own target attribute, so the rest of the build needs no -m
// flags; callers pick a path only after crcPathSupported() says yes.
//
// Bit conventions. A value "in frame F" holds the polynomial whose x^(F-k)
// coefficient is bit k, which is how the reflected CRC stores data: 16 bytes
// loaded into an xmm register are in frame 127 (the first bit of the first
// byte is the highest power), the 32-bit CRC register is in frame 31. A
// carry-less product of values in frames F and G is in frame F+G, and the
// same bits read in a frame s higher stand for the polynomial times x^s.
//
// Folding. An accumulator X = H*x^64 + L (H in the low qword, L in the high
// one) moved D bits further down the message becomes X*x^D, which is
// congruent to H*(x^(D+64) mod P) + L*(x^D mod P). The 32-bit constants are in
// frame 31, so each product lands in frame 94 = 127 - 33; the constants
// therefore carry 33 fewer powers: x^(D+31) and x^(D-33).
#include "processor/filecrc.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace zel {

namespace {

constexpr uint32_t kReflectedPoly = 0xEDB88320;
constexpr uint64_t kPoly = 0x104C11DB7;  // with its x^32 term, normal order

// x^n mod P in frame 31.
constexpr uint32_t xPowMod(unsigned n) {
  uint32_t v = 0x80000000;  // x^0
  for (unsigned i = 0; i < n; ++i) v = (v >> 1) ^ ((v & 1) ? kReflectedPoly : 0);
  return v;
}

// A polynomial of degree up to 32 given in normal order, put in frame 32.
constexpr uint64_t reflect33(uint64_t v) {
  uint64_t r = 0;
  for (int bit = 0; bit <= 32; ++bit) {
    if (v >> bit & 1) r |= uint64_t{1} << (32 - bit);
  }
  return r;
}

// floor(x^64 / P), for the Barrett reduction.
constexpr uint64_t barrettQuotient() {
  // First step of the long division: x^64 = x^32*P + (P - x^32)*x^32.
  uint64_t quotient = uint64_t{1} << 32;
  uint64_t rest = (kPoly & 0xFFFFFFFF) << 32;
  for (int degree = 63; degree >= 32; --degree) {
    if (rest >> degree & 1) {
      quotient |= uint64_t{1} << (degree - 32);
      rest ^= kPoly << (degree - 32);
    }
  }
  return quotient;
}

struct FoldConstants {
  uint64_t forLow;   // multiplies the low qword (earlier bytes)
  uint64_t forHigh;  // multiplies the high qword
};

constexpr FoldConstants foldBy(unsigned bits) { return {xPowMod(bits + 31), xPowMod(bits - 33)}; }

constexpr FoldConstants kFold128 = foldBy(128);
constexpr FoldConstants kFold256 = foldBy(256);
constexpr FoldConstants kFold384 = foldBy(384);
constexpr FoldConstants kFold512 = foldBy(512);
constexpr FoldConstants kFold2048 = foldBy(2048);
constexpr uint64_t kReduce95 = xPowMod(95);
constexpr uint64_t kReduce63 = xPowMod(63);
constexpr uint64_t kBarrettMu = reflect33(barrettQuotient());
constexpr uint64_t kBarrettPoly = reflect33(kPoly);

// Bytes ahead of the folding loops to request from memory: without it a
// buffer larger than the caches is read at well below the bandwidth.
constexpr size_t kPrefetchDistance = 1024;

[[gnu::target("pclmul,sse4.1")]] inline __m128i constants128(FoldConstants k) {
  return _mm_set_epi64x(static_cast<long long>(k.forHigh), static_cast<long long>(k.forLow));
}

// x*x^D + data: x folded D bits down onto the data that ends there.
[[gnu::target("pclmul,sse4.1")]] inline __m128i fold128(__m128i x, __m128i k, __m128i data) {
  __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), data);
}

// Goes through an integer so that no pointer past the buffer is formed; a
// prefetch never faults.
inline void prefetchAhead(const unsigned char* p) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + kPrefetchDistance), _MM_HINT_T0);
}

[[gnu::target("pclmul,sse4.1")]] inline __m128i load128(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The CRC register of X*x^32 mod P, for X in frame 127.
[[gnu::target("pclmul,sse4.1")]] inline uint32_t reduce128(__m128i x) {
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  // H*x^95 (frame 94) + L read in frame 94 (= L*x^31) is X*x^31.
  __m128i y = _mm_xor_si128(_mm_clmulepi64_si128(x, _mm_set_epi64x(0, kReduce95), 0x00), _mm_srli_si128(x, 8));
  // Y = G*x^63 + R with G its top 32 bits: G*x^63 + R in frame 62, which read
  // in frame 63 is X*x^32, a 64-bit value.
  __m128i z = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(y, low32), _mm_set_epi64x(0, kReduce63), 0x00),
                            _mm_srli_si128(y, 4));
  // Barrett: with Z = A*x^32 + B, q = floor(A*mu / x^32) sits in the low 32
  // bits of A*mu, and the remainder is the low 32 powers of Z + q*P.
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(z, low32), _mm_set_epi64x(0, kBarrettMu), 0x00);
  __m128i qp = _mm_clmulepi64_si128(_mm_and_si128(q, low32), _mm_set_epi64x(0, kBarrettPoly), 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(z, qp), 1));
}

// Folds 16-byte blocks into x, reduces, and finishes the last bytes by table.
[[gnu::target("pclmul,sse4.1")]] inline uint32_t finish128(__m128i x, const unsigned char* p, size_t count) {
  const __m128i k128 = constants128(kFold128);
  for (; count >= 16; p += 16, count -= 16) x = fold128(x, k128, load128(p));
  return crc32SliceBy16(reduce128(x), p, count);
}

// The same pair in each 128-bit lane. (GCC 12 warns about the broadcast and
// extract intrinsics that take an undefined source, so they are avoided.)
[[gnu::target("avx512f,avx512bw,avx512vl,vpclmulqdq,pclmul,sse4.1")]] inline __m512i constants512(
    FoldConstants k) {
  const auto low = static_cast<long long>(k.forLow);
  const auto high = static_cast<long long>(k.forHigh);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

[[gnu::target("avx512f,avx512bw,avx512vl,vpclmulqdq,pclmul,sse4.1")]] inline __m512i fold512(__m512i x,
                                                                                              __m512i k,
                                                                                              __m512i data) {
  __m512i low = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i high = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(low, high, data, 0x96);  // three-way exclusive-or
}

[[gnu::target("avx512f,avx512bw,avx512vl,vpclmulqdq,pclmul,sse4.1")]] inline __m512i load512(
    const unsigned char* p) {
  return _mm512_loadu_si512(p);
}

}  // namespace

[[gnu::target("pclmul,sse4.1")]] uint32_t crc32Pclmul(uint32_t crc, const void* buffer, size_t count) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  if (count < 64) return crc32SliceBy16(crc, p, count);

  // Four accumulators over consecutive blocks hide the multiply latency.
  // The running CRC joins the first four bytes of the message.
  __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load128(p + 16);
  __m128i x2 = load128(p + 32);
  __m128i x3 = load128(p + 48);
  p += 64;
  count -= 64;
  const __m128i k512 = constants128(kFold512);
  for (; count >= 64; p += 64, count -= 64) {
    prefetchAhead(p);
    x0 = fold128(x0, k512, load128(p));
    x1 = fold128(x1, k512, load128(p + 16));
    x2 = fold128(x2, k512, load128(p + 32));
    x3 = fold128(x3, k512, load128(p + 48));
  }
  const __m128i k128 = constants128(kFold128);
  __m128i x = fold128(fold128(fold128(x0, k128, x1), k128, x2), k128, x3);
  return finish128(x, p, count);
}

[[gnu::target("avx512f,avx512bw,avx512vl,vpclmulqdq,pclmul,sse4.1")]] uint32_t crc32Vpclmul(uint32_t crc,
                                                                                              const void* buffer,
                                                                                              size_t count) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  if (count < 256) return crc32Pclmul(crc, p, count);

  __m512i z0 = _mm512_xor_si512(load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i z1 = load512(p + 64);
  __m512i z2 = load512(p + 128);
  __m512i z3 = load512(p + 192);
  p += 256;
  count -= 256;
  const __m512i k2048 = constants512(kFold2048);
  for (; count >= 256; p += 256, count -= 256) {
    for (int line = 0; line < 256; line += 64) prefetchAhead(p + line);
    z0 = fold512(z0, k2048, load512(p));
    z1 = fold512(z1, k2048, load512(p + 64));
    z2 = fold512(z2, k2048, load512(p + 128));
    z3 = fold512(z3, k2048, load512(p + 192));
  }
  const __m512i k512 = constants512(kFold512);
  __m512i z = fold512(fold512(fold512(z0, k512, z1), k512, z2), k512, z3);
  for (; count >= 64; p += 64, count -= 64) z = fold512(z, k512, load512(p));

  // Lanes 0 to 2 are folded 384, 256 and 128 bits down onto lane 3.
  const __m512i kLanes = _mm512_set_epi64(
      0, 0, static_cast<long long>(kFold128.forHigh), static_cast<long long>(kFold128.forLow),
      static_cast<long long>(kFold256.forHigh), static_cast<long long>(kFold256.forLow),
      static_cast<long long>(kFold384.forHigh), static_cast<long long>(kFold384.forLow));
  __m512i folded = _mm512_mask_mov_epi64(
      _mm512_xor_si512(_mm512_clmulepi64_epi128(z, kLanes, 0x00), _mm512_clmulepi64_epi128(z, kLanes, 0x11)), 0xC0,
      z);
  __m256i half = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, folded, 0),
                                  _mm512_maskz_extracti64x4_epi64(0xF, folded, 1));
  __m128i x = _mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti32x4_epi32(half, 1));
  return finish128(x, p, count);
}

}  // namespace zel

#else  // no x86: crcPathSupported() never offers these paths

namespace zel {

uint32_t crc32Pclmul(uint32_t crc, const void* buffer, size_t count) { return crc32SliceBy16(crc, buffer, count); }
uint32_t crc32Vpclmul(uint32_t crc, const void* buffer, size_t count) { return crc32SliceBy16(crc, buffer, count); }

}  // namespace zel

#endif
