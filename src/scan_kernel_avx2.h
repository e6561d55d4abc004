// The look at 64 bytes in two groups of 32 with AVX2, and column 8's digits in
// vector registers, for the copy of the scan's loop in the newer x86-64
// instructions (row_scanner.h); the rest of the kernel is the SSE2 one's
// (scan_kernel.h has the contract; scan_kernel_scalar.h is the reference). Its
// functions carry the instructions as an attribute, so that they build whatever
// the target: they may run only where the processor has them (fastestLoopCode),
// and are inlined only into code that has them too.
//
// Not on Windows: GCC there cannot align the stack for spilling a 32-byte
// register, and would spill with an aligned store.
#ifndef KESTRUM_SCAN_KERNEL_AVX2_H_
#define KESTRUM_SCAN_KERNEL_AVX2_H_

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER) && \
    !defined(_WIN32)
#define KESTRUM_AVX2_KERNEL 1

#include <immintrin.h>

#include <cstdint>

#include "scan_kernel.h"
#include "scan_kernel_sse2.h"

namespace kestrum {

struct Avx2Kernel : Sse2Kernel {
  // Not marked to be inlined always: the loop that inlines it is itself inlined
  // into the function of the newer instructions first, and only there may it be.
  [[gnu::target("avx2,bmi,bmi2,popcnt")]] static Masks64 masks64(const char* p) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i lf = _mm256_set1_epi8('\n'), zero = _mm256_setzero_si256();
    Masks64 m;
    m.commas = static_cast<std::uint16_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm256_castsi256_si128(low), _mm_set1_epi8(','))));
    m.stops = bits(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf));
    // Zero bytes are rare: one test for all 64, and their places only then.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(low, high), zero)) != 0)
        [[unlikely]] {
      m.stops |= bits(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(high, zero));
    }
    return m;
  }

  // Column 8's digits in vector registers. The word at a time of decimal_parse.h
  // takes some twenty-five steps of the integer units, which the rows of a broad
  // index keep busy with the rest of their reading; here they are a dozen steps
  // of the vector units, which those rows leave idle. Neighbours are joined as in
  // eightDigitValue, by multiplies and adds in 16 and then 32 bits. The value is
  // below 10^8, so its conversion to double is exact: no rounding. (The row
  // scanner alone took 0.83 to 0.88 of the time on the dense set, 0.94 on the
  // large one and 0.96 to 0.99 on the medium one.)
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

 private:
  // Bit i for byte i of the 64 that is set in low and high, the first 32 and the
  // last.
  [[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::always_inline]] static std::uint64_t bits(
      __m256i low, __m256i high) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
  }
};

}  // namespace kestrum

#endif
#endif  // KESTRUM_SCAN_KERNEL_AVX2_H_
