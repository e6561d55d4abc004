#include "decimal_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "reference.h"

namespace kestrum {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kNegativeNaN = std::copysign(kNaN, -1.0);

struct Case {
  const char* text;
  double want;
};

using testing::escaped;  // control characters and bytes from 0x80 as \xNN in traces

std::string describe(double value) {
  std::ostringstream out;
  out << std::hexfloat << value << " (" << std::defaultfloat << std::setprecision(17) << value
      << ")";
  return out.str();
}

// Parses a copy of text that has exactly its size and no terminator, so that a read past
// the end of the field shows under AddressSanitizer.
double parse(std::string_view text) {
  auto copy = std::make_unique<char[]>(text.size());
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  return fieldToReal(std::string_view(copy.get(), text.size()));
}

// Expects got to equal want with the same sign, zeros included; a NaN must be a quiet NaN
// with the sign bit of want.
void expectSameDouble(double got, double want) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << "got " << describe(got) << ", want a NaN";
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << "sign bit of " << describe(got);
    EXPECT_NE(std::bit_cast<std::uint64_t>(got) & (std::uint64_t{1} << 51), 0u)
        << "not a quiet NaN: " << describe(got);
    return;
  }
  EXPECT_TRUE(got == want && std::signbit(got) == std::signbit(want))
      << "got " << describe(got) << ", want " << describe(want);
}

void expectTable(const Case* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(escaped(cases[i].text));
    expectSameDouble(parse(cases[i].text), cases[i].want);
  }
}

template <std::size_t N>
void expectTable(const Case (&cases)[N]) {
  expectTable(cases, N);
}

TEST(FieldToRealTest, ReadsNumbersSignsAndBlanks) {
  const Case cases[] = {
      {"1.5\n", 0x1.8p+0},
      {" -2.25", -0x1.2p+1},
      {".5", 0x1p-1},
      {"+.5", 0x1p-1},
      {"5.", 0x1.4p+2},
      {"1E3", 0x1.f4p+9},
      {"1e+3", 0x1.f4p+9},
      {"1E+03x", 0x1.f4p+9},
      {"1e-3", 0x1.0624dd2f1a9fcp-10},
      {"2.5E-1", 0x1p-2},
      {".5e1", 0x1.4p+2},
      {"5.e-1", 0x1p-1},
      {"-1.5e1x", -0x1.ep+3},
      {"000123", 0x1.ecp+6},
      {"00.00100", 0x1.0624dd2f1a9fcp-10},
      {"1.2.3", 0x1.3333333333333p+0},
      {"12abc", 0x1.8p+3},
      {"1 5", 0x1p+0},
      {"1,5", 0x1p+0},
      {"\t\n\v\f\r 7", 0x1.cp+2},
      // An exponent needs a digit; without one the number ends before the e.
      {"1e", 0x1p+0},
      {"1e+", 0x1p+0},
      {"1e-", 0x1p+0},
      {"1ex", 0x1p+0},
      {"1e+-3", 0x1p+0},
      {"1ee3", 0x1p+0},
      {"1.5e", 0x1.8p+0},
      // No nonzero digit: zero with the sign that was written.
      {"0", 0.0},
      {"+0", 0.0},
      {"0.000", 0.0},
      {"0e5", 0.0},
      {"0x10", 0.0},
      {"-0", -0.0},
      {"-0.0", -0.0},
      {"-.0", -0.0},
      {"-0.", -0.0},
      {"-0e-5", -0.0},
      {"-0x10", -0.0},
      // Not a number: positive zero whatever the sign.
      {"", 0.0},
      {".", 0.0},
      {"-.", 0.0},
      {"-", 0.0},
      {"-x", 0.0},
      {".e5", 0.0},
      {"-.e5", 0.0},
      {"e5", 0.0},
      {"- 5", 0.0},
      {"+-1", 0.0},
      {"--1", 0.0},
      {"N/A", 0.0},
      // Only the ASCII blanks are skipped: no-break space and NEL are not.
      {"\xA0"
       "7",
       0.0},
      {"\x85"
       "7",
       0.0},
  };
  expectTable(cases);
}

