// Decimal text to double: the real-number rule of the input fields.
#include "decimal_parse.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kestrum {

namespace {

// Significant digits that count; later ones are read as zeros.
constexpr std::size_t kMaxDigits = 20;

// Digit counts and exponents stop growing here: far beyond every exponent that still
// gives a finite nonzero double, far from the limits of std::int64_t.
constexpr std::int64_t kExponentLimit = 1'000'000'000;

// Decimal magnitudes beyond which the result is decided without rounding: a number of
// at least 10^400 is infinite, one below 10^-400 is below the smallest normal double.
constexpr std::int64_t kMagnitudeLimit = 400;

constexpr std::uint64_t kTwoTo53 = std::uint64_t{1} << 53;

constexpr std::uint64_t pow5(int n) {
  std::uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 5;
  return p;
}

// 10^0 to 10^22: each is 5^n × 2^n with 5^n < 2^53, so every entry is exact.
constexpr double kPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr bool powersAreExact() {
  for (int n = 0; n <= 22; ++n) {
    if (pow5(n) >= kTwoTo53) return false;
    double exact = static_cast<double>(pow5(n));
    for (int i = 0; i < n; ++i) exact *= 2;
    if (kPowersOf10[n] != exact) return false;
  }
  return true;
}
static_assert(powersAreExact());

constexpr bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when [p, end) begins with word (lower case) in any mix of case.
bool startsWithNoCase(const char* p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size()) return false;
  for (char w : word) {
    if ((*p++ | 0x20) != w) return false;
  }
  return true;
}

// Gives the value of text that holds no decimal number: infinity, NaN or zero.
double nonNumericValue(const char* p, const char* end, bool negative) {
  // "infinity" begins with "inf", so the prefix covers both words.
  if (startsWithNoCase(p, end, "inf")) {
    double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (startsWithNoCase(p, end, "nan")) {
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
  }
  return 0.0;
}

}  // namespace

namespace detail {

bool fastPathToDouble(std::uint64_t mantissa, std::int64_t exp10, double* out) {
  // Double arithmetic in double precision (FLT_EVAL_METHOD 0, asserted in
  // fieldToReal): wider intermediate precision would round twice.
  // mantissa converts exactly, kPowersOf10 holds exact values, and the one product or
  // quotient is rounded once in double precision. Its magnitude lies between 10^-22 and
  // 2^53 × 10^22, so it is never subnormal, never infinite.
  if (mantissa > kTwoTo53 || exp10 < -22 || exp10 > 22) return false;
  double m = static_cast<double>(mantissa);
  *out = exp10 < 0 ? m / kPowersOf10[-exp10] : m * kPowersOf10[exp10];
  return true;
}

double digitsToDouble(const char* digits, std::size_t count, std::int64_t exp10) {
  // The value lies in [10^(magnitude - 1), 10^magnitude); exp10 is first brought into a
  // range where adding count cannot overflow.
  if (exp10 > kMagnitudeLimit) return std::numeric_limits<double>::infinity();
  if (exp10 < -2 * kMagnitudeLimit) return 0.0;
  const std::int64_t magnitude = exp10 + static_cast<std::int64_t>(count);
  if (magnitude > kMagnitudeLimit) return std::numeric_limits<double>::infinity();
  if (magnitude < -kMagnitudeLimit) return 0.0;

  // digits, "e", exponent: std::from_chars rounds it correctly, ties to even.
  char text[kMaxDigits + 16];
  char* p = text;
  for (std::size_t i = 0; i < count; ++i) *p++ = digits[i];
  *p++ = 'e';
  p = std::to_chars(p, text + sizeof text, exp10).ptr;

  double value = 0.0;
  if (std::from_chars(text, p, value).ec == std::errc::result_out_of_range) {
    // value is left alone: a number of at least 1 overflowed, a smaller one underflowed.
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return value < DBL_MIN ? 0.0 : value;
}

}  // namespace detail

double fieldToReal(std::string_view field) {
  const char* p = field.data();
  const char* const end = p + field.size();

  static_assert(FLT_EVAL_METHOD == 0, "the shortcut needs double arithmetic in double precision");
  // Most fields are a plain price or count: at most 15 digits, perhaps with a
  // point among them, and nothing after them that could continue the number. The
  // digits then fit a double exactly, and one division by an exact power of ten
  // rounds them to nearest, ties to even: the value of the full rule below.
  {
    constexpr std::ptrdiff_t kDigits = 15;
    const char* q = p;
    std::uint64_t mantissa = 0;
    for (const char* limit = p + std::min<std::ptrdiff_t>(end - p, kDigits);
         q != limit && isDigit(*q); ++q) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
    }
    std::ptrdiff_t fraction = 0;
    if (q != p && q != end && *q == '.') {
      const char* first = ++q;
      for (const char* limit = q + std::min(end - q, kDigits - (q - 1 - p));
           q != limit && isDigit(*q); ++q) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
      }
      fraction = q - first;
    }
    const bool ends = q == end || (*q != '.' && (*q | 0x20) != 'e' && !isDigit(*q));
    if (q != p && ends) {
      const auto value = static_cast<double>(mantissa);
      return fraction == 0 ? value : value / kPowersOf10[fraction];  // x / 1 is x
    }
  }
  return detail::fieldToRealByRule(field);
}

