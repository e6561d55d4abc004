// Decimal text to double: the real-number rule of the input fields.
#ifndef KESTRUM_DECIMAL_PARSE_H_
#define KESTRUM_DECIMAL_PARSE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "digit_words.h"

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

// A field that begins with 1 to 8 digits and holds nothing after them that could
// continue the number (no digit, ".", "e" or "E"; blanks, a sign or anything else
// before the digits make it decline): sets out to their value, exactly as
// fieldToReal gives it, since an integer below 10^8 is a double. Returns false and
// leaves out alone for every other field. Reads 8 bytes from p whatever size is:
// for fields in buffers with room after their text.
inline bool plainIntegerToDouble(const char* p, std::size_t size, double* out) {
  const std::uint64_t v = wordAt(p);
  const std::uint64_t others = nonDigitBytes(v);
  const std::size_t lead = others != 0 ? static_cast<std::size_t>(std::countr_zero(others)) / 8 : 8;
  const std::size_t digits = lead < size ? lead : size;
  if (digits == 0) return false;
  if (digits < size) {
    const char next = p[digits];
    if (next == '.' || (next | 0x20) == 'e' || static_cast<unsigned char>(next - '0') < 10) {
      return false;
    }
  }
  // The digits moved to the top bytes, zeros below them: leading zeros.
  *out = static_cast<double>(eightDigitValue(v << (8 * (8 - digits))));
  return true;
}

// A field of 1 to 8 digits, size bytes that end before end, where the byte at end
// is a comma, a CR or an LF: sets out to their value, exactly as fieldToReal gives
// it. Returns false and leaves out alone for every other field. Reads the 8 bytes
// before end whatever size is: for fields with at least 8 bytes of their line
// before their end. Unlike plainIntegerToDouble, the load waits for no comma of
// the field's start, only its mask does.
inline bool digitsBeforeToDouble(const char* end, std::size_t size, double* out) {
  if (size - 1 >= 8) return false;  // none, or more than 8 bytes
  const std::uint64_t v = wordAt(end - 8);
  const std::uint64_t field = ~std::uint64_t{0} << (8 * (8 - size));  // the top size bytes
  if ((nonDigitBytes(v) & field) != 0) return false;
  // The bytes before the field cleared: leading zeros.
  *out = static_cast<double>(eightDigitValue(v & field));
  return true;
}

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