TEST(FieldToRealTest, ReadsInfinityAndNaNInAnyCase) {
  const Case cases[] = {
      {"inf", kInf},
      {"Infinity", kInf},
      {"INFO", kInf},
      {"iNfInItY", kInf},
      {"infinit", kInf},
      {"+INF", kInf},
      {" \t-inf", -kInf},
      {"-Infinity", -kInf},
      {"nan", kNaN},
      {"+NaN", kNaN},
      {"nAn(...)", kNaN},
      {"-NaN", kNegativeNaN},
      {"-nan(123)", kNegativeNaN},
      {"in", 0.0},
      {"-in", 0.0},
      {"NA", 0.0},
      {"- inf", 0.0},
      {"+-inf", 0.0},
  };
  expectTable(cases);
}

TEST(FieldToRealTest, CountsTwentySignificantDigits) {
  const Case cases[] = {
      // 2^53 + 1 is halfway between 2^53 and 2^53 + 2. A 20th digit decides...
      {"9007199254740993.0001", 0x1.0000000000001p+53},
      // ...a 21st is read as zero and leaves the exact tie, which goes to even.
      {"9007199254740993.00001", 0x1p+53},
      {"9007199254740993.00009", 0x1p+53},
      // A 25-digit integer keeps its magnitude; its last digit, read as zero, would have
      // lifted the value off a tie that goes down to even.
      {"1234567890123672780800001", 0x1.056e0f36a6768p+80},
      {"123456789012345678901", 0x1.ac53a7e04bcdap+66},
      // Leading zeros, also after the point, do not count.
      {"0.000000000000000000000012345678901234567890123", 0x1.dd99ae89eb84bp-77},
      {"-0.0000000000000000000000000000099999999999999999999999", -0x1.95a5efea6b347p-97},
      // All digits would round these past the limits; twenty keep them inside or out.
      {"1.797693134862315807999e308", 0x1.fffffffffffffp+1023},
      {"2.22507385850720113609e-308", 0.0},
  };
  expectTable(cases);
}

TEST(FieldToRealTest, RoundsToNearestTiesToEven) {
  const Case cases[] = {
      {"0.1", 0x1.999999999999ap-4},
      {"1234.5600", 0x1.34a3d70a3d70ap+10},
      {"9007199254740993", 0x1p+53},
      {"9007199254740995", 0x1.0000000000002p+53},
      {"4503599627370496.5", 0x1p+52},
      {"4503599627370497.5", 0x1.0000000000002p+52},
      // On both sides of the bounds of the one-operation path: 2^53 and 10^±22.
      {"9007199254740992e22", 0x1.0f0cf064dd592p+126},
      {"9007199254740993e22", 0x1.0f0cf064dd593p+126},
      {"9007199254740992e-22", 0x1.e392010175ee6p-21},
      {"9007199254740993e-22", 0x1.e392010175ee7p-21},
      {"1e22", 0x1.0f0cf064dd592p+73},
      {"1e23", 0x1.52d02c7e14af6p+76},
      {"1e-22", 0x1.e392010175ee6p-74},
      {"123e-23", 0x1.73bea3f91f75ap-70},
      {"1234567890123456789", 0x1.12210f47de981p+60},
      {"12345678901234567890", 0x1.56a95319d63e1p+63},
  };
  expectTable(cases);
}

