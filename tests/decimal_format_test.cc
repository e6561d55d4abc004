/*
 * Checks two ways of writing a float as text: formatFixed2, with two decimals, and exactDecimal,
 * with every digit of the binary value. A table of fixed answers first holds both formatFixed2 and
 * referenceFixed2 to the same texts. The reference then judges formatFixed2 on random bit patterns
 * and on the floats around half cents, where answers written by hand would be too many. Small
 * helpers supply buffers and turn the results into strings.
 */
#include "decimal_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace kestrum {
namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Reaches values that no literal can name, such as NaNs with a chosen sign and payload.
float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

std::string describe(float value) {
  std::ostringstream out;
  // The bits tell apart what the printed value may not, such as two NaNs. setw holds for the next
  // output only, so it must come right before the number; 0.125f shows bits 0x3e000000.
  out << std::hexfloat << value << " (bits 0x" << std::hex << std::setw(8) << std::setfill('0')
      << std::bit_cast<std::uint32_t>(value) << ")";
  return out.str();
}

// Each writer gets a heap buffer of exactly its stated room, so that writing past it
// shows under AddressSanitizer.
std::string fixed2(float value) {
  auto out = std::make_unique<char[]>(FIXED2_MAX_SIZE);
  // The writer runs while the arguments are evaluated, so the buffer is filled before the string
  // copies it. The extent of the text comes from the return value, not from a terminator.
  return std::string(out.get(), formatFixed2(value, out.get()));
}

std::string reference(float value) {
  auto out = std::make_unique<char[]>(FIXED2_MAX_SIZE);
  return std::string(out.get(), detail::referenceFixed2(value, out.get()));
}

std::string exact(float value) {
  // This needs far more room than two decimals do: 0x1p-149f has 149 digits after the point, while
  // -FLT_MAX in fixed2 takes 43 characters.
  auto out = std::make_unique<char[]>(detail::EXACT_DECIMAL_MAX_SIZE);
  return std::string(out.get(), detail::exactDecimal(value, out.get()));
}

struct Case {
  float value;
  const char* want;
};

TEST(FormatFixed2Test, RoundsTheExactValueHalvesAwayFromZero) {
  // A half cent is an odd number over 200, and since 200 is 8 times 25, a float can equal one only
  // as an odd number of eighths: 0.625 is 125/200. The largest is 2097151.875, because from 2^21
  // on floats are at least 1/4 apart. The sign bit is written even when the digits round to zero,
  // and for NaNs too.
  const Case cases[] = {
      {1234.56f, "1234.56"},  // 1234.56005859375
      {0.125f, "0.13"},
      {-0.125f, "-0.13"},
      {987.125f, "987.13"},
      {2.675f, "2.67"},    // 2.6749999523162841796875
      {12.345f, "12.35"},  // 12.34500026702880859375
      {9.999f, "10.00"},   // 9.99899959564208984375
      {0.005f, "0.00"},    // 0.004999999888241291046142578125
      {-100.0f, "-100.00"},
      {0.0f, "0.00"},
      {-0.0f, "-0.00"},
      {-0.004f, "-0.00"},
      {123456.78f, "123456.78"},  // 123456.78125
      // The halves are the odd multiples of 1/8.
      {0.375f, "0.38"},
      {0.625f, "0.63"},
      {-0.625f, "-0.63"},
      {0.875f, "0.88"},
      {0x1.fffffep+20f, "2097151.88"},  // 2097151.875
      {0x1.fffffep-4f, "0.12"},         // one step below 0.125
      {0x1.47ae16p-8f, "0.01"},         // one step above 0.005f
      {0x1p-7f, "0.01"},                // 0.0078125
      {0x1p-31f, "0.00"},
      {0.995f, "1.00"},  // 0.99500000476837158203125
      {-0.995f, "-1.00"},
      {99.995f, "100.00"},  // 99.99500274658203125
      {0.1f, "0.10"},
      {8388607.5f, "8388607.50"},
      {0x1.fffffep+23f, "16777215.00"},
      {1e10f, "10000000000.00"},
      {1e15f, "999999986991104.00"},
      // The largest integers of the 64-bit path and the first ones past it.
      {0x1.fffffep+56f, "144115179485921280.00"},
      {0x1p+57f, "144115188075855872.00"},
      {0x1.fffffep+57f, "288230358971842560.00"},
      {0x1p+64f, "18446744073709551616.00"},
      {0x1.fffffep+95f, "79228157791897854723898736640.00"},  // spans two 32-bit limbs
      {0x1.234568p+100f, "1442304717850864685681091805184.00"},
      {FLT_MAX, "340282346638528859811704183484516925440.00"},
      {-FLT_MAX, "-340282346638528859811704183484516925440.00"},
      {0x1p-149f, "0.00"},
      {-0x1p-149f, "-0.00"},
      {0x1.fffffcp-127f, "0.00"},  // the largest subnormal
      {kInf, "infinity"},
      {-kInf, "-infinity"},
      {kNaN, "nan"},
      {std::copysign(kNaN, -1.0f), "-nan"},
      {fromBits(0x7F800001), "nan"},  // signalling
      {fromBits(0x7FFFFFFF), "nan"},
      {fromBits(0xFFFFFFFF), "-nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.value));
    EXPECT_EQ(fixed2(c.value), c.want);
    // Holding the reference to the same fixed answers matters because the later tests trust it as
    // their only measure.
    EXPECT_EQ(reference(c.value), c.want);
  }
}

TEST(ExactDecimalTest, WritesEveryDigitOfTheBinaryValue) {
  // The digits come without a sign, so -2.5f gives "2.5", without trailing zeros, and without a
  // point when the value is whole.
  const Case cases[] = {
      {0.0f, "0"},
      {-0.0f, "0"},
      {1.0f, "1"},
      {-2.5f, "2.5"},
      {1234.56f, "1234.56005859375"},
      {2.675f, "2.6749999523162841796875"},
      {12.345f, "12.34500026702880859375"},
      {9.999f, "9.99899959564208984375"},
      {0.005f, "0.004999999888241291046142578125"},
      {-0.004f, "0.0040000001899898052215576171875"},
      {123456.78f, "123456.78125"},
      {0.1f, "0.100000001490116119384765625"},
      {0x1.000002p+0f, "1.00000011920928955078125"},
      {0x1p+64f, "18446744073709551616"},
      {FLT_MAX, "340282346638528859811704183484516925440"},
      {0x1p-149f,
       "0.00000000000000000000000000000000000000000000140129846432481707092372958328991613128026"
       "194187651577175706828388979108268586060148663818836212158203125"},
      {0x1.fffffcp-127f,
       "0.00000000000000000000000000000000000001175494210692441075487029444849287348827052428745"
       "893333857174530571588870475618904265502351336181163787841796875"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.value));
    EXPECT_EQ(exact(c.value), c.want);
  }
}

