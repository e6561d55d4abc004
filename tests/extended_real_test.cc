/*
 * Checks arithmetic on Extended values, which hold a 64-bit significand, an exponent and a sign,
 * against tables of exact results and, where the build and the processor offer it, against the x87
 * unit. Operands are loaded from double or float, divided, added or turned into a percentage, and
 * the result is narrowed to double or float; the tests cover these stages both singly and chained.
 * Floating-point results are compared as bit patterns, because ordinary equality would accept the
 * wrong sign of zero and reject equal NaNs. The random tests draw from OperandSource with fixed
 * seeds and stop at the first mismatch.
 */
#include "extended_real.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>

#include "x87_reference.h"

namespace kestrum {

// This must stay in namespace kestrum and outside the unnamed namespace: the test library finds it
// by argument-dependent lookup, which does not look into an unnamed namespace nested there.
// Without it a failed comparison would not show the fields in readable form. A third prints as
// +{0xaaaaaaaaaaaaaaab, -2}.
void PrintTo(const Extended& x, std::ostream* out) {
  *out << (x.negative ? "-" : "+") << "{0x" << std::hex << std::setw(16) << std::setfill('0')
       << x.significand << std::dec << ", ";
  // Two exponent values are markers and not powers of two, so they are named before a number is
  // printed. The special one covers infinities and NaNs; the significand printed before it tells
  // them apart, as an infinity has INTEGER_BIT alone.
  if (x.exponent == Extended::ZERO_EXPONENT) {
    *out << "zero}";
  } else if (x.exponent == Extended::SPECIAL_EXPONENT) {
    *out << "special}";
  } else {
    *out << x.exponent << "}";
  }
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr std::int32_t kZero = Extended::ZERO_EXPONENT;
constexpr std::int32_t kSpecial = Extended::SPECIAL_EXPONENT;

// Compares the bits, so the sign of a zero and a NaN's payload count.
void expectSameBits(double got, double want) {
  // Hexadecimal floats in the message show the exact values, where a short decimal could print two
  // neighbours alike.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
      << std::hexfloat << "got " << got << " want " << want;
}

// Having both overloads also guards the callers: passing a float with a double is ambiguous and
// does not compile, so a result cannot be compared in the wrong width by accident.
void expectSameBits(float got, float want) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
      << std::hexfloat << "got " << got << " want " << want;
}

// The integer path against the x87 unit, where there is one.
void expectQuotientAsX87(double x, float w) {
#if KESTRUM_X87_REFERENCE
  // The macro decides at build time whether the reference exists, and available() decides at run
  // time whether the unit keeps 64 bits. If either says no, nothing is compared here and the
  // expected values in the tables carry the test alone.
  if (!x87::available()) return;
  const Extended want = x87::quotient(x, w);
  const Extended got = quotientOf(x, w);
  EXPECT_EQ(got, want) << "x87 quotient";
  // Each side narrows its own quotient with its own code. The line above has already compared the
  // quotients, so a failure only here points at the narrowing.
  expectSameBits(narrowToDouble(got), x87::narrowToDouble(want));
  expectSameBits(narrowToFloat(got), x87::narrowToFloat(want));
#else
  (void)x;
  (void)w;
#endif
}

// Only the final float is compared, so a mismatch does not tell whether the multiplication, the
// division or the subtraction caused it.
void expectPercentAsX87(double a, double b) {
#if KESTRUM_X87_REFERENCE
  if (x87::available()) expectSameBits(percentChangeOf(a, b), x87::percentChange(a, b));
#else
  (void)a;
  (void)b;
#endif
}

// Both sides start from the same x, which keeps the arithmetic out of the comparison and allows
// values that no quotient of a double by a float reaches, such as 1e4000.
void expectNarrowingAsX87(const Extended& x) {
#if KESTRUM_X87_REFERENCE
  if (!x87::available()) return;
  expectSameBits(narrowToDouble(x), x87::narrowToDouble(x));
  expectSameBits(narrowToFloat(x), x87::narrowToFloat(x));
#else
  (void)x;
#endif
}

// An Extended stands for significand / 2^63 * 2^exponent, with the top bit of the significand set
// for finite nonzero values. For 500 / 2, 0xfa00000000000000 / 2^63 is 1.953125, and times 2^7
// that is 250. wantFloat is narrowed from want itself and not from wantDouble.
struct QuotientCase {
  double x;
  float w;
  Extended want;
  double wantDouble;
  float wantFloat;
  const char* what;
};

// The quotient of a double by a float never ends on a single-precision tie unless
// it is one exactly, and never rounds up into the next binade in double precision
// (x would need more than 53 bits); the narrowing table below has those cases.
TEST(Quotient, IsRoundedOnceToA64BitSignificand) {
  // The 64-bit rounding shows in the last digit: 1 / 3 repeats 0xaaaa... and the bits cut off are
  // above half, so it ends in b, while for 7 / 10 they are below half and 0x...3333 stays. In the
  // double rounding rows the low 11 bits are exactly 0x400, half a double step. With 0x...bc00 the
  // last kept bit is 1 and the tie goes up; with 0x...3400 it is 0 and the tie goes down.
  const QuotientCase cases[] = {
      {1.0,
       3.0f,
       {0xaaaaaaaaaaaaaaabu, -2, false},
       0x1.5555555555555p-2,
       0x1.555556p-2f,
       "1 / 3: the float rounding goes up"},
      {7.0,
       10.0f,
       {0xb333333333333333u, -1, false},
       0x1.6666666666666p-1,
       0x1.666666p-1f,
       "7 / 10: the float rounding goes down"},
      {10.0, 3.0f, {0xd555555555555555u, 1, false}, 0x1.aaaaaaaaaaaabp+1, 0x1.aaaaaap+1f, "10 / 3"},
      {500.0, 2.0f, {0xfa00000000000000u, 7, false}, 0x1.f4p+7, 0x1.f4p+7f, "exact"},
      {-1.0,
       3.0f,
       {0xaaaaaaaaaaaaaaabu, -2, true},
       -0x1.5555555555555p-2,
       -0x1.555556p-2f,
       "negative dividend"},
      {1.0,
       -3.0f,
       {0xaaaaaaaaaaaaaaabu, -2, true},
       -0x1.5555555555555p-2,
       -0x1.555556p-2f,
       "negative weight"},
      // Double rounding: the direct roundings would be ...137p-2 and ...207p-3.
      {0x1.b851eb851eb85p+0,
       0x1.0bd70ap+2f,
       {0xd26d7f1e3989bc00u, -2, false},
       0x1.a4dafe3c73138p-2,
       0x1.a4dafep-2f,
       "1.72 / 4.185: the 64-bit step ends on a double tie, even is up"},
      {0x1.beb851eb851ecp+1,
       0x1.393334p+4f,
       {0xb6914b3079903400u, -3, false},
       0x1.6d229660f3206p-3,
       0x1.6d2296p-3f,
       "3.49 / 19.575: the 64-bit step ends on a double tie, even is down"},
      {0x1.000001p+0,
       1.0f,
       {0x8000008000000000u, 0, false},
       0x1.000001p+0,
       0x1p+0f,
       "exactly a float tie, even is down"},
      {0x1.000003p+0,
       1.0f,
       {0x8000018000000000u, 0, false},
       0x1.000003p+0,
       0x1.000004p+0f,
       "exactly a float tie, even is up"},
      {0x1.0000010000001p+0,
       1.0f,
       {0x8000008000000800u, 0, false},
       0x1.0000010000001p+0,
       0x1.000002p+0f,
       "just above a float tie"},
      {0x1.004189ffffffbp+10,
       0x1.00418ap+0f,
       {0xffffffffffffb014u, 9, false},
       0x1.ffffffffffff6p+9,
       0x1p+10f,
       "the float rounding goes up into the next binade"},
      {1.0,
       0x1p-149f,
       {0x8000000000000000u, 149, false},
       0x1p+149,
       kInfF,
       "the smallest subnormal weight"},
      {0x1.fffffffffffffp+1023,
       0x1p-149f,
       {0xfffffffffffff800u, 1172, false},
       kInf,
       kInfF,
       "the largest quotient: finite with 64 bits only"},
      {0x1.fffffffffffffp+1023,
       0x1.fffffep+127f,
       {0x8000008000007c00u, 896, false},
       0x1.000001000001p+896,
       kInfF,
       "the largest weight: beyond the float range"},
      {0x1p-10,
       0x1.fffffep+127f,
       {0x8000008000008000u, -138, false},
       0x1.000001000001p-138,
       0x1p-138f,
       "the largest weight: a float subnormal"},
      {0x1p-900,
       0x1.fffffep+127f,
       {0x8000008000008000u, -1028, false},
       0x0.04000004p-1022,
       0.0f,
       "a double subnormal"},
      {1.0,
       0x1.fffffcp-127f,
       {0x8000010000020000u, 126, false},
       0x1.000002000004p+126,
       0x1.000002p+126f,
       "the largest subnormal weight"},
      {0x0.0000000000001p-1022,
       0x1p-149f,
       {0x8000000000000000u, -925, false},
       0x1p-925,
       0.0f,
       "both the smallest subnormals"},
      {0x0.0000000000001p-1022,
       0x1.8p-1f,
       {0xaaaaaaaaaaaaaaabu, -1074, false},
       0x0.0000000000001p-1022,
       0.0f,
       "the smallest subnormal double, rounded to it again"},
      {0x0.0000000000003p-1022,
       2.0f,
       {0xc000000000000000u, -1074, false},
       0x0.0000000000002p-1022,
       0.0f,
       "a double subnormal tie, even is up"},
      {0x0.0000000000002p-1022,
       4.0f,
       {0x8000000000000000u, -1075, false},
       0.0,
       0.0f,
       "a double subnormal tie, even is zero"},
      {-0x0.0000000000002p-1022,
       4.0f,
       {0x8000000000000000u, -1075, true},
       -0.0,
       -0.0f,
       "a double subnormal tie, even is negative zero"},
      {0x1p-1022,
       2.0f,
       {0x8000000000000000u, -1023, false},
       0x0.8p-1022,
       0.0f,
       "from the smallest normal double to a subnormal"},
      {1e308, 1e-30f, {0xe0accf9c81af360au, 1122, false}, kInf, kInfF, "beyond the double range"},
      {-1e308,
       1e-30f,
       {0xe0accf9c81af360au, 1122, true},
       -kInf,
       -kInfF,
       "beyond the double range, negative"},
  };
  for (const QuotientCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << ": " << std::hexfloat << c.x << " / " << c.w);
    const Extended q = quotientOf(c.x, c.w);
    EXPECT_EQ(q, c.want);
    // quotientOf and detail::divide must agree to the last bit, whatever way the first one takes
    // to its result. Checking both against the same constant shows which of them is wrong when
    // they differ.
    EXPECT_EQ(detail::divide(extendedOf(c.x), extendedOf(c.w)), c.want) << "the exact path";
    expectSameBits(narrowToDouble(q), c.wantDouble);
    expectSameBits(narrowToFloat(q), c.wantFloat);
    // This call returns both widths at once and must match narrowing the 64-bit quotient
    // separately, including the cases where rounding the exact quotient directly would give
    // another double.
    const NarrowedQuotient narrowed = narrowedQuotientOf(c.x, c.w);
    expectSameBits(narrowed.toDouble, c.wantDouble);
    expectSameBits(narrowed.toFloat, c.wantFloat);
    expectQuotientAsX87(c.x, c.w);
  }
}