TEST(FieldToRealTest, GivesInfinityAboveAndZeroBelowTheNormalRange) {
  const Case cases[] = {
      {"1e308", 0x1.1ccf385ebc8ap+1023},
      {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
      {"1.7976931348623158e308", 0x1.fffffffffffffp+1023},
      // Halfway between DBL_MAX and 2^1024 is 1.79769313486231580793728...e308.
      {"1.7976931348623158079e308", 0x1.fffffffffffffp+1023},
      {"1.7976931348623158080e308", kInf},
      {"-1.7976931348623158080e308", -kInf},
      {"1.7976931348623159e308", kInf},
      {"1e309", kInf},
      {"1e400", kInf},
      {"-1.8e308", -kInf},
      {"1e-307", 0x1.1fa182c40c60dp-1020},
      {"2.2250738585072014e-308", 0x1p-1022},
      // Halfway between the largest subnormal and DBL_MIN is 2.22507385850720113605...e-308:
      // below it the value rounds to a subnormal and reads as zero.
      {"2.2250738585072012e-308", 0x1p-1022},
      {"2.2250738585072011361e-308", 0x1p-1022},
      {"2.2250738585072011360e-308", 0.0},
      {"2.2250738585072011e-308", 0.0},
      {"-2.2250738585072011e-308", -0.0},
      {"-2e-308", -0.0},
      {"1e-320", 0.0},
      {"4.9e-324", 0.0},
      {"-1e-320", -0.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
  };
  expectTable(cases);
}

TEST(FieldToRealTest, ReadsLongTextsWithoutOverflow) {
  struct LongCase {
    std::string text;
    double want;
  };
  const std::string nines(1000, '9');
  const std::string zeros(1000, '0');
  const LongCase cases[] = {
      {"1e" + zeros + "5", 0x1.86ap+16},
      {"1e" + nines, kInf},
      {"-1e+" + nines, -kInf},
      {"1e-" + nines, 0.0},
      {"-1e-" + nines, -0.0},
      {"0e" + nines, 0.0},
      {"1e99999999999999999999999999999", kInf},
      {"1e-99999999999999999999999999999", 0.0},
      {"0." + zeros + "1e1001", 0x1p+0},
      {"1" + zeros + "e-1000", 0x1p+0},
      {"1" + zeros, kInf},
      {"0." + zeros + "1", 0.0},
      {"-" + nines + ".5", -kInf},
      {"1" + std::string(300, '2'), 0x1.d33666d55e514p+996},
      {std::string(100000, '0') + "7", 0x1.cp+2},
      {"." + std::string(100000, '0') + "7e100001", 0x1.cp+2},
      {"1" + std::string(100000, '0') + "e-100000", 0x1p+0},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(escaped(c.text.substr(0, 40)) + " of length " + std::to_string(c.text.size()));
    expectSameDouble(parse(c.text), c.want);
  }
}

TEST(FieldToRealTest, StopsAtTheEndOfTheField) {
  const struct {
    const char* buffer;
    std::size_t size;
    double want;
  } cases[] = {
      {"12345", 2, 0x1.8p+3}, {"1e5", 2, 0x1p+0}, {"1.5", 2, 0x1p+0},
      {"-5", 1, 0.0},         {"inf", 2, 0.0},    {".5", 1, 0.0},
      {"0.5", 2, 0.0},        {"-0.5", 3, -0.0},  {"1e+5", 3, 0x1p+0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(escaped(std::string_view(c.buffer, c.size)));
    expectSameDouble(parse(std::string_view(c.buffer, c.size)), c.want);
  }
}

// Plain prices and counts take a shortcut; it must give the rule's value for
// every field, also at its edges: 15 and 16 digits, a point first or last, and
// whatever may stand after the digits.
TEST(FieldToRealTest, ShortcutForPlainNumbersFollowsTheRule) {
  std::mt19937_64 random(2024);
  const char* tails[] = {"", "\n", "\r\n", ",", "e5", "E-3", "e", "x", ".", ".5", "5", " 1", "\0"};
  for (int round = 0; round < 200000; ++round) {
    std::string field;
    const int digits = 1 + static_cast<int>(random() % 18);
    const int point = static_cast<int>(random() % (digits + 2)) - 1;  // -1: no point
    for (int i = 0; i < digits; ++i) {
      if (i == point) field += '.';
      field += static_cast<char>('0' + (random() % 4 == 0 ? 0 : random() % 10));
    }
    if (point == digits) field += '.';
    field += tails[random() % std::size(tails)];
    SCOPED_TRACE(field);
    const double fast = fieldToReal(field);
    const double rule = detail::fieldToRealByRule(field);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(rule))
        << std::hexfloat << fast << " against " << rule;
  }
}

// The word-at-a-time reading of plain counts: where it takes a field it must give
// fieldToReal's value, and it must decline whatever it cannot read whole. The
// field stands in a buffer of 8 bytes and more, as in the row scanner; the bytes
// after the field's size are not its own.
TEST(PlainIntegerToDoubleTest, TakesOnlyPlainCountsAndAgreesWithTheRule) {
  struct PlainCase {
    const char* buffer;  // at least 8 bytes
    std::size_t size;
    bool taken;
  };
  const PlainCase cases[] = {
      {"12345\n\0\0", 6, true},
      {"0\n\0\0\0\0\0\0", 2, true},
      {"00000007", 8, true},
      {"99999999", 8, true},  // the largest: 8 digits, nothing after
      {"99999999\n", 9, true},
      {"123456789\n", 10, false},  // a ninth digit
      {"12345678.5", 10, false},   // a point after the word
      {"1234.5\n\0", 7, false},    // a point
      {"12e3\n\0\0\0", 5, false},  // an exponent
      {"12E3\n\0\0\0", 5, false},
      {"12 3\n\0\0\0", 5, true},    // a blank ends the number: 12
      {"12,5\n\0\0\0", 2, true},    // the field ends at its size
      {"12345678", 3, true},        // digits after the size are not the field's
      {"123.4567", 3, true},        // nor is a point after it
      {" 12\n\0\0\0\0", 4, false},  // blanks, signs: the rule's
      {"+12\n\0\0\0\0", 4, false},
      {"-12\n\0\0\0\0", 4, false},
      {".5\n\0\0\0\0\0", 3, false},
      {"N/A\n\0\0\0\0", 4, false},
      {"\n\0\0\0\0\0\0\0", 1, false},
      {"12345678", 0, false},          // an empty field
      {"1\xb0\0\0\0\0\0\0", 2, true},  // a byte that is no digit, digit xor 0x80
      {"1:\0\0\0\0\0\0", 2, true},
      {"1/\0\0\0\0\0\0", 2, true},
  };
  for (const PlainCase& c : cases) {
    const std::string_view field(c.buffer, c.size);
    SCOPED_TRACE(escaped(field));
    double got = -1.0;
    ASSERT_EQ(detail::plainIntegerToDouble(c.buffer, c.size, &got), c.taken);
    if (c.taken) {
      expectSameDouble(got, parse(field));
    } else {
      expectSameDouble(got, -1.0);  // left alone
    }
  }
  // Fields of digits and the characters that may follow or interrupt them, in a
  // buffer that holds more after them.
  std::mt19937_64 random(97);
  const char alphabet[] = "0123456789012345678901234567890123456789.eE+- ,\n\r\0x\xb5";
  for (int round = 0; round < 200000; ++round) {
    char buffer[24];
    for (char& b : buffer) b = alphabet[random() % (sizeof alphabet - 1)];
    const std::size_t size = random() % 14;
    const std::string_view field(buffer, size);
    SCOPED_TRACE(escaped(field));
    double got;
    if (detail::plainIntegerToDouble(buffer, size, &got)) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(parse(field)));
    } else {
      // Declined only where the field does not begin with a count of at most 8
      // digits that ends the number.
      std::size_t digits = 0;
      while (digits < size && buffer[digits] >= '0' && buffer[digits] <= '9') ++digits;
      const char next = digits < size ? buffer[digits] : ',';
      ASSERT_TRUE(digits == 0 || digits > 8 || next == '.' || next == 'e' || next == 'E');
    }
  }
}

