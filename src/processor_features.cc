/*
 * Reads cpuid and XCR0 so that each step guards the next: the highest leaf before leaf 7, the
 * OSXSAVE bit before xgetbv. Other targets get a constant false.
 */
#include "processor_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>

#include <cstdint>
#endif

namespace kestrum {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {

constexpr unsigned bit(int n) { return 1u << n; }

// The state components the operating system saves on a switch (XCR0).
std::uint64_t savedStates() {
  unsigned low = 0, high = 0;
  // Faults unless OSXSAVE is set, so the caller tests that bit first.
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
}

}  // namespace

bool hasX86_64V3Instructions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, eax, ebx, ecx, edx);
  constexpr unsigned POPCNT = bit(23), OSXSAVE = bit(27), AVX = bit(28);
  if ((ecx & (POPCNT | OSXSAVE | AVX)) != (POPCNT | OSXSAVE | AVX)) return false;
  // Bits 1 and 2, both needed: 0x7 passes, 0x3 (no YMM state) fails.
  constexpr std::uint64_t XMM_AND_YMM = 0x6;
  if ((savedStates() & XMM_AND_YMM) != XMM_AND_YMM) return false;
  // Leaf 7 takes its subleaf from ecx, which __cpuid does not set.
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  constexpr unsigned BMI1 = bit(3), AVX2 = bit(5), BMI2 = bit(8);
  return (ebx & (BMI1 | AVX2 | BMI2)) == (BMI1 | AVX2 | BMI2);
}

#else

bool hasX86_64V3Instructions() { return false; }

#endif

}  // namespace kestrum
