/*
 * Checks divideWide and detail::divideWidePlain against fixed 128-bit dividends with known
 * results, then against each other on random ones, where only their agreement is tested.
 */
#include "wide_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace kestrum {
namespace {

struct WideCase {
  std::uint64_t high, low, divisor, quotient, remainder;
};

TEST(DivideWide, GivesTheQuotientAndRemainderOfA128BitDividend) {
  const WideCase cases[] = {
      {0, 7, 2, 3, 1},
      {1, 0, 2, std::uint64_t{1} << 63, 0},
      {1, 0, 3, 0x5555555555555555u, 1},
      {0xfffffffffffffffeu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu,
       0xfffffffffffffffeu},
      {0x7fffffffu, 0, 0x80000000u, 0xfffffffe00000000u, 0},
      {0x12345678u, 0x9abcdef012345678u, 0x87654321u, 0x226b90226b461653u, 0x5294bcc5u},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.high << ":" << c.low << " / " << c.divisor);
    for (const WideQuotient got : {divideWide(c.high, c.low, c.divisor),
                                   detail::divideWidePlain(c.high, c.low, c.divisor)}) {
      EXPECT_EQ(got.quotient, c.quotient);
      EXPECT_EQ(got.remainder, c.remainder);
    }
  }
  std::mt19937_64 random(3);
  for (int i = 0; i < 100000; ++i) {
    // The shift of 0 to 63 bits spreads the divisors over small and large sizes; it can also leave
    // zero, which the modulo below could not take.
    std::uint64_t divisor = random() >> (random() % 64);
    if (divisor == 0) divisor = 1;
    // A high word below the divisor keeps the quotient within 64 bits: 1:0 / 2 gives 2^63, but 1:0
    // / 1 would need 2^64.
    const std::uint64_t high = random() % divisor, low = random();
    const WideQuotient want = divideWide(high, low, divisor);
    const WideQuotient got = detail::divideWidePlain(high, low, divisor);
    ASSERT_EQ(got.quotient, want.quotient) << std::hex << high << ":" << low << " / " << divisor;
    ASSERT_EQ(got.remainder, want.remainder);
  }
}

}  // namespace
}  // namespace kestrum
