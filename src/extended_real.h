// Arithmetic on a 64-bit significand, as the x87 unit's extended format holds it,
// done in integers, and the narrowings that store its results in double and
// single precision. Every rounding is to nearest, ties to even, from an exact
// remainder; zeros, infinities and NaNs come out as the x87 unit gives them.
#ifndef KESTRUM_EXTENDED_REAL_H_
#define KESTRUM_EXTENDED_REAL_H_

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

namespace kestrum {

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559,
              "double and float must be the IEEE binary64 and binary32 formats");

// A real with a 64-bit significand. A finite nonzero value is
// significand * 2^(exponent - 63), bit 63 of the significand set. Zero and the
// infinities and NaNs have exponents of their own, outside every finite range. A
// NaN keeps the x87 layout: bit 63 and the quiet bit 62 set, its payload below.
struct Extended {
  static constexpr std::int32_t ZERO_EXPONENT = -(1 << 30);
  static constexpr std::int32_t SPECIAL_EXPONENT = 1 << 30;  // infinities and NaNs
  static constexpr std::uint64_t INTEGER_BIT = std::uint64_t{1} << 63;
  static constexpr std::uint64_t QUIET_BIT = std::uint64_t{1} << 62;

  std::uint64_t significand = 0;
  std::int32_t exponent = ZERO_EXPONENT;
  bool negative = false;

  bool isZero() const { return exponent == ZERO_EXPONENT; }
  bool isFinite() const { return exponent != SPECIAL_EXPONENT; }
  bool isNan() const { return exponent == SPECIAL_EXPONENT && significand != INTEGER_BIT; }
  friend bool operator==(const Extended&, const Extended&) = default;
};

// The finite values met here stay far inside the x87 exponent range (-16382 to
// 16383 for normal values), so no step overflows or underflows in it: a quotient
// x / w lies between 2^-1202 and 2^1173, a*100 / b between 2^-2092 and 2^2105.
static_assert(-1074 - 1024 + 6 - 1 > -16382 && 1023 + 7 + 1074 + 1 < 16383);

namespace detail {

// Widens the IEEE bits of a format with the given field widths, exactly.
template <int fractionBits, int exponentBits>
Extended widen(std::uint64_t bits) {
  constexpr std::int32_t kMaxField = (1 << exponentBits) - 1;
  constexpr std::int32_t kBias = kMaxField / 2;
  constexpr int kShift = 63 - fractionBits;
  const bool negative = (bits >> (fractionBits + exponentBits)) != 0;
  const auto field = static_cast<std::int32_t>((bits >> fractionBits) & kMaxField);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << fractionBits) - 1);
  if (field == kMaxField) {
    return {fraction == 0 ? Extended::INTEGER_BIT
                          : Extended::INTEGER_BIT | Extended::QUIET_BIT | (fraction << kShift),
            Extended::SPECIAL_EXPONENT, negative};
  }
  if (field == 0) {
    if (fraction == 0) return {0, Extended::ZERO_EXPONENT, negative};
    const int zeros = std::countl_zero(fraction);
    return {fraction << zeros, 1 - kBias - fractionBits + 63 - zeros, negative};
  }
  return {Extended::INTEGER_BIT | (fraction << kShift), field - kBias, negative};
}

}  // namespace detail

// Widens exactly. A signalling NaN comes out quiet, as the x87 unit loads it.
inline Extended extendedOf(double x) {
  return detail::widen<52, 11>(std::bit_cast<std::uint64_t>(x));
}

inline Extended extendedOf(float x) {
  return detail::widen<23, 8>(std::bit_cast<std::uint32_t>(x));
}

namespace detail {

// a / b rounded once to a 64-bit significand, with the x87 unit's rules for zeros,
// infinities and NaNs: 0/0 and inf/inf give the default NaN (sign bit set); a NaN
// operand gives that NaN; of two NaNs the one with the larger significand, of two
// with equal significands the positive one.
Extended divide(const Extended& a, const Extended& b);

// a + b, both finite and nonzero, rounded once to a 64-bit significand; x - x
// gives +0.
Extended addFinite(const Extended& a, const Extended& b);

// The narrowings outside the normal range of the target, and of zeros, infinities
// and NaNs.
double narrowToDoubleRarely(const Extended& x);
float narrowToFloatRarely(const Extended& x);

}  // namespace detail

