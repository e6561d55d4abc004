// Two-decimal fixed-point text of a single-precision value, as the report writes it.
#ifndef KESTRUM_DECIMAL_FORMAT_H_
#define KESTRUM_DECIMAL_FORMAT_H_

#include <cstddef>

namespace kestrum {

// Room that formatFixed2 may need: sign, 39 integer digits, point, two decimals.
inline constexpr std::size_t FIXED2_MAX_SIZE = 48;

// Writes value rounded to a multiple of 0.01 from its exact binary value, halves
// away from zero, without padding: "-" when the sign bit is set (also -0 and a
// negative NaN), "infinity" or "nan" behind that sign. Returns the length written
// to out, which must hold FIXED2_MAX_SIZE characters; no terminator is written.
std::size_t formatFixed2(float value, char* out);

namespace detail {

// Room that exactDecimal may need: "0.", then the 149 fraction digits of the smallest
// subnormal float.
inline constexpr std::size_t EXACT_DECIMAL_MAX_SIZE = 160;

// Writes the exact decimal value of a finite value's magnitude, without rounding: the
// integer digits ("0" below 1), then "." and the fraction digits up to the last nonzero
// one when there is a fraction. Returns the length written to out, which must hold
// EXACT_DECIMAL_MAX_SIZE characters; no terminator is written.
std::size_t exactDecimal(float value, char* out);

// Writes what formatFixed2 writes, rounding the text of exactDecimal by its third
// decimal, halves away from zero: the slow reference that the tests hold formatFixed2 to.
std::size_t referenceFixed2(float value, char* out);

}  // namespace detail

}  // namespace kestrum

#endif  // KESTRUM_DECIMAL_FORMAT_H_
