// The look at 64 bytes in two groups of 32 with AVX2, for the copy of the scan's
// loop in the newer x86-64 instructions (scan_copies.h); the rest of the kernel
// is that of Sse2KernelV3 (scan_kernel.h has the contract; scan_kernel_scalar.h
// is the reference). Its function carries the instructions as an attribute, so
// that it builds whatever the target: it may run only where the processor has
// them (fastestScanCopy), and is inlined only into code that has them too.
// Not on Windows (scan_kernel_detection.h).
#ifndef KESTRUM_SCAN_KERNEL_AVX2_H_
#define KESTRUM_SCAN_KERNEL_AVX2_H_

#include "scan_kernel_detection.h"

#ifdef KESTRUM_AVX2_KERNEL

#include <immintrin.h>

#include <cstdint>

#include "scan_kernel.h"
#include "scan_kernel_sse2.h"

namespace kestrum {

struct Avx2Kernel : Sse2KernelV3 {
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

  // The two looks with one test for a zero byte among the 128 bytes: the stops
  // are the LFs alone, which they are when it finds none.
  [[gnu::target("avx2,bmi,bmi2,popcnt")]] static bool masks128(const char* p, Masks64& m,
                                                               Masks64& after) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
    const __m256i lf = _mm256_set1_epi8('\n'), comma = _mm256_set1_epi8(',');
    m.commas = static_cast<std::uint16_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, comma)));
    m.stops = bits(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(b, lf));
    after.commas = static_cast<std::uint16_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, comma)));
    after.stops = bits(_mm256_cmpeq_epi8(c, lf), _mm256_cmpeq_epi8(d, lf));
    const __m256i least = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) == 0;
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

#endif  // KESTRUM_AVX2_KERNEL
#endif  // KESTRUM_SCAN_KERNEL_AVX2_H_