namespace detail {

double fieldToRealByRule(std::string_view field) {
  const char* p = field.data();
  const char* const end = p + field.size();

  while (p != end && isBlank(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const bool isNumber = p != end && (isDigit(*p) || (*p == '.' && end - p > 1 && isDigit(p[1])));
  if (!isNumber) return nonNumericValue(p, end, negative);

  // The value is digits × 10^exp10. Leading zeros are skipped, so digits[0] is nonzero;
  // mantissa holds the digits while there are at most 19 of them.
  char digits[kMaxDigits];
  std::size_t count = 0;
  std::uint64_t mantissa = 0;
  std::int64_t exp10 = 0;
  auto keepDigit = [&](char c) {
    if (count < kMaxDigits - 1) mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
    digits[count++] = c;
  };

  while (p != end && *p == '0') ++p;
  for (; p != end && isDigit(*p); ++p) {
    if (count < kMaxDigits) {
      keepDigit(*p);
    } else if (exp10 < kExponentLimit) {
      ++exp10;  // An integer digit read as zero still counts for the magnitude.
    }
  }
  if (p != end && *p == '.') {
    ++p;
    if (count == 0) {
      for (; p != end && *p == '0'; ++p) {
        if (exp10 > -kExponentLimit) --exp10;
      }
    }
    for (; p != end && isDigit(*p); ++p) {
      if (count < kMaxDigits) {
        keepDigit(*p);
        --exp10;
      }
    }
  }
  // An exponent needs at least one digit; otherwise the number ends before the e.
  if (p != end && (*p | 0x20) == 'e') {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (q != end && (*q == '+' || *q == '-')) {
      negativeExponent = *q == '-';
      ++q;
    }
    if (q != end && isDigit(*q)) {
      std::int64_t exponent = 0;
      for (; q != end && isDigit(*q); ++q) {
        if (exponent < kExponentLimit) exponent = exponent * 10 + (*q - '0');
      }
      exp10 += negativeExponent ? -exponent : exponent;
    }
  }

  double magnitude = 0.0;
  if (count == 0) {
    magnitude = 0.0;  // No nonzero digit: zero, keeping the sign.
  } else if (count < kMaxDigits && detail::fastPathToDouble(mantissa, exp10, &magnitude)) {
    // Exact by the fast path's own rounding argument.
  } else {
    magnitude = detail::digitsToDouble(digits, count, exp10);
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace detail

}  // namespace kestrum