// Rounds to double precision, nearest, ties to even: a subnormal or a signed zero
// below the double range, a signed infinity beyond it; a NaN keeps its sign and the
// top 52 bits of its payload.
inline double narrowToDouble(const Extended& x) {
  if (x.exponent >= -1022 && x.exponent <= 1023) {
    const std::uint64_t kept = x.significand >> 11;
    const std::uint64_t rest = x.significand & 0x7FF;
    const std::uint64_t up = (rest + 0x3FF + (kept & 1)) >> 11;  // above half, or half and odd
    // The integer bit of kept adds the 1 of the biased exponent; a carry out of the
    // significand moves on into the exponent, up to the pattern of infinity.
    const std::uint64_t bits = (static_cast<std::uint64_t>(x.exponent + 1022) << 52) + kept + up;
    return std::bit_cast<double>(bits | static_cast<std::uint64_t>(x.negative) << 63);
  }
  return detail::narrowToDoubleRarely(x);
}

// Rounds to single precision, nearest, ties to even: a subnormal or a signed zero
// below the float range, a signed infinity beyond it; a NaN keeps its sign and the
// top 23 bits of its payload. The rounding is from the 64-bit significand itself.
inline float narrowToFloat(const Extended& x) {
  if (x.exponent >= -126 && x.exponent <= 127) {
    const std::uint64_t kept = x.significand >> 40;
    const std::uint64_t rest = x.significand & ((std::uint64_t{1} << 40) - 1);
    const std::uint64_t up = (rest + ((std::uint64_t{1} << 39) - 1) + (kept & 1)) >> 40;
    const std::uint64_t bits = (static_cast<std::uint64_t>(x.exponent + 126) << 23) + kept + up;
    return std::bit_cast<float>(static_cast<std::uint32_t>(bits) |
                                static_cast<std::uint32_t>(x.negative) << 31);
  }
  return detail::narrowToFloatRarely(x);
}

// Rounds to single precision, nearest, ties to even, as narrowToFloat does with
// the exactly widened x.
inline float narrowToFloat(double x) { return narrowToFloat(extendedOf(x)); }

namespace detail {

// The start of the quotient's fast paths: q0, x / w rounded to double precision,
// and the remainder R = mx * 2^s - m0 * mw of the significands, where mx, mw and
// m0 are those of x, w and q0 and s puts R in units of mx's last place times
// mw's. When x, w and q0 are normal, q0 lies within half its last place of
// x / w, so R is below mw / 2 in magnitude and its low 64 bits, taken here,
// hold it exactly.
struct QuotientEstimate {
  bool normal;  // x, w and q0 are normal numbers; the rest holds only then
  std::uint64_t qBits;
  std::int64_t remainder;
  std::uint64_t mw;
};

inline QuotientEstimate estimateQuotient(double x, float w) {
  constexpr std::uint64_t kFraction = (std::uint64_t{1} << 52) - 1;
  constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
  const auto xBits = std::bit_cast<std::uint64_t>(x);
  const auto wBits = std::bit_cast<std::uint32_t>(w);
  const auto xField = static_cast<std::uint32_t>((xBits >> 52) & 0x7FF);
  const std::uint32_t wField = (wBits >> 23) & 0xFF;
  if (xField - 1 >= 0x7FE || wField - 1 >= 0xFE) return {false, 0, 0, 0};
  const auto qBits = std::bit_cast<std::uint64_t>(x / static_cast<double>(w));
  const auto qField = static_cast<std::uint32_t>((qBits >> 52) & 0x7FF);
  const std::uint64_t mw = (wBits & 0x7FFFFFu) | 0x800000u;
  const std::uint64_t mx = (xBits & kFraction) | kHidden;
  const std::uint64_t m0 = (qBits & kFraction) | kHidden;
  // From 22 to 24 when q0 is normal, and only then is R used.
  const std::uint32_t s = (xField - qField - wField + 150) & 63;
  return {qField - 1 < 0x7FE, qBits, static_cast<std::int64_t>((mx << s) - m0 * mw), mw};
}

}  // namespace detail