// Operands that are no finite nonzero numbers, by name. The NaNs: A is the plain
// quiet NaN of either width (significand 0xc000...), B a double one with a larger
// significand (0xe000...), C a float one between them (0xc000010000...), and sB
// the signalling double NaN that loads as B.
const std::map<std::string, double>& doubleOperands() {
  // The NaNs are built from bits because arithmetic gives no control over sign and payload. In sB
  // the quiet bit, bit 51, is clear and bit 50 is set; loading sets bit 51, which turns 0x7ff4...
  // into the 0x7ffc... of B. The keys are the names used in the tables, and at() throws on a name
  // that is not here.
  static const std::map<std::string, double> values = {
      {"+0", 0.0},
      {"-0", -0.0},
      {"+inf", kInf},
      {"-inf", -kInf},
      {"+1", 1.0},
      {"-1", -1.0},
      {"+nanA", std::bit_cast<double>(std::uint64_t{0x7ff8000000000000})},
      {"-nanA", std::bit_cast<double>(std::uint64_t{0xfff8000000000000})},
      {"+nanB", std::bit_cast<double>(std::uint64_t{0x7ffc000000000000})},
      {"+sB", std::bit_cast<double>(std::uint64_t{0x7ff4000000000000})},
  };
  return values;
}

// The lowest fraction bit of a float lands on bit 40 of the 64-bit significand, so 0x7fc00001
// loads as 0xc000010000000000. That puts C above A and below B, which the pairing table needs to
// show that significands are compared after loading.
const std::map<std::string, float>& floatOperands() {
  static const std::map<std::string, float> values = {
      {"+0", 0.0f},
      {"-0", -0.0f},
      {"+inf", kInfF},
      {"-inf", -kInfF},
      {"+2", 2.0f},
      {"-2", -2.0f},
      {"+nanA", std::bit_cast<float>(std::uint32_t{0x7fc00000})},
      {"-nanA", std::bit_cast<float>(std::uint32_t{0xffc00000})},
      {"+nanC", std::bit_cast<float>(std::uint32_t{0x7fc00001})},
  };
  return values;
}