// The same count read back from the byte that ends it, a comma, CR or LF, as the
// row scanner reads the last column: it takes exactly the fields of 1 to 8 digits,
// whatever the 8 bytes before them hold, and gives fieldToReal's value.
TEST(DigitsBeforeToDoubleTest, TakesOnlyOneToEightDigitsAndAgreesWithTheRule) {
  struct EndCase {
    const char* line;  // the field is the bytes after the last comma, before the end
    bool taken;
  };
  const EndCase cases[] = {
      {"A,D,1,2,3,4,5,7\n", true},     {"A,D,1,2,3,4,5,99999999\r", true},  // the largest
      {"AAAAAAAA,00000000,", true},                                         // zeros, the whole word
      {"AAAAAAAA,123456789\n", false},                                      // a ninth digit
      {"AAAAAAAA,12.5\n", false},      {"AAAAAAAA,1e3\n", false},
      {"AAAAAAAA, 12\n", false},  // blanks and signs: the rule's
      {"AAAAAAAA,-12\n", false},       {"AAAAAAAA,12 \n", false},
      {"AAAAAAAA,1\xb0\n", false},  // digit xor 0x80
      {"AAAAAAAA,,", false},        // an empty field
      {"12345678,9\n", true},       // digits before the field are not its own
  };
  for (const EndCase& c : cases) {
    const std::string line = c.line;
    const std::size_t end = line.size() - 1, begin = line.rfind(',', end - 1) + 1;
    const std::string_view field(line.data() + begin, end - begin);
    SCOPED_TRACE(escaped(field));
    double got = -1.0;
    ASSERT_EQ(detail::digitsBeforeToDouble(line.data() + end, end - begin, &got), c.taken);
    expectSameDouble(got, c.taken ? parse(field) : -1.0);
  }
  std::mt19937_64 random(98);
  const char alphabet[] = "0123456789012345678901234567890123456789.eE+- ,\n\r\0x\xb5";
  const char ends[] = ",\r\n";
  for (int round = 0; round < 200000; ++round) {
    char buffer[24];
    for (char& b : buffer) b = alphabet[random() % (sizeof alphabet - 1)];
    const std::size_t size = random() % 11, end = 8 + size;
    buffer[end] = ends[random() % 3];
    const std::string_view field(buffer + 8, size);
    SCOPED_TRACE(escaped(field));
    double got = -1.0;
    const bool digits =
        size >= 1 && size <= 8 &&
        std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
    ASSERT_EQ(detail::digitsBeforeToDouble(buffer + end, size, &got), digits);
    if (digits) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(parse(field)));
    }
  }
}