// x / w, rounded once to a 64-bit significand; w = 0 gives a signed infinity, or
// the default NaN for x = 0, as the x87 unit divides.
//
// For normal x, w and q0 the 64-bit significand is m0 * 2^11 plus 2^11 * R / mw
// rounded to an integer: that correction lies within 1024 of zero and is never
// within 2^-25 of a half (the exact quotient is never halfway between two 64-bit
// values: x would need 65 significant bits), so a double estimate, good to
// 2^-40, rounds it right.
inline Extended quotientOf(double x, float w) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0  // double steps in double precision
  const detail::QuotientEstimate e = detail::estimateQuotient(x, w);
  if (e.normal) {
    const double inverse = 1.0 / static_cast<double>(e.mw);
    const double correction = static_cast<double>(e.remainder * 2048) * inverse;
    const std::int64_t rounded = static_cast<std::int64_t>(correction + 1024.5) - 1024;
    const std::uint64_t m0 = (e.qBits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    const std::uint64_t significand = (m0 << 11) + static_cast<std::uint64_t>(rounded);
    // Below 2^63 only when q0 is a power of two and x / w lies below it: there
    // the last place is finer, and the exact path takes it.
    if (significand >> 63) {
      return {significand, static_cast<std::int32_t>((e.qBits >> 52) & 0x7FF) - 1023,
              (e.qBits >> 63) != 0};
    }
  }
#endif
  return detail::divide(extendedOf(x), extendedOf(w));
}

// x / w rounded once to a 64-bit significand and from there to double and to
// single precision: narrowToDouble and narrowToFloat of quotientOf(x, w).
struct NarrowedQuotient {
  double toDouble;
  float toFloat;
};

// Most quotients need no 64-bit significand. With M the 64-bit one, M = m0 * 2^11
// + d with |d| <= 1024, as in quotientOf. M rounds to the double q0 unless
// |d| = 1024, that is unless 4096 |R| >= 2047 mw. And M rounds to the float that
// q0 rounds to: a tie t of the float rounding is a double, so none lies strictly
// between q0 and M; and q0 is never a tie unless x / w is exact, for t * w, with
// at most 49 bits, is a double within less than a last place of x. Quotients
// with |d| = 1024, and q0 from 2^127 up or below the normal doubles, take the
// whole path.
//
// The steps of estimateQuotient are repeated here rather than called: a call
// passes its result through a record, which every row of a broad index then pays
// for (docs/performance.md, The scan's loop: the narrowed quotient).
inline NarrowedQuotient narrowedQuotientOf(double x, float w) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
  constexpr std::uint64_t kFraction = (std::uint64_t{1} << 52) - 1;
  constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
  const auto xBits = std::bit_cast<std::uint64_t>(x);
  const auto wBits = std::bit_cast<std::uint32_t>(w);
  const auto xField = static_cast<std::uint32_t>((xBits >> 52) & 0x7FF);
  const std::uint32_t wField = (wBits >> 23) & 0xFF;
  if (xField - 1 < 0x7FE && wField - 1 < 0xFE) {  // both normal
    const double q0 = x / static_cast<double>(w);
    const auto qBits = std::bit_cast<std::uint64_t>(q0);
    const auto qField = static_cast<std::uint32_t>((qBits >> 52) & 0x7FF);
    if (qField - 1 < 1023 + 126) {  // q0 normal, below 2^127
      const std::uint64_t mw = (wBits & 0x7FFFFFu) | 0x800000u;
      const std::uint64_t mx = (xBits & kFraction) | kHidden;
      const std::uint64_t m0 = (qBits & kFraction) | kHidden;
      const std::uint32_t s = (xField - qField - wField + 150) & 63;
      const std::uint64_t remainder = (mx << s) - m0 * mw;  // R, modulo 2^64
      const std::uint64_t magnitude =
          static_cast<std::int64_t>(remainder) < 0 ? 0 - remainder : remainder;
      if (magnitude * 4096 < mw * 2047) return {q0, static_cast<float>(q0)};
    }
  }
#endif
  const Extended q = quotientOf(x, w);
  return {narrowToDouble(q), narrowToFloat(q)};
}

// The change of a against b in percent: a * 100 (exact with a 64-bit
// significand), divided by b and then less 100, each step rounded to a 64-bit
// significand, the result rounded from there to single precision. b = 0 gives a
// signed infinity, or the default NaN for a = 0; NaN operands as for quotientOf.
float percentChangeOf(double a, double b);

// Truncates toward zero to a 32-bit integer and gives its two's-complement bits:
// -1.5 gives 4294967295. Outside the int32 range, an infinity or a NaN gives
// 2147483648 (the bits of INT32_MIN).
std::uint32_t truncatedIntegerBits(float value);

}  // namespace kestrum

#endif  // KESTRUM_EXTENDED_REAL_H_