// The sign is set, so this is also what -nanA loads as. Only +nanA, with the same significand,
// differs from it, and by the sign alone.
const Extended kDefaultNan{0xc000000000000000u, kSpecial, true};

// want runs in the order of the column operands listed in each test. The percentage test fills
// eight of the nine entries; the ninth is then null and must not be read.
struct PairingRow {
  const char* x;
  const char* want[9];
};

// Every pairing of signed zeros, infinities, numbers and NaNs. "x" and "w" stand
// for that operand's NaN, quiet; "-nan" for the default NaN of an invalid operation.
TEST(Quotient, OfZerosInfinitiesAndNansAsTheX87UnitDivides) {
  const char* const ws[9] = {"+0", "-0", "+inf", "-inf", "+2", "-2", "+nanA", "-nanA", "+nanC"};
  // Of two NaNs the one with the larger significand wins: A gives way to C, and B beats both. With
  // equal significands the positive one wins, so -nanA / +nanA gives w and +nanA / -nanA gives x.
  // A NaN also beats every zero, infinity and number. Invalid operations are 0 / 0 and infinity /
  // infinity; a number or an infinity divided by zero is an infinity with the combined sign.
  const PairingRow rows[] = {
      {"+0", {"-nan", "-nan", "+0", "-0", "+0", "-0", "w", "w", "w"}},
      {"-0", {"-nan", "-nan", "-0", "+0", "-0", "+0", "w", "w", "w"}},
      {"+inf", {"+inf", "-inf", "-nan", "-nan", "+inf", "-inf", "w", "w", "w"}},
      {"-inf", {"-inf", "+inf", "-nan", "-nan", "-inf", "+inf", "w", "w", "w"}},
      {"+1", {"+inf", "-inf", "+0", "-0", "+0.5", "-0.5", "w", "w", "w"}},
      {"-1", {"-inf", "+inf", "-0", "+0", "-0.5", "+0.5", "w", "w", "w"}},
      {"+nanA", {"x", "x", "x", "x", "x", "x", "x", "x", "w"}},
      {"-nanA", {"x", "x", "x", "x", "x", "x", "w", "x", "w"}},
      {"+nanB", {"x", "x", "x", "x", "x", "x", "x", "x", "x"}},
      {"+sB", {"x", "x", "x", "x", "x", "x", "x", "x", "x"}},
  };
  const std::map<std::string, Extended> results = {
      {"-nan", kDefaultNan},
      {"+0", {0, kZero, false}},
      {"-0", {0, kZero, true}},
      {"+inf", {Extended::INTEGER_BIT, kSpecial, false}},
      {"-inf", {Extended::INTEGER_BIT, kSpecial, true}},
      {"+0.5", {Extended::INTEGER_BIT, -1, false}},
      {"-0.5", {Extended::INTEGER_BIT, -1, true}},
  };
  for (const PairingRow& row : rows) {
    const double x = doubleOperands().at(row.x);
    for (int i = 0; i < 9; ++i) {
      SCOPED_TRACE(::testing::Message() << row.x << " / " << ws[i]);
      const float w = floatOperands().at(ws[i]);
      const std::string want = row.want[i];
      // Loading the operand again gives the expected NaN already quiet, so the sB row needs no
      // entry of its own. A want that is neither letter must be a key of results.
      const Extended expected = want == "x"   ? extendedOf(x)
                                : want == "w" ? extendedOf(w)
                                              : results.at(want);
      EXPECT_EQ(quotientOf(x, w), expected);
      // The narrowed results are checked here as well because a NaN or an infinity must come
      // through the combined call with the same sign and payload as through the separate one.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(narrowedQuotientOf(x, w).toDouble),
                std::bit_cast<std::uint64_t>(narrowToDouble(expected)));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(narrowedQuotientOf(x, w).toFloat),
                std::bit_cast<std::uint32_t>(narrowToFloat(expected)));
      expectQuotientAsX87(x, w);
    }
  }
  // The signalling NaN loads quiet, as B.
  EXPECT_EQ(extendedOf(doubleOperands().at("+sB")), extendedOf(doubleOperands().at("+nanB")));
}

