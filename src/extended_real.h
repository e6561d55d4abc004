// Arithmetic in extended precision (64-bit significand) and the narrowings that
// store its results, all rounding to nearest, ties to even.
#ifndef KESTRUM_EXTENDED_REAL_H_
#define KESTRUM_EXTENDED_REAL_H_

#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrum {

// The day's figures are defined on a 64-bit significand; a build where long double
// is anything else would quietly give other numbers.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the 80-bit extended format (64-bit significand)");
static_assert(std::numeric_limits<long double>::is_iec559 &&
              std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559);

using Extended = long double;

// Rounds to single precision, nearest, ties to even; beyond the float range gives
// a signed infinity, below it a subnormal or a signed zero; NaN stays NaN with its
// sign. A magnitude of at least FLT_MAX plus half its last place rounds to
// infinity; the cast is only made inside the range, where it is defined.
inline float narrowToFloat(Extended x) {
  constexpr Extended kOverflow = 0x1.ffffffp127L;  // 2^128 - 2^103: halfway to 2^128
  if (std::fabs(x) >= kOverflow) {
    return std::signbit(x) ? -std::numeric_limits<float>::infinity()
                           : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(x);
}

// Rounds to double precision, nearest, ties to even; beyond the double range gives
// a signed infinity, by the same guard.
inline double narrowToDouble(Extended x) {
  constexpr Extended kOverflow = 0x1.fffffffffffff8p1023L;  // 2^1024 - 2^970
  if (std::fabs(x) >= kOverflow) {
    return std::signbit(x) ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
  }
  return static_cast<double>(x);
}

// The change of a against b in percent: a * 100 (exact in extended precision),
// divided by b and then less 100, each step rounded to extended precision, the
// result rounded to single precision. b = 0 gives an infinity or a NaN by IEEE rules.
float percentChangeOf(double a, double b);

// x / w, rounded once to extended precision; w = 0 gives an infinity or a NaN.
inline Extended quotientOf(double x, float w) {
  return static_cast<Extended>(x) / static_cast<Extended>(w);
}

// Truncates toward zero to a 32-bit integer and gives its two's-complement bits:
// -1.5 gives 4294967295. Outside the int32 range, an infinity or a NaN gives
// 2147483648 (the bits of INT32_MIN).
std::uint32_t truncatedIntegerBits(float value);

}  // namespace kestrum

#endif  // KESTRUM_EXTENDED_REAL_H_
