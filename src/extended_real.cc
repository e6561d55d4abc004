#include "extended_real.h"

#include <cmath>

namespace kestrum {

// Three roundings to the 64-bit significand (the product is exact: 53 + 7 bits),
// then one to single precision.
float percentChangeOf(double a, double b) {
  const Extended scaled = static_cast<Extended>(a) * 100.0L;
  const Extended ratio = scaled / static_cast<Extended>(b);
  return narrowToFloat(ratio - 100.0L);
}

// Truncates toward zero; the range test comes first, so the cast is always defined.
std::uint32_t truncatedIntegerBits(float value) {
  constexpr std::uint32_t kIndefinite = 0x80000000u;
  if (!(value >= -0x1p31f && value < 0x1p31f)) return kIndefinite;  // also NaN
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

}  // namespace kestrum
