#include "extended_real.h"

#include <cmath>

namespace kestrum {

// Rounds to nearest, ties to even. A magnitude of at least FLT_MAX plus half its
// last place rounds to infinity; the cast is only made inside the range, where it
// is defined.
float narrowToFloat(Extended x) {
  constexpr Extended kOverflow = 0x1.ffffffp127L;  // 2^128 - 2^103: halfway to 2^128
  if (std::fabs(x) >= kOverflow) {
    return std::signbit(x) ? -std::numeric_limits<float>::infinity()
                           : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(x);
}

// Rounds to nearest, ties to even; the same guard for the double range.
double narrowToDouble(Extended x) {
  constexpr Extended kOverflow = 0x1.fffffffffffff8p1023L;  // 2^1024 - 2^970
  if (std::fabs(x) >= kOverflow) {
    return std::signbit(x) ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
  }
  return static_cast<double>(x);
}

// Three roundings to the 64-bit significand (the product is exact: 53 + 7 bits),
// then one to single precision.
float percentChangeOf(double a, double b) {
  const Extended scaled = static_cast<Extended>(a) * 100.0L;
  const Extended ratio = scaled / static_cast<Extended>(b);
  return narrowToFloat(ratio - 100.0L);
}

// One rounding to the 64-bit significand.
Extended quotientOf(double x, float w) {
  return static_cast<Extended>(x) / static_cast<Extended>(w);
}

// Truncates toward zero; the range test comes first, so the cast is always defined.
std::uint32_t truncatedIntegerBits(float value) {
  constexpr std::uint32_t kIndefinite = 0x80000000u;
  if (!(value >= -0x1p31f && value < 0x1p31f)) return kIndefinite;  // also NaN
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

}  // namespace kestrum