// a is measured against b as a * 100 / b - 100: 105 against 100 is 10500 / 100 - 100 = 5. The
// order of the steps matters, since each one rounds.
struct PercentCase {
  double a, b;
  float want;
  const char* what;
};

// The 61.22 case is one where double-precision steps give 0x1.50cp-28 instead; the
// 61.39 case one where the exact change would give -0x1.428732p-40; the two float
// ties are ones where the exact change would round to 0x1.eb6a3ep-20 and
// 0x1.086ad6p-16.
TEST(PercentChange, RoundsEachStepToA64BitSignificand) {
  // Close to 100 the subtraction cancels the leading bits and lays bare the rounding of the
  // quotient. There 64-bit values are 2^-57 apart and doubles 2^-46, so a result near 2^-28 keeps
  // about 29 bits after the first in one and 18 in the other, too few for a float. The rows with a
  // * 100 beyond the double range need the wide exponent too: the product would be infinite as a
  // double, yet the result is finite.
  const PercentCase cases[] = {
      {105.0, 100.0, 0x1.4p+2f, "105 against 100"},
      {99.5, 100.0, -0x1p-1f, "99.5 against 100"},
      {100.0, 100.0, 0.0f, "100 - 100 is +0"},
      {-1.0, 1.0, -0x1.9p+7f, "-200"},
      {0.0, 5.0, -0x1.9p+6f, "-100"},
      {-0.0, 5.0, -0x1.9p+6f, "-100 from negative zero"},
      {1.0, 3.0, -0x1.0aaaaap+6f, "1 against 3"},
      {1234.56, 1200.0, 0x1.70a3d8p+1f, "1234.56 against 1200"},
      {61.220000002999996, 61.22, 0x1.50bffp-28f, "not double steps"},
      {93.55999999400001, 93.56, -0x1.b8b284p-28f, "not double steps"},
      {61.3899999999993, 61.39, -0x1.4287p-40f, "not the exact change"},
      {0x1.5d999a04f9641p+4, 0x1.5d9999999999ap+4, 0x1.eb6a4p-20f,
       "the 64-bit steps end on a float tie, even is up"},
      {0x1.1f67406895833p+14, 0x1.1f673d70a3d71p+14, 0x1.086ad4p-16f,
       "the 64-bit steps end on a float tie, even is down"},
      {0x1.fffffffffffffp+1023, 0x1.fffffffffffffp+1023, 0.0f, "a * 100 beyond the double range"},
      {0x1.fffffffffffffp+1023, 0x1.fffffffffffffp+1022, 0x1.9p+6f,
       "a * 100 beyond the double range"},
      {-0x1.fffffffffffffp+1023, 1e306, -0x1.1a73bap+14f, "a * 100 beyond the double range"},
      {0x0.012688b70e62bp-1022, 0x0.012688b70e62bp-1022, 0.0f, "subnormal operands"},
      {1e300, 1e-300, kInfF, "far beyond the float range, finite with 64 bits"},
      {1.0, 0.0, kInfF, "divided by zero"},
      {-1.0, 0.0, -kInfF, "divided by zero, negative"},
      {-1.0, -0.0, kInfF, "divided by negative zero"},
  };
  for (const PercentCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << ": " << std::hexfloat << c.a << ", " << c.b);
    // The sign of zero counts here: an unchanged value must give +0 and not -0.
    expectSameBits(percentChangeOf(c.a, c.b), c.want);
    expectPercentAsX87(c.a, c.b);
  }
}

