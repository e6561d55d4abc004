// A test that spares the division of a constituent row that cannot lower a day's
// maximum: most rows of a day lie above the smallest quotient seen so far.
#ifndef KESTRUM_QUOTIENT_BOUND_H_
#define KESTRUM_QUOTIENT_BOUND_H_

#include <cfloat>

namespace kestrum {

// True only when x / w, divided with a 64-bit significand and rounded to double
// precision (quotientOf, then narrowToDouble), is certainly not below bound (or is
// NaN, which is below nothing); false when it may be below, and whenever x, w or
// bound * w is NaN or w is zero. One product rounded to nearest, no division.
//
// Why it holds: p = bound * w rounded to nearest lies within half a step of the
// exact product, on the side of each neighbour, so a double x > p is at least the
// next double above p and so above the exact product (w > 0; mirrored for w < 0).
// Then the exact x / w is at least bound, and both roundings are monotonic and keep
// bound, a double, where it is: the tested quotient is at least bound. An infinite
// or zero bound follows the same argument; overflow of p to infinity only makes the
// test fail.
inline bool quotientNotBelow(double x, float w, double bound) {
  static_assert(FLT_EVAL_METHOD == 0, "the product must be rounded once, to double");
  const double p = bound * static_cast<double>(w);
  return w > 0 ? x > p : w < 0 && x < p;
}

}  // namespace kestrum

#endif  // KESTRUM_QUOTIENT_BOUND_H_
