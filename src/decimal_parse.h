// Decimal text to double: the real-number rule of the input fields.
#ifndef KESTRUM_DECIMAL_PARSE_H_
#define KESTRUM_DECIMAL_PARSE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrum {

// Converts a field's text to the nearest double, ties to even, from at most 20
// significant digits (later digits read as zeros). Leading blanks and one sign are
// skipped; the number ends at the first character that does not fit; "INF",
// "INFINITY" and "NAN" (any case) give infinity and a quiet NaN with the sign.
// Overflow gives a signed infinity, a result below the smallest normal double a
// signed zero, and text that holds no number positive zero. Never fails.
double fieldToReal(std::string_view field);

namespace detail {

// The whole rule, without the shortcut that fieldToReal takes for plain numbers of
// at most 15 digits; both give the same value for every field.
double fieldToRealByRule(std::string_view field);

// Multiplies or divides mantissa by 10^|exp10| in one double operation, rounding to
// nearest, ties to even, which is exact rounding because both operands are exact
// doubles. Returns false and leaves out alone unless mantissa <= 2^53 and
// |exp10| <= 22.
bool fastPathToDouble(std::uint64_t mantissa, std::int64_t exp10, double* out);

// Rounds digits × 10^exp10 to the nearest double, ties to even, where digits holds 1 to
// 20 decimal digits, the first nonzero. Gives infinity above the largest finite double
// and zero for a result below the smallest normal double. Any exp10 is accepted.
double digitsToDouble(const char* digits, std::size_t count, std::int64_t exp10);

}  // namespace detail

}  // namespace kestrum

#endif  // KESTRUM_DECIMAL_PARSE_H_