// The one-operation path must give what correct rounding gives, for every mantissa up
// to 2^53 and every exponent from -22 to 22.
TEST(FastPathToDoubleTest, AgreesWithCorrectRounding) {
  std::mt19937_64 random(20240601);
  for (int i = 0; i < 200000; ++i) {
    // Mantissas of every length, weighted to the longest, and the bounds themselves.
    const int bitsKept = static_cast<int>(random() % 54);
    std::uint64_t mantissa = (random() >> (64 - bitsKept - 1)) | 1;
    if (mantissa > (std::uint64_t{1} << 53)) mantissa = std::uint64_t{1} << 53;
    const auto exp10 = static_cast<std::int64_t>(random() % 45) - 22;

    double fast = 0.0;
    ASSERT_TRUE(detail::fastPathToDouble(mantissa, exp10, &fast));
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, mantissa).ptr;
    const double slow =
        detail::digitsToDouble(digits, static_cast<std::size_t>(end - digits), exp10);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(slow))
        << mantissa << "e" << exp10 << ": fast " << describe(fast) << ", correct "
        << describe(slow);
  }
}

TEST(FastPathToDoubleTest, DeclinesOutsideItsBounds) {
  const struct {
    std::uint64_t mantissa;
    std::int64_t exp10;
    bool taken;
  } cases[] = {
      {std::uint64_t{1} << 53, 22, true},
      {std::uint64_t{1} << 53, -22, true},
      {(std::uint64_t{1} << 53) + 1, 0, false},
      {1, 23, false},
      {1, -23, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mantissa) + "e" + std::to_string(c.exp10));
    double out = 42.0;
    EXPECT_EQ(detail::fastPathToDouble(c.mantissa, c.exp10, &out), c.taken);
    if (!c.taken) {
      EXPECT_EQ(out, 42.0);
    }
  }
}

TEST(DigitsToDoubleTest, DecidesRangeForAnyExponent) {
  const struct {
    const char* digits;
    std::int64_t exp10;
    double want;
  } cases[] = {
      {"1", 308, 0x1.1ccf385ebc8ap+1023},
      {"1", 309, kInf},
      {"17976931348623158079", 289, 0x1.fffffffffffffp+1023},
      {"17976931348623158080", 289, kInf},
      {"22250738585072011361", -327, 0x1p-1022},
      {"22250738585072011360", -327, 0.0},
      {"1", -400, 0.0},
      {"1", -401, 0.0},
      {"1", -402, 0.0},
      {"99999999999999999999", -20, 0x1p+0},
      {"1", std::numeric_limits<std::int64_t>::max(), kInf},
      {"99999999999999999999", std::numeric_limits<std::int64_t>::max(), kInf},
      {"1", std::numeric_limits<std::int64_t>::min(), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + "e" + std::to_string(c.exp10));
    expectSameDouble(detail::digitsToDouble(c.digits, std::strlen(c.digits), c.exp10), c.want);
  }
}

}  // namespace
}  // namespace kestrum