// As for the quotient; here "a" and "b" stand for that operand's NaN, narrowed,
// and C is a double NaN (0x7ff8000000000001) with a larger significand than A.
TEST(PercentChange, OfZerosInfinitiesAndNansAsTheX87UnitComputes) {
  const char* const bs[8] = {"+0", "-0", "+inf", "-inf", "+2", "+nanA", "-nanA", "+nanC"};
  // Worked for -1 against 2: -100 / 2 = -50, and -50 - 100 = -150. An infinite b makes the
  // quotient a zero of either sign, and subtracting 100 hides that sign, so both columns hold
  // -100. An invalid division gives the default NaN, which the subtraction passes on.
  const PairingRow rows[] = {
      {"+0", {"-nan", "-nan", "-100", "-100", "-100", "b", "b", "b"}},
      {"-0", {"-nan", "-nan", "-100", "-100", "-100", "b", "b", "b"}},
      {"+inf", {"+inf", "-inf", "-nan", "-nan", "+inf", "b", "b", "b"}},
      {"-inf", {"-inf", "+inf", "-nan", "-nan", "-inf", "b", "b", "b"}},
      {"+1", {"+inf", "-inf", "-100", "-100", "-50", "b", "b", "b"}},
      {"-1", {"-inf", "+inf", "-100", "-100", "-150", "b", "b", "b"}},
      {"+nanA", {"a", "a", "a", "a", "a", "a", "a", "b"}},
      {"-nanA", {"a", "a", "a", "a", "a", "b", "a", "b"}},
      {"+sB", {"a", "a", "a", "a", "a", "a", "a", "a"}},
  };
  // A copy, so that the extra names do not reach the quotient test, which shares the static map.
  std::map<std::string, double> operands = doubleOperands();
  operands["+2"] = 2.0;
  operands["+nanC"] = std::bit_cast<double>(std::uint64_t{0x7ff8000000000001});
  const std::map<std::string, float> results = {
      {"-nan", std::bit_cast<float>(std::uint32_t{0xffc00000})},
      {"-100", -100.0f},
      {"-50", -50.0f},
      {"-150", -150.0f},
      {"+inf", kInfF},
      {"-inf", -kInfF},
  };
  for (const PairingRow& row : rows) {
    const double a = operands.at(row.x);
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(::testing::Message() << row.x << " against " << bs[i]);
      const double b = operands.at(bs[i]);
      const std::string want = row.want[i];
      // The expected NaN is narrowed straight from the double operand. This rests on the direct
      // narrowing making a signalling NaN quiet, which is checked separately for sB below.
      const float expected = want == "a"   ? narrowToFloat(a)
                             : want == "b" ? narrowToFloat(b)
                                           : results.at(want);
      expectSameBits(percentChangeOf(a, b), expected);
      expectPercentAsX87(a, b);
    }
  }
}

// Both wanted values come from the same x independently, so a row may be a tie in one width and an
// ordinary value in the other.
struct NarrowCase {
  Extended x;
  double wantDouble;
  float wantFloat;
  const char* what;
};

TEST(Narrowing, RoundsTheSignificandToNearestEven) {
  // A double keeps 53 of the 64 bits and drops 11, so a tie is 0x400 in the dropped part; a float
  // drops 40, so its tie is 0x8000000000. In 0x8000000000000c00 the dropped part is 0x400 and the
  // last kept bit, 0x800, is set, so it goes up to 0x8000000000001000, which is 0x1.0000000000002.
  // When all kept bits are ones, rounding up carries out of the significand, and the exponent must
  // grow by one.
  const NarrowCase cases[] = {
      {{0x80000000000003ffu, 0, false}, 0x1p+0, 0x1p+0f, "below a double tie"},
      {{0x8000000000000400u, 0, false}, 0x1p+0, 0x1p+0f, "a double tie, even is down"},
      {{0x8000000000000401u, 0, false}, 0x1.0000000000001p+0, 0x1p+0f, "above a double tie"},
      {{0x8000000000000c00u, 0, false}, 0x1.0000000000002p+0, 0x1p+0f, "a double tie, even is up"},
      {{0xfffffffffffffbffu, 0, false}, 0x1.fffffffffffffp+0, 0x1p+1f, "below the tie under 2"},
      {{0xfffffffffffffc00u, 0, false},
       0x1p+1,
       0x1p+1f,
       "the double tie under 2: up into the next binade"},
      {{0x8000007fffffffffu, 0, false}, 0x1.000001p+0, 0x1p+0f, "below a float tie"},
      {{0x8000008000000000u, 0, false}, 0x1.000001p+0, 0x1p+0f, "a float tie, even is down"},
      {{0x8000008000000001u, 0, false}, 0x1.000001p+0, 0x1.000002p+0f, "above a float tie"},
      {{0x8000018000000000u, 0, false}, 0x1.000003p+0, 0x1.000004p+0f, "a float tie, even is up"},
      {{0xffffff8000000000u, 0, false},
       0x1.ffffffp+0,
       0x1p+1f,
       "the float tie under 2: up into the next binade"},
      {{0x8000008000000000u, 0, true}, -0x1.000001p+0, -0x1p+0f, "a negative float tie"},
  };
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectSameBits(narrowToDouble(c.x), c.wantDouble);
    expectSameBits(narrowToFloat(c.x), c.wantFloat);
    expectNarrowingAsX87(c.x);
  }
}

