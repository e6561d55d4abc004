#include "extended_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrum {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

void expectSameFloat(float got, float want) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << std::hexfloat << got;
  } else {
    EXPECT_EQ(got, want) << std::hexfloat << "got " << got << " want " << want;
  }
  EXPECT_EQ(std::signbit(got), std::signbit(want)) << std::hexfloat << got;
}

struct PercentCase {
  double a, b;
  float want;
};

// The expected values were worked out with exact rational arithmetic rounded to a
// 64-bit significand at each step. The 61.22 case is one where double-precision
// steps give 0x1.50cp-28 instead; the 61.39 case one where the exact change would
// give -0x1.428732p-40.
TEST(PercentChange, RoundsEachStepToTheExtendedSignificand) {
  const PercentCase cases[] = {
      {105.0, 100.0, 0x1.4p+2f},
      {99.5, 100.0, -0x1p-1f},
      {100.0, 100.0, 0.0f},
      {1.0, 3.0, -0x1.0aaaaap+6f},
      {1234.56, 1200.0, 0x1.70a3d8p+1f},
      {61.220000002999996, 61.22, 0x1.50bffp-28f},
      {93.55999999400001, 93.56, -0x1.b8b284p-28f},
      {61.3899999999993, 61.39, -0x1.4287p-40f},
      {1.0, 0.0, kInf},
      {-1.0, 0.0, -kInf},
      {1e300, 1e-300, kInf},  // far beyond the float range, finite in extended
  };
  for (const PercentCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.a << " / " << c.b);
    expectSameFloat(percentChangeOf(c.a, c.b), c.want);
  }
  EXPECT_TRUE(std::isnan(percentChangeOf(0.0, 0.0)));
  EXPECT_TRUE(std::isnan(percentChangeOf(std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::infinity())));
}

TEST(Narrowing, RoundsToNearestEvenAndOverflowsToInfinity) {
  expectSameFloat(narrowToFloat(0x1.fffffefffffffffep127L), 0x1.fffffep127f);
  expectSameFloat(narrowToFloat(0x1.ffffffp127L), kInf);  // the halfway case goes up
  expectSameFloat(narrowToFloat(-0x1.ffffffp127L), -kInf);
  expectSameFloat(narrowToFloat(1e4000L), kInf);
  expectSameFloat(narrowToFloat(0x1.000001p0L), 1.0f);           // tie to even, down
  expectSameFloat(narrowToFloat(0x1.000003p0L), 0x1.000004p0f);  // tie to even, up
  expectSameFloat(narrowToFloat(-0.0L), -0.0f);
  expectSameFloat(narrowToFloat(0x1p-160L), 0.0f);
  EXPECT_TRUE(std::signbit(narrowToFloat(-std::numeric_limits<Extended>::quiet_NaN())));
  EXPECT_EQ(narrowToDouble(0x1.fffffffffffff8p1023L), std::numeric_limits<double>::infinity());
  EXPECT_EQ(narrowToDouble(0x1.fffffffffffff7fp1023L), 0x1.fffffffffffffp1023);
  EXPECT_EQ(narrowToDouble(-1e4000L), -std::numeric_limits<double>::infinity());
}

TEST(Quotient, IsRoundedOnceToTheExtendedSignificand) {
  EXPECT_EQ(narrowToDouble(quotientOf(1.0, 3.0f)), 0x1.5555555555555p-2);
  EXPECT_EQ(narrowToFloat(quotientOf(1.0, 3.0f)), 0x1.555556p-2f);
  EXPECT_EQ(narrowToDouble(quotientOf(10.0, 3.0f)), 0x1.aaaaaaaaaaaabp+1);
  EXPECT_TRUE(std::isfinite(quotientOf(1e308, 1e-30f))) << "extended precision does not overflow";
  EXPECT_EQ(narrowToDouble(quotientOf(1e308, 1e-30f)), std::numeric_limits<double>::infinity());
}

struct IntegerCase {
  float value;
  std::uint32_t want;
};

TEST(TruncatedIntegerBits, TruncatesAndWrapsAsInt32) {
  const IntegerCase cases[] = {
      {12345.67f, 12345u},
      {-1.5f, 4294967295u},
      {0.99f, 0u},
      {-0.99f, 0u},
      {-0.0f, 0u},
      {900000000.0f, 900000000u},
      {0x1.fffffep30f, 2147483520u},   // the largest float below 2^31
      {0x1p31f, 2147483648u},          // out of range
      {-0x1p31f, 2147483648u},         // INT32_MIN itself
      {-0x1.000002p31f, 2147483648u},  // out of range
      {-3000000000.0f, 2147483648u},
      {kInf, 2147483648u},
      {-kInf, 2147483648u},
      {std::numeric_limits<float>::quiet_NaN(), 2147483648u},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.value);
    EXPECT_EQ(truncatedIntegerBits(c.value), c.want);
  }
}

}  // namespace
}  // namespace kestrum
