// The scan kernel 16 bytes at a time with SSE2, where the compiler targets it
// (scan_kernel.h has the contract; scan_kernel_scalar.h is the reference).
#ifndef KESTRUM_SCAN_KERNEL_SSE2_H_
#define KESTRUM_SCAN_KERNEL_SSE2_H_

#ifdef __SSE2__

#include <emmintrin.h>

#include <bit>

#include "decimal_parse.h"
#include "scan_kernel.h"

namespace kestrum {

struct Sse2Kernel {
  static Masks64 masks64(const char* p) {
    const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    __m128i v[4];
    for (int i = 0; i < 4; ++i)
      v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    auto mask = [](__m128i eq) {
      return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(eq))};
    };
    auto bytesOf = [&](__m128i b) {  // bit i for byte i of the 64 that is b's
      return mask(_mm_cmpeq_epi8(v[0], b)) | mask(_mm_cmpeq_epi8(v[1], b)) << 16 |
             mask(_mm_cmpeq_epi8(v[2], b)) << 32 | mask(_mm_cmpeq_epi8(v[3], b)) << 48;
    };
    Masks64 m;
    m.commas = static_cast<std::uint32_t>(mask(_mm_cmpeq_epi8(v[0], _mm_set1_epi8(','))));
    m.stops = bytesOf(lf);
    // Zero bytes are rare: one test for all 64, and their places only then.
    if (anyZero(v)) [[unlikely]] {
      m.stops |= bytesOf(zero);
    }
    return m;
  }

  static bool anyZero64(const char* p) {
    __m128i v[4];
    for (int i = 0; i < 4; ++i)
      v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    return anyZero(v);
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

  // The word at a time of decimal_parse.h.
  static bool digitsBeforeToDouble(const char* end, std::size_t size, double* out) {
    return detail::digitsBeforeToDouble(end, size, out);
  }

 private:
  // True when one of the 64 bytes of v is a zero byte: the least of each place is.
  static bool anyZero(const __m128i (&v)[4]) {
    const __m128i least = _mm_min_epu8(_mm_min_epu8(v[0], v[1]), _mm_min_epu8(v[2], v[3]));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0;
  }
};

}  // namespace kestrum

#endif  // __SSE2__
#endif  // KESTRUM_SCAN_KERNEL_SSE2_H_