TEST(Narrowing, GivesInfinitiesSubnormalsAndSignedZerosAtTheEdges) {
  // Below the normal range the lowest place is fixed, at 2^-1074 for a double and 2^-149 for a
  // float, so fewer bits are kept as the exponent falls. Significand 0x8000000000000001 with
  // exponent -150 shows why a float must not be narrowed by way of a double: the double drops the
  // last bit and leaves 2^-150, a tie that would go to zero, while the right float is 2^-149. At
  // the top, a value halfway to the next power beyond the range already rounds to infinity.
  const NarrowCase cases[] = {
      {{0xffffff7fffffffffu, 127, false},
       0x1.ffffffp+127,
       0x1.fffffep+127f,
       "below halfway to 2^128: the largest float"},
      {{0xffffff8000000000u, 127, false}, 0x1.ffffffp+127, kInfF, "halfway to 2^128: infinity"},
      {{0xffffff8000000000u, 127, true}, -0x1.ffffffp+127, -kInfF, "halfway to -2^128"},
      {{0x8000000000000000u, 128, false}, 0x1p+128, kInfF, "2^128"},
      {{0xfffffffffffffbf8u, 1023, false},
       0x1.fffffffffffffp+1023,
       kInfF,
       "below halfway to 2^1024: the largest double"},
      {{0xfffffffffffffc00u, 1023, false}, kInf, kInfF, "halfway to 2^1024: infinity"},
      {{0x8000000000000000u, 1024, false}, kInf, kInfF, "2^1024"},
      {{0xd1ba8323fe558c61u, 13287, false}, kInf, kInfF, "1e4000"},
      {{0xd1ba8323fe558c61u, 13287, true}, -kInf, -kInfF, "-1e4000"},
      {{0x8000000000000000u, -1023, false}, 0x0.8p-1022, 0.0f, "a double subnormal, exact"},
      {{0xffffffffffffffffu, -1023, false},
       0x1p-1022,
       0.0f,
       "up from the double subnormals to the smallest normal"},
      {{0xc000000000000000u, -1074, false},
       0x0.0000000000002p-1022,
       0.0f,
       "1.5 times the smallest double subnormal: even is up"},
      {{0x8000000000000000u, -1075, false},
       0.0,
       0.0f,
       "half the smallest double subnormal: even is zero"},
      {{0x8000000000000001u, -1075, false},
       0x0.0000000000001p-1022,
       0.0f,
       "above half the smallest double subnormal"},
      {{0x8000000000000001u, -1075, true},
       -0x0.0000000000001p-1022,
       -0.0f,
       "above half the smallest double subnormal, negative"},
      {{0xffffffffffffffffu, -1076, false}, 0.0, 0.0f, "below half the smallest double subnormal"},
      {{0x8000000000000000u, -1200, true}, -0.0, -0.0f, "far below the double range"},
      {{0x8000000000000000u, -127, false}, 0x1p-127, 0x1p-127f, "a float subnormal, exact"},
      {{0xffffffffffffffffu, -127, false},
       0x1p-126,
       0x1p-126f,
       "up from the float subnormals to the smallest normal"},
      {{0xc000000000000000u, -149, false},
       0x1.8p-149,
       0x1p-148f,
       "1.5 times the smallest float subnormal: even is up"},
      {{0x8000000000000000u, -150, false},
       0x1p-150,
       0.0f,
       "half the smallest float subnormal: even is zero"},
      {{0x8000000000000001u, -150, false},
       0x1p-150,
       0x1p-149f,
       "above half the smallest float subnormal"},
      {{0x8000000000000000u, -160, false}, 0x1p-160, 0.0f, "2^-160"},
      {{0, kZero, false}, 0.0, 0.0f, "zero"},
      {{0, kZero, true}, -0.0, -0.0f, "negative zero"},
      {{Extended::INTEGER_BIT, kSpecial, false}, kInf, kInfF, "infinity"},
      {{Extended::INTEGER_BIT, kSpecial, true}, -kInf, -kInfF, "negative infinity"},
  };
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectSameBits(narrowToDouble(c.x), c.wantDouble);
    expectSameBits(narrowToFloat(c.x), c.wantFloat);
    expectNarrowingAsX87(c.x);
  }
}

// The wanted values are bit patterns because a NaN's payload cannot be seen by comparing
// floating-point values.
struct NanCase {
  Extended x;
  std::uint64_t wantDouble;
  std::uint32_t wantFloat;
  const char* what;
};

TEST(Narrowing, KeepsTheSignAndTheTopOfANansPayload) {
  // A payload is cut and not rounded. From 0xc000000000000801 a double drops the low 11 bits,
  // losing the 1 and keeping 0x800 as its last bit, and a float loses both. In the third row bit
  // 40 becomes bit 29 of the double, 0x20000000, and bit 0 of the float.
  const NanCase cases[] = {
      {kDefaultNan, 0xfff8000000000000u, 0xffc00000u, "the default NaN"},
      {{0xc000000000000801u, kSpecial, false},
       0x7ff8000000000001u,
       0x7fc00000u,
       "a payload only double precision keeps"},
      {{0xc000010000000000u, kSpecial, true},
       0xfff8000020000000u,
       0xffc00001u,
       "a payload single precision keeps"},
  };
  for (const NanCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(narrowToDouble(c.x)), c.wantDouble);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(narrowToFloat(c.x)), c.wantFloat);
    expectNarrowingAsX87(c.x);
  }
}

// Here the source is already a double, so its own 53 bits are the exact value to round. The first
// line is a tie that goes down to even, the second is halfway to 2^128 and becomes infinity, and
// the third lies just short of that point and stays the largest float. Underflow keeps the sign.
TEST(Narrowing, OfADoubleToFloatIsItsOwnRounding) {
  expectSameBits(narrowToFloat(0x1.000001p+0), 0x1p+0f);
  expectSameBits(narrowToFloat(0x1.ffffffp+127), kInfF);
  expectSameBits(narrowToFloat(-0x1.fffffefffffffp+127), -0x1.fffffep+127f);
  expectSameBits(narrowToFloat(0x1.8p-149), 0x1p-148f);
  expectSameBits(narrowToFloat(-0x1p-160), -0.0f);
  // Bit 50 of sB becomes bit 21 of the float, 0x200000, and the quiet bit 0x400000 is added, which
  // gives 0x7fe00000.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(narrowToFloat(doubleOperands().at("+sB"))), 0x7fe00000u);
}

// Draws operands over every kind of value: all bit patterns (subnormals, NaNs and
// infinities included), normal values of moderate size, and decimals such as the
// year files hold.
class OperandSource {
 public:
  // A fixed seed repeats the same operands on each run of a build, so a failure can be reproduced.
  // Adding or removing a draw shifts all the values after it.
  explicit OperandSource(std::uint64_t seed) : random_(seed) {}