void expectMatchesReference(float value) {
  char fast[FIXED2_MAX_SIZE];
  char slow[FIXED2_MAX_SIZE];
  const std::string_view got(fast, formatFixed2(value, fast));
  const std::string_view want(slow, detail::referenceFixed2(value, slow));
  // Comparing texts rather than numbers lets NaNs match and tells -0.00 from 0.00. A failed ASSERT
  // leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop at the
  // first bad value instead of flooding the log.
  ASSERT_EQ(got, want) << describe(value);
}

TEST(FormatFixed2Test, MatchesReferenceOnRandomBitPatterns) {
  // A fixed seed gives the same patterns on every run, so a failure can be repeated.
  std::mt19937 random(1997);
  for (int i = 0; i < 300000; ++i) {
    ASSERT_NO_FATAL_FAILURE(expectMatchesReference(fromBits(static_cast<std::uint32_t>(random()))));
  }
}

// Random patterns seldom land next to a rounding boundary, so walk the floats closest to
// each odd multiple of 0.005 below 2000 and at random points up to 2^24.
TEST(FormatFixed2Test, MatchesReferenceNextToEveryHalfCent) {
  std::mt19937 random(2024);
  auto check = [](std::uint32_t n) {
    // The double 2.0 keeps the doubling from wrapping in 32 bits when n is large. n = 0 gives
    // 0.005, just beside a boundary, and n = 12 gives 0.125, exactly on one.
    const float nearest = static_cast<float>((2.0 * n + 1) / 200);
    float below = nearest;
    float above = nearest;
    // Three steps each way give seven floats with nearest in the middle, so both sides of the
    // boundary are tried even though nearest itself is rounded.
    for (int step = 0; step < 3; ++step) {
      below = std::nextafter(below, 0.0f);
      above = std::nextafter(above, kInf);
    }
    for (float v = below; v <= above; v = std::nextafter(v, kInf)) {
      expectMatchesReference(v);
      expectMatchesReference(-v);
    }
  };
  for (std::uint32_t n = 0; n < 200000; ++n) ASSERT_NO_FATAL_FAILURE(check(n));
  for (int i = 0; i < 100000; ++i) {
    // The u suffix is needed: 200 << 24 is 3355443200, which fits an unsigned 32-bit integer but
    // not a signed one.
    ASSERT_NO_FATAL_FAILURE(check(static_cast<std::uint32_t>(random() % (200u << 24))));
  }
}

}  // namespace
}  // namespace kestrum
