#include "quotient_bound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "extended_real.h"

namespace kestrum {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The quotient as the replacement test sees it.
double testedQuotient(double x, float w) { return narrowToDouble(quotientOf(x, w)); }

struct BoundCase {
  double x;
  float w;
  double bound;
  bool notBelow;
};

// Cases at the edge of the test. 0x1.5555555555555p-2 is 1/3 rounded down, and its
// exact product with 3 lies halfway below 1, so it rounds (to even) to p = 1: x = 1 is
// not above p. The tested 1 / 3 equals the bound there, so not below it, but the
// product alone cannot tell that from a quotient just below; one step more in x can.
TEST(QuotientNotBelow, DecidesOnlyWhatTheProductProves) {
  const BoundCase cases[] = {
      {10.0, 2.0f, 4.0, true},                   // 5 >= 4
      {8.0, 2.0f, 4.0, false},                   // 4: equal, product exact
      {7.0, 2.0f, 4.0, false},                   // 3.5 is below
      {1.0, 3.0f, 0x1.5555555555555p-2, false},  // p rounds to 1 = x
      {0x1.0000000000001p0, 3.0f, 0x1.5555555555555p-2, true},
      {-10.0, -2.0f, 4.0, true},  // negative weight: 5
      {-7.0, -2.0f, 4.0, false},
      {-3.0, 1.0f, -2.0, false},  // negative quotients
      {-1.0, 1.0f, -2.0, true},
      {1.0, 1.0f, kInf, false},  // the first row of a day
      {kInf, 1.0f, kInf, false},
      {-kInf, 1.0f, -kInf, false},
      {1.0, 1.0f, -kInf, true},          // nothing is below -inf
      {0x1p-1074, 0x1p100f, 0.0, true},  // underflows to zero: not below 0
      {-0.0, 1.0f, 0.0, false},
      {kNan, 1.0f, 1.0, false},
      {1.0, std::numeric_limits<float>::quiet_NaN(), 1.0, false},
      {1.0, 0.0f, 1.0, false},                                    // no quotient at all
      {1.0, std::numeric_limits<float>::infinity(), 0.0, false},  // p is NaN
      {1e308, 1e10f, 1e300, false},  // p overflows: the exact product is above every x
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.x << " / " << c.w << " vs " << c.bound);
    EXPECT_EQ(quotientNotBelow(c.x, c.w, c.bound), c.notBelow);
    if (c.notBelow) {
      EXPECT_FALSE(testedQuotient(c.x, c.w) < c.bound);
    }
  }
}

// Draws doubles and floats from their bit patterns (all exponents, subnormals,
// infinities and NaNs), and bounds near the quotient itself, where a wrong margin
// would show.
TEST(QuotientNotBelow, NeverClaimsARowThatWouldBeBelow) {
  std::mt19937_64 random(20261222);
  auto anyDouble = [&] {
    const std::uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  };
  auto anyFloat = [&] {
    const auto bits = static_cast<std::uint32_t>(random());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  };
  int claimed = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    const double x = i % 3 == 0 ? anyDouble() : static_cast<double>(random() % 100000) / 100;
    const float w = i % 5 == 0 ? anyFloat() : static_cast<float>(random() % 5000) / 1000;
    const double q = testedQuotient(x, w);
    double bound;
    switch (i % 4) {
      case 0:
        bound = anyDouble();
        break;
      case 1:
        bound = q;
        break;
      case 2:
        bound = std::nextafter(q, kInf);
        break;
      default:
        bound = std::nextafter(q, -kInf);
        break;
    }
    if (!quotientNotBelow(x, w, bound)) continue;
    ++claimed;
    ASSERT_FALSE(q < bound) << std::hexfloat << x << " / " << w << " = " << q << " < " << bound;
  }
  EXPECT_GT(claimed, 100'000);  // the test decides most rows, not just a few
}

}  // namespace
}  // namespace kestrum
