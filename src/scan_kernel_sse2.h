// The scan kernel 16 bytes at a time with SSE2, where the compiler targets it,
// and the same with column 8's digits in newer instructions (scan_kernel.h has
// the contract; scan_kernel_scalar.h is the reference).
#ifndef KESTRUM_SCAN_KERNEL_SSE2_H_
#define KESTRUM_SCAN_KERNEL_SSE2_H_

#include "scan_kernel_detection.h"

#ifdef KESTRUM_SSE2_KERNEL

#include <emmintrin.h>
#ifdef KESTRUM_SSE2_KERNEL_V3
#include <immintrin.h>
#endif

#include <bit>

#include "scan_kernel.h"

namespace kestrum {

struct Sse2Kernel : WordDigits {
  static Masks64 masks64(const char* p) {
    __m128i v[4];
    load64(p, v);
    Masks64 m{bytesOf(v, _mm_set1_epi8('\n')), commasOf(v[0])};
    // Zero bytes are rare: one test for all 64, and their places only then.
    if (hasZero(leastOf(v))) [[unlikely]] {
      m.stops |= bytesOf(v, _mm_setzero_si128());
    }
    return m;
  }

  static bool anyZero64(const char* p) {
    __m128i v[4];
    load64(p, v);
    return hasZero(leastOf(v));
  }

  // The two looks with one test for a zero byte among the 128 bytes: the stops
  // are the LFs alone, which they are when it finds none.
  static bool masks128(const char* p, Masks64& m, Masks64& after) {
    __m128i v[8];
    load64(p, v);
    load64(p + 64, v + 4);
    const __m128i lf = _mm_set1_epi8('\n');
    m = {bytesOf(v, lf), commasOf(v[0])};
    after = {bytesOf(v + 4, lf), commasOf(v[4])};
    return !hasZero(_mm_min_epu8(leastOf(v), leastOf(v + 4)));
  }

  static const char* findLineEndOrZero(const char* p) {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    for (;; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int mask =
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, zero)));
      if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    }
  }

  static CommaWords commaWords(const char* p, std::size_t size) {
    // Four groups at a time into a register: most rows are shorter than 64 bytes.
    const __m128i comma = _mm_set1_epi8(',');
    auto commas = [&](std::size_t i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)))};
    };
    auto word = [&](std::size_t i) {
      return commas(i) | commas(i + 16) << 16 | commas(i + 32) << 32 | commas(i + 48) << 48;
    };
    CommaWords c{{word(0), size > 64 ? word(64) : 0}};
    return maskedTo(c, size);  // the groups reach past the text
  }

 private:
  // The 64 bytes from p in v[0] to v[3].
  static void load64(const char* p, __m128i* v) {
    for (int i = 0; i < 4; ++i)
      v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
  }
  static std::uint64_t mask(__m128i eq) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(eq))};
  }
  // Bit i for byte i of the 64 in v[0] to v[3] that is b's.
  static std::uint64_t bytesOf(const __m128i* v, __m128i b) {
    return mask(_mm_cmpeq_epi8(v[0], b)) | mask(_mm_cmpeq_epi8(v[1], b)) << 16 |
           mask(_mm_cmpeq_epi8(v[2], b)) << 32 | mask(_mm_cmpeq_epi8(v[3], b)) << 48;
  }
  static std::uint32_t commasOf(__m128i v) {
    return static_cast<std::uint32_t>(mask(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))));
  }
  // The least byte of each place among v[0] to v[3]: zero where one of them is.
  static __m128i leastOf(const __m128i* v) {
    return _mm_min_epu8(_mm_min_epu8(v[0], v[1]), _mm_min_epu8(v[2], v[3]));
  }
  static bool hasZero(__m128i least) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0;
  }
};

#ifdef KESTRUM_SSE2_KERNEL_V3
// The SSE2 kernel with column 8's digits in the 16-byte operations of the newer
// x86-64 instructions (AVX2, BMI1, BMI2, POPCNT, and with them SSSE3 and SSE4.1),
// for the copy of the scan's loop in those instructions (scan_copies.h): on
// Windows, where that copy has no 32-byte registers (scan_kernel_detection.h),
// and under the AVX2 kernel elsewhere. The function carries the instructions as
// an attribute, so that it builds whatever the target: it may run only where the
// processor has them (fastestScanCopy).
struct Sse2KernelV3 : Sse2Kernel {
  // Column 8's digits in vector registers. The word at a time of decimal_parse.h
  // takes some twenty-five steps of the integer units, which the rows of a broad
  // index keep busy with the rest of their reading; here they are a dozen steps
  // of the vector units, which those rows leave idle. Neighbours are joined as in
  // eightDigitValue, by multiplies and adds in 16 and then 32 bits. The value is
  // below 10^8, so its conversion to double is exact: no rounding
  // (docs/performance.md, Column 8 in the vector units).
  [[gnu::target("avx2,bmi,bmi2,popcnt")]] static bool digitsBeforeToDouble(const char* end,
                                                                           std::size_t size,
                                                                           double* out) {
    // From kKeep + size: 8 - size bytes 0, then size bytes 0xFF, the field's.
    alignas(16) static constexpr unsigned char kKeep[16] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (size - 1 >= 8) return false;  // none, or more than 8 bytes
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - 8));
    const __m128i keep = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeep + size));
    // Each byte less '0', the bytes before the field cleared (leading zeros);
    // a byte of the field that is no digit leaves more than 9.
    const __m128i digits = _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), keep);
    const __m128i over = _mm_subs_epu8(digits, _mm_set1_epi8(9));
    if (!_mm_testz_si128(over, over)) return false;
    // The first byte of each pair is the higher digit: 10 * d0 + d1 in 16 bits,
    // then 100 * pair + pair in 32, narrowed to 16, then 10000 * four + four in
    // 32: at most 99, 9999 and 99999999, so no step saturates or overflows.
    const __m128i pairs = _mm_maddubs_epi16(
        digits, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 0, 0, 0, 0));
    const __m128i eight =
        _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_setr_epi16(10000, 1, 0, 0, 0, 0, 0, 0));
    *out = _mm_cvtsd_f64(_mm_cvtepi32_pd(eight));
    return true;
  }
};
#endif

}  // namespace kestrum

#endif  // KESTRUM_SSE2_KERNEL
#endif  // KESTRUM_SCAN_KERNEL_SSE2_H_
