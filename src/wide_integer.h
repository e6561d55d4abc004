// Integer steps wider than 64 bits. Where the compiler has a 128-bit integer type
// it does them; elsewhere (MSVC) the plain version below, which is always built and
// tested against the other.
#ifndef KESTRUM_WIDE_INTEGER_H_
#define KESTRUM_WIDE_INTEGER_H_

#include <bit>
#include <cstdint>

namespace kestrum {

struct WideQuotient {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

namespace detail {

// Divides high * 2^64 + low by divisor in 32-bit digits (long division with a
// normalised divisor, each quotient digit estimated from the top digits and
// corrected at most twice). Needs high < divisor, so the quotient fits 64 bits.
inline WideQuotient divideWidePlain(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
  constexpr std::uint64_t kDigit = kBase - 1;
  const int shift = std::countl_zero(divisor);
  const std::uint64_t v = divisor << shift;
  const std::uint64_t v1 = v >> 32, v0 = v & kDigit;
  const std::uint64_t u32 = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
  const std::uint64_t u10 = low << shift;
  const std::uint64_t u1 = u10 >> 32, u0 = u10 & kDigit;

  std::uint64_t q1 = u32 / v1;
  std::uint64_t rest = u32 - q1 * v1;
  while (q1 >= kBase || q1 * v0 > kBase * rest + u1) {
    --q1;
    rest += v1;
    if (rest >= kBase) break;
  }
  const std::uint64_t u21 = u32 * kBase + u1 - q1 * v;  // fits: it is below v
  std::uint64_t q0 = u21 / v1;
  rest = u21 - q0 * v1;
  while (q0 >= kBase || q0 * v0 > kBase * rest + u0) {
    --q0;
    rest += v1;
    if (rest >= kBase) break;
  }
  const std::uint64_t remainder = (u21 * kBase + u0 - q0 * v) >> shift;
  return {q1 * kBase + q0, remainder};
}

}  // namespace detail

// Divides high * 2^64 + low by divisor, truncating; needs high < divisor.
inline WideQuotient divideWide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;
  const Wide dividend = (static_cast<Wide>(high) << 64) | low;
  return {static_cast<std::uint64_t>(dividend / divisor),
          static_cast<std::uint64_t>(dividend % divisor)};
#else
  return detail::divideWidePlain(high, low, divisor);
#endif
}

}  // namespace kestrum

#endif  // KESTRUM_WIDE_INTEGER_H_