  double nextDouble() {
    const std::uint64_t bits = random_();
    switch (random_() % 3) {
      case 0:
        return std::bit_cast<double>(bits);
      case 1:
        // The mask keeps the sign and the fraction and clears the exponent field, which is then
        // filled with 983 to 1062. That gives magnitudes from 2^-40 to just under 2^40, with no
        // zeros, subnormals or NaNs.
        return std::bit_cast<double>((bits & 0x800fffffffffffffu) |
                                     (std::uint64_t{1023 - 40 + random_() % 80} << 52));
      default:
        // The divisor starts at 1 and so is never zero; the dividend may be.
        return static_cast<double>(random_() % 100000000) /
               static_cast<double>(1 + random_() % 10000);
    }
  }

  float nextFloat() {
    const auto bits = static_cast<std::uint32_t>(random_());
    switch (random_() % 3) {
      case 0:
        return std::bit_cast<float>(bits);
      case 1:
        // The same for a float: the exponent field becomes 97 to 156, for magnitudes from 2^-30 to
        // just under 2^30.
        return std::bit_cast<float>((bits & 0x807fffffu) |
                                    static_cast<std::uint32_t>(127 - 30 + random_() % 60) << 23);
      default:
        // Both numbers start at 1, so the weights made here are positive, from 0.001 to 100000.
        // Zero weights can still come from the raw bit patterns.
        return static_cast<float>(static_cast<double>(1 + random_() % 100000) /
                                  static_cast<double>(1 + random_() % 1000));
    }
  }

  // Raw bits for the tests that build an Extended themselves; the caller has to set INTEGER_BIT to
  // get a normalised significand.
  std::uint64_t nextWord() { return random_(); }

 private:
  std::mt19937_64 random_;
};

TEST(Quotient, AgreesWithTheWholePathAndTheX87UnitOnRandomPairs) {
  OperandSource source(20240611);
  for (int i = 0; i < 200000; ++i) {
    const double x = source.nextDouble();
    const float w = source.nextFloat();
    const Extended q = quotientOf(x, w);
    // Assertions end the test at the first bad pair, whose operands are in the message, instead of
    // printing up to 200000 failures.
    ASSERT_EQ(q, detail::divide(extendedOf(x), extendedOf(w))) << std::hexfloat << x << " / " << w;
    const NarrowedQuotient narrowed = narrowedQuotientOf(x, w);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(narrowed.toDouble),
              std::bit_cast<std::uint64_t>(narrowToDouble(q)))
        << std::hexfloat << x << " / " << w;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(narrowed.toFloat),
              std::bit_cast<std::uint32_t>(narrowToFloat(q)))
        << std::hexfloat << x << " / " << w;
#if KESTRUM_X87_REFERENCE
    if (x87::available()) {
      ASSERT_EQ(q, x87::quotient(x, w)) << std::hexfloat << x << " / " << w;
      // The unit narrows q, our own quotient, which is known to be equal after the assertion
      // above. A failure here can only come from the narrowing.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(narrowToDouble(q)),
                std::bit_cast<std::uint64_t>(x87::narrowToDouble(q)))
          << std::hexfloat << x << " / " << w;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(narrowToFloat(q)),
                std::bit_cast<std::uint32_t>(x87::narrowToFloat(q)))
          << std::hexfloat << x << " / " << w;
    }
#endif
  }
}

TEST(PercentChange, AgreesWithTheX87UnitOnRandomPairs) {
#if KESTRUM_X87_REFERENCE
  // The skip makes it visible that nothing was compared. This test has no other expectation to
  // fall back on, unlike the random quotient test.
  if (!x87::available()) GTEST_SKIP() << "the x87 unit rounds to fewer bits here";
  OperandSource source(19970102);
  for (int i = 0; i < 100000; ++i) {
    // For even i the divisor is a times a factor from 1 - 1e-9 to 1 + 1e-9 in steps of 1e-12. The
    // quotient then agrees with 100 in about its first 30 bits, which independent draws would
    // hardly ever reach.
    const double a = source.nextDouble();
    // Half the divisors lie close to the dividend, where the subtraction cancels.
    const double b = i % 2 ? source.nextDouble()
                           : a * (1 + static_cast<double>(source.nextWord() % 2001) * 1e-12 - 1e-9);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(percentChangeOf(a, b)),
              std::bit_cast<std::uint32_t>(x87::percentChange(a, b)))
        << std::hexfloat << a << ", " << b;
  }
#else
  GTEST_SKIP() << "no x87 unit with a 64-bit significand here";
#endif
}

TEST(Narrowing, AgreesWithTheX87UnitOnRandomValues) {
#if KESTRUM_X87_REFERENCE
  if (!x87::available()) GTEST_SKIP() << "the x87 unit rounds to fewer bits here";
  OperandSource source(7);
  for (int i = 0; i < 100000; ++i) {
    // Setting INTEGER_BIT makes any word a normalised significand. The exponent runs from -1300 to
    // 1299, past both ends of the double range and so of the float range too, which brings in
    // overflow, subnormals and underflow to zero.
    Extended x{source.nextWord() | Extended::INTEGER_BIT,
               static_cast<std::int32_t>(source.nextWord() % 2600) - 1300, (i & 1) != 0};
    if (i % 4 == 0) x.significand |= 0x3ff;  // near a double tie
    // Clearing low bits leaves only a few of the 40 that a float drops, so exact float ties turn
    // up often. With untouched random bits one would come about once in 2^40 draws.
    if (i % 4 == 1) x.significand ^= x.significand & 0xfffffffffu;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(narrowToDouble(x)),
              std::bit_cast<std::uint64_t>(x87::narrowToDouble(x)))
        << ::testing::PrintToString(x);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(narrowToFloat(x)),
              std::bit_cast<std::uint32_t>(x87::narrowToFloat(x)))
        << ::testing::PrintToString(x);
  }
