#include "extended_real.h"

#include "wide_integer.h"

namespace kestrum {
namespace {

constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;

Extended infinity(bool negative) {
  return {Extended::INTEGER_BIT, Extended::SPECIAL_EXPONENT, negative};
}

Extended zero(bool negative) { return {0, Extended::ZERO_EXPONENT, negative}; }

// The x87 unit's answer to an invalid operation: negative, quiet, no payload.
Extended defaultNan() {
  return {Extended::INTEGER_BIT | Extended::QUIET_BIT, Extended::SPECIAL_EXPONENT, true};
}

// The NaN that an operation on a and b gives when one of them, at least, is a NaN
// (both already quiet): the NaN operand, or of two the one with the larger
// significand, or with equal significands the positive one, whatever their order.
Extended nanOf(const Extended& a, const Extended& b) {
  if (!b.isNan()) return a;
  if (!a.isNan()) return b;
  if (a.significand != b.significand) return a.significand > b.significand ? a : b;
  return a.negative ? b : a;
}

// Rounds significand * 2^(exponent - 63) to precision bits, nearest, ties to even,
// with minExponent the exponent of the smallest normal number: the magnitude's bits
// in the IEEE layout, subnormal below that range, infinity beyond maxExponent.
template <int precision, int minExponent, int maxExponent>
std::uint64_t roundedMagnitude(std::uint64_t significand, std::int32_t exponent) {
  constexpr std::uint64_t kInfinity = static_cast<std::uint64_t>(maxExponent - minExponent + 2)
                                      << (precision - 1);
  if (exponent > maxExponent) return kInfinity;
  std::uint64_t field = 0;
  std::int64_t dropped = 64 - precision;
  if (exponent >= minExponent) {
    field = static_cast<std::uint64_t>(exponent - minExponent) << (precision - 1);
  } else {
    dropped += minExponent - static_cast<std::int64_t>(exponent);
  }
  std::uint64_t kept = 0, rest = 0;  // rest: the dropped bits, from the top of the word
  if (dropped < 64) {
    kept = significand >> dropped;
    rest = significand << (64 - dropped);
  } else if (dropped == 64) {
    rest = significand;
  }  // further down the value is below half the smallest subnormal: it rounds to zero
  const bool up = rest > kHalf || (rest == kHalf && (kept & 1) != 0);
  // A carry out of the significand moves into the exponent field, also from a
  // subnormal to the smallest normal number and from the largest to infinity.
  return field + kept + (up ? 1 : 0);
}

// a * 100, exact: the significand of a double has 53 bits, so its product with
// 100 has at most 60.
Extended timesHundred(const Extended& a) {
  if (!a.isFinite() || a.isZero()) return a;
  const std::uint64_t product = (a.significand >> 11) * 100;
  const int zeros = std::countl_zero(product);
  return {product << zeros, a.exponent + 11 - zeros, a.negative};
}

// a - 100, rounded to a 64-bit significand; 100 - 100 gives +0.
Extended minusHundred(const Extended& a) {
  const Extended hundred{std::uint64_t{100} << 57, 6, true};  // -100
  if (!a.isFinite()) return a;
  if (a.isZero()) return hundred;
  return detail::addFinite(a, hundred);
}

}  // namespace

namespace detail {

// The smaller operand is aligned into a 128-bit window below the larger's
// significand, its bits beyond the window kept as one sticky bit; with 64 guard
// bits that is enough for a correct rounding, also where the difference cancels.
Extended addFinite(const Extended& a, const Extended& b) {
  const bool aLarger =
      a.exponent > b.exponent || (a.exponent == b.exponent && a.significand >= b.significand);
  const Extended& big = aLarger ? a : b;
  const Extended& small = aLarger ? b : a;
  const auto distance = static_cast<std::int64_t>(big.exponent) - small.exponent;
  std::uint64_t high = 0, low = 0;  // small, aligned to big's significand
  bool sticky = false;
  if (distance == 0) {
    high = small.significand;
  } else if (distance < 64) {
    high = small.significand >> distance;
    low = small.significand << (64 - distance);
  } else if (distance == 64) {
    low = small.significand;
  } else if (distance < 128) {
    low = small.significand >> (distance - 64);
    sticky = (small.significand << (128 - distance)) != 0;
  } else {
    sticky = true;
  }

  std::int32_t exponent = big.exponent;
  std::uint64_t resultHigh = 0, resultLow = 0;
  if (big.negative == small.negative) {
    resultLow = low;
    resultHigh = big.significand + high;
    if (resultHigh < high) {  // carried out: one place more
      sticky = sticky || (resultLow & 1) != 0;
      resultLow = (resultLow >> 1) | (resultHigh << 63);
      resultHigh = (resultHigh >> 1) | kHalf;
      ++exponent;
    }
  } else {
    // big - small, less one unit of the window's last place when small had bits
    // beyond it; sticky then stands for the rest, which lies between 0 and 1 unit.
    resultLow = 0 - low;
    resultHigh = big.significand - high - (low != 0 ? 1 : 0);
    if (sticky) {
      if (resultLow == 0) --resultHigh;
      --resultLow;
    }
    if (resultHigh == 0 && resultLow == 0) return zero(false);
    const int zeros =
        resultHigh != 0 ? std::countl_zero(resultHigh) : 64 + std::countl_zero(resultLow);
    // With bits beyond the window the operands are more than 64 places apart, so
    // at most one place cancels and the sticky bit stays below the rounding place.
    if (zeros >= 64) {
      resultHigh = resultLow << (zeros - 64);
      resultLow = 0;
    } else if (zeros > 0) {
      resultHigh = (resultHigh << zeros) | (resultLow >> (64 - zeros));
      resultLow <<= zeros;
    }
    exponent -= zeros;
  }
  const bool up = resultLow > kHalf || (resultLow == kHalf && (sticky || (resultHigh & 1) != 0));
  if (up && ++resultHigh == 0) {
    resultHigh = kHalf;
    ++exponent;
  }
  return {resultHigh, exponent, big.negative};
}

// Divides the significands with a 64-bit quotient and rounds it to nearest, ties
// to even, from the exact remainder.
Extended divide(const Extended& a, const Extended& b) {
  if (a.isNan() || b.isNan()) return nanOf(a, b);
  const bool negative = a.negative != b.negative;
  if (!a.isFinite()) return b.isFinite() ? infinity(negative) : defaultNan();
  if (!b.isFinite()) return zero(negative);
  if (b.isZero()) return a.isZero() ? defaultNan() : infinity(negative);
  if (a.isZero()) return zero(negative);

  // The quotient of the significands lies between 1/2 and 2: dividing a * 2^63 or
  // a * 2^64 by b gives 64 bits.
  std::int32_t exponent = a.exponent - b.exponent;
  const bool atLeastOne = a.significand >= b.significand;
  if (!atLeastOne) --exponent;
  const WideQuotient q = atLeastOne
                             ? divideWide(a.significand >> 1, a.significand << 63, b.significand)
                             : divideWide(a.significand, 0, b.significand);
  const std::uint64_t beyond = b.significand - q.remainder;  // remainder against half
  const bool up = q.remainder > beyond || (q.remainder == beyond && (q.quotient & 1) != 0);
  std::uint64_t significand = q.quotient;
  if (up && ++significand == 0) {
    significand = kHalf;
    ++exponent;
  }
  return {significand, exponent, negative};
}

double narrowToDoubleRarely(const Extended& x) {
  const std::uint64_t sign = static_cast<std::uint64_t>(x.negative) << 63;
  std::uint64_t magnitude = 0;
  if (x.isNan()) {
    magnitude =
        (std::uint64_t{0x7FF} << 52) | ((x.significand >> 11) & ((std::uint64_t{1} << 52) - 1));
  } else if (!x.isFinite()) {
    magnitude = std::uint64_t{0x7FF} << 52;
  } else if (!x.isZero()) {
    magnitude = roundedMagnitude<53, -1022, 1023>(x.significand, x.exponent);
  }
  return std::bit_cast<double>(sign | magnitude);
}

float narrowToFloatRarely(const Extended& x) {
  const std::uint32_t sign = static_cast<std::uint32_t>(x.negative) << 31;
  std::uint32_t magnitude = 0;
  if (x.isNan()) {
    magnitude = 0x7F800000u | static_cast<std::uint32_t>((x.significand >> 40) & 0x7FFFFFu);
  } else if (!x.isFinite()) {
    magnitude = 0x7F800000u;
  } else if (!x.isZero()) {
    magnitude =
        static_cast<std::uint32_t>(roundedMagnitude<24, -126, 127>(x.significand, x.exponent));
  }
  return std::bit_cast<float>(sign | magnitude);
}

}  // namespace detail

// Three roundings to a 64-bit significand (the product is exact), then one to
// single precision.
float percentChangeOf(double a, double b) {
  const Extended ratio = detail::divide(timesHundred(extendedOf(a)), extendedOf(b));
  return narrowToFloat(minusHundred(ratio));
}

// Truncates toward zero; the range test comes first, so the cast is always defined.
std::uint32_t truncatedIntegerBits(float value) {
  constexpr std::uint32_t kIndefinite = 0x80000000u;
  if (!(value >= -0x1p31f && value < 0x1p31f)) return kIndefinite;  // also NaN
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

}  // namespace kestrum