#else
  GTEST_SKIP() << "no x87 unit with a 64-bit significand here";
#endif
}

// The operands must be finite and normalised; zeros, infinities and NaNs are not given to
// addFinite in these tests.
struct SumCase {
  Extended a, b, want;
  const char* what;
};

TEST(AddFinite, RoundsTheExactSumOnce) {
  constexpr std::uint64_t kOne = Extended::INTEGER_BIT;
  // Below 1 the values are 2^-64 apart, so 1 - 2^-65 is a tie and goes to the even 1. Taking off
  // another 2^-128 must break that tie downwards, though the bit lies far beyond the significand,
  // so bits shifted out have to leave a trace. In the last row 48 * 2^-63 is 0.75 of a step of
  // 2^-57 at the size of 100: dropping it early would give 0xc580000000000000, while the rounded
  // result is one step lower.
  const SumCase cases[] = {
      {{kOne, 0, false},
       {kOne, -65, true},
       {kOne, 0, false},
       "1 - 2^-65: a tie below a power of two, even is up"},
      {{kOne, 0, false},
       {kOne | 1, -65, true},
       {0xffffffffffffffffu, -1, false},
       "1 - 2^-65 - 2^-128: above the tie only by bits beyond the window"},
      {{kOne, 0, false}, {kOne, -200, true}, {kOne, 0, false}, "1 - 2^-200"},
      {{kOne, 0, false}, {kOne, -200, false}, {kOne, 0, false}, "1 + 2^-200"},
      {{0xffffffffffffffffu, 0, false},
       {kOne, -64, false},
       {kOne, 1, false},
       "a tie above the largest significand: up into the next binade"},
      {{0xffffffffffffffffu, 0, false},
       {0xffffffffffffffffu, 0, false},
       {0xffffffffffffffffu, 1, false},
       "a carry out, exact"},
      {{0xc800000000000000u, 6, false},
       {0xc800000000000000u, 6, true},
       {0, kZero, false},
       "100 - 100"},
      {{0xc800000000000000u, 6, true},
       {0xc7ffffffffffffffu, 6, false},
       {kOne, -57, true},
       "all but one place cancels"},
      {{0xc800000000000000u, 6, false},
       {0xa000000000000030u, 0, true},
       {0xc57fffffffffffffu, 6, false},
       "100 - (1.25 + 48 * 2^-63): down a place from the guard bits"},
  };
  for (const SumCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(detail::addFinite(c.a, c.b), c.want);
    // The result, its sign included, must not depend on which operand is the larger or comes
    // first; 100 - 100 has to be +0 both ways.
    EXPECT_EQ(detail::addFinite(c.b, c.a), c.want) << "in the other order";
#if KESTRUM_X87_REFERENCE
    if (x87::available()) {
      EXPECT_EQ(detail::addFinite(c.a, c.b), x87::sum(c.a, c.b)) << "x87 sum";
    }
#endif
  }
}

TEST(AddFinite, AgreesWithTheX87UnitOnRandomValues) {
#if KESTRUM_X87_REFERENCE
  if (!x87::available()) GTEST_SKIP() << "the x87 unit rounds to fewer bits here";
  OperandSource source(1998);
  for (int i = 0; i < 100000; ++i) {
    // Only the distance between the exponents matters for alignment, so a stays at 0 and b goes
    // down to -139, far enough to fall wholly below the last place of a. The two low bits of i run
    // through the four pairs of signs, which covers sums and differences alike.
    const Extended a{source.nextWord() | Extended::INTEGER_BIT, 0, (i & 1) != 0};
    Extended b{source.nextWord() | Extended::INTEGER_BIT,
               -static_cast<std::int32_t>(source.nextWord() % 140), (i & 2) != 0};
    // Between 0 and 63 low bits are cleared, so INTEGER_BIT survives in any case. Shorter
    // significands make exact sums and ties common, which full random ones would seldom give.
    if (i % 3 == 0) b.significand &= ~std::uint64_t{0} << (source.nextWord() % 64);
    ASSERT_EQ(detail::addFinite(a, b), x87::sum(a, b))
        << ::testing::PrintToString(a) << " + " << ::testing::PrintToString(b);
  }
#else
  GTEST_SKIP() << "no x87 unit with a 64-bit significand here";
#endif
}

// want is the 32-bit pattern of the signed result, read as unsigned: -1 is 4294967295.
struct IntegerCase {
  float value;
  std::uint32_t want;
};

TEST(TruncatedIntegerBits, TruncatesAndWrapsAsInt32) {
  // Fractions are cut towards zero, so -1.5 gives -1 and -0.99 gives 0. Values outside the signed
  // 32-bit range, infinities and NaN give 2147483648, the pattern of INT32_MIN, where a plain C++
  // cast would be undefined. -2^31 is in range and has the same pattern, so the result alone does
  // not reveal an overflow. Floats just below 2^31 are 128 apart, hence 2147483520.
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
      {kInfF, 2147483648u},
      {-kInfF, 2147483648u},
      {std::numeric_limits<float>::quiet_NaN(), 2147483648u},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.value);
    EXPECT_EQ(truncatedIntegerBits(c.value), c.want);
  }
}

}  // namespace
}  // namespace kestrum
