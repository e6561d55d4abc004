// Two-decimal fixed-point text of a single-precision value, as the report writes it.
#include "decimal_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kestrum {

namespace {

constexpr std::uint32_t kBillion = 1'000'000'000;

// Writes text and returns the end.
char* writeText(std::string_view text, char* out) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Writes the decimal digits of value without leading zeros ("0" for zero); returns the end.
char* writeUnsigned(std::uint64_t value, char* out) {
  char reversed[20];
  std::size_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n != 0) *out++ = reversed[--n];
  return out;
}

// Writes chunk (below 10^9) as exactly nine digits, leading zeros included.
char* writeNineDigits(std::uint32_t chunk, char* out) {
  for (int i = 8; i >= 0; --i) {
    out[i] = static_cast<char>('0' + chunk % 10);
    chunk /= 10;
  }
  return out + 9;
}

// Writes the digits of mantissa × 2^shift exactly, for a product below 2^128 (shift up to
// 104 for a 24-bit mantissa): four 32-bit limbs, divided down by 10^9 for the digits.
char* writeShiftedInteger(std::uint32_t mantissa, int shift, char* out) {
  std::uint32_t limbs[4] = {};  // Least significant first.
  const int low = shift / 32;
  const std::uint64_t wide = std::uint64_t{mantissa} << (shift % 32);
  limbs[low] = static_cast<std::uint32_t>(wide);
  if (low + 1 < 4) limbs[low + 1] = static_cast<std::uint32_t>(wide >> 32);

  std::uint32_t chunks[5];  // 2^128 has 39 digits: five chunks of nine.
  int chunkCount = 0;
  int top = 3;
  while (top > 0 && limbs[top] == 0) --top;
  for (;;) {
    std::uint64_t rest = 0;
    for (int i = top; i >= 0; --i) {
      const std::uint64_t dividend = (rest << 32) | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(dividend / kBillion);
      rest = dividend % kBillion;
    }
    chunks[chunkCount++] = static_cast<std::uint32_t>(rest);
    while (top >= 0 && limbs[top] == 0) --top;
    if (top < 0) break;
  }
  out = writeUnsigned(chunks[--chunkCount], out);
  while (chunkCount != 0) out = writeNineDigits(chunks[--chunkCount], out);
  return out;
}

}  // namespace

std::size_t formatFixed2(float value, char* out) {
  // Rounds the exact value to hundredths, halves away from zero, in integer arithmetic.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  char* p = out;
  if (bits >> 31 != 0) *p++ = '-';
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (biased == 0xFF) {
    p = writeText(fraction == 0 ? "infinity" : "nan", p);
    return static_cast<std::size_t>(p - out);
  }

  // The magnitude is exactly mantissa × 2^exponent, mantissa below 2^24.
  const std::uint32_t mantissa = biased == 0 ? fraction : fraction | 0x800000;
  const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;

  if (exponent > 33) {
    // 2^57 and more: an integer too long for the 64-bit path below.
    p = writeShiftedInteger(mantissa, exponent, p);
    p = writeText(".00", p);
    return static_cast<std::size_t>(p - out);
  }

  // hundredths = |value| × 100 rounded, halves up. scaled < 2^31, so scaled << 33 and
  // scaled + 2^30 both fit in 64 bits.
  const std::uint64_t scaled = std::uint64_t{mantissa} * 100;
  std::uint64_t hundredths = 0;
  if (exponent >= 0) {
    hundredths = scaled << exponent;
  } else if (exponent >= -31) {
    // floor(scaled / 2^k + 1/2): adding half a unit before the shift rounds halves up.
    const int k = -exponent;
    hundredths = (scaled + (std::uint64_t{1} << (k - 1))) >> k;
  }
  // Otherwise scaled / 2^k < 2^31 / 2^32 = 1/2, which rounds to zero.

  p = writeUnsigned(hundredths / 100, p);
  const auto cents = static_cast<unsigned>(hundredths % 100);
  *p++ = '.';
  *p++ = static_cast<char>('0' + cents / 10);
  *p++ = static_cast<char>('0' + cents % 10);
  return static_cast<std::size_t>(p - out);
}

namespace detail {

namespace {

// A natural number in base 10^9, least significant limb first. Thirteen limbs hold every
// product used here: 2^24 × 5^149 < 10^112 and 2^24 × 2^104 = 2^128 < 10^39.
struct DecimalNumber {
  std::uint32_t limbs[14] = {};
  int size = 1;

  explicit DecimalNumber(std::uint32_t value) {
    limbs[0] = value % kBillion;
    limbs[1] = value / kBillion;
    size = limbs[1] != 0 ? 2 : 1;
  }

  // Multiplies exactly by factor, which must be below 10^9: limb × factor + carry then
  // stays below 10^9 × factor < 2^64, and every carry stays below factor.
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
      const std::uint64_t product = std::uint64_t{limbs[i]} * factor + carry;
      limbs[i] = static_cast<std::uint32_t>(product % kBillion);
      carry = product / kBillion;
    }
    if (carry != 0) limbs[size++] = static_cast<std::uint32_t>(carry);
  }

  // Multiplies by base^count, in steps of base^step.
  void multiplyByPower(std::uint32_t base, int count, int step) {
    std::uint32_t bigFactor = 1;
    for (int i = 0; i < step; ++i) bigFactor *= base;
    for (; count >= step; count -= step) multiply(bigFactor);
    std::uint32_t factor = 1;
    for (; count > 0; --count) factor *= base;
    multiply(factor);
  }

  // Writes all 9 × size digits, most significant first, leading zeros included.
  std::size_t writePadded(char* out) const {
    std::size_t n = 0;
    for (int i = size - 1; i >= 0; --i) {
      std::uint32_t divisor = 100'000'000;
      for (int j = 0; j < 9; ++j) {
        out[n++] = static_cast<char>('0' + limbs[i] / divisor % 10);
        divisor /= 10;
      }
    }
    return n;
  }
};

}  // namespace

std::size_t exactDecimal(float value, char* out) {
  // |value| = significand × 2^exp2 with significand in [0.5, 1), or 0; scaling it by 2^24
  // gives an integer, as a float carries 24 bits.
  int exp2 = 0;
  const float significand = std::frexp(std::fabs(value), &exp2);
  auto mantissa = static_cast<std::uint32_t>(std::ldexp(significand, 24));
  int exponent = exp2 - 24;
  // Dropping the factors of 2 keeps a subnormal's exponent at -149 or above.
  while (mantissa != 0 && mantissa % 2 == 0 && exponent < 0) {
    mantissa /= 2;
    ++exponent;
  }

  // mantissa × 2^exponent is mantissa × 2^exponent as an integer when exponent >= 0, and
  // mantissa × 5^k / 10^k with k = -exponent otherwise.
  DecimalNumber number(mantissa);
  const int fractionDigits = exponent < 0 ? -exponent : 0;
  if (exponent >= 0) {
    number.multiplyByPower(2, exponent, 29);  // 2^29 < 10^9
  } else {
    number.multiplyByPower(5, fractionDigits, 12);  // 5^12 < 10^9
  }

  // At least fractionDigits + 1 digits, so that the integer part has one digit or more.
  char digits[EXACT_DECIMAL_MAX_SIZE];
  const std::size_t written = 9 * static_cast<std::size_t>(number.size);
  const std::size_t needed = static_cast<std::size_t>(fractionDigits) + 1;
  const std::size_t padding = needed > written ? needed - written : 0;
  std::memset(digits, '0', padding);
  const std::size_t length = padding + number.writePadded(digits + padding);

  const std::size_t integerEnd = length - static_cast<std::size_t>(fractionDigits);
  std::size_t first = 0;
  while (first + 1 < integerEnd && digits[first] == '0') ++first;
  std::size_t last = length;
  while (last > integerEnd && digits[last - 1] == '0') --last;

  std::size_t n = 0;
  for (std::size_t i = first; i < integerEnd; ++i) out[n++] = digits[i];
  if (last > integerEnd) {
    out[n++] = '.';
    for (std::size_t i = integerEnd; i < last; ++i) out[n++] = digits[i];
  }
  return n;
}

std::size_t referenceFixed2(float value, char* out) {
  // Rounds the exact decimal text at its third decimal, halves away from zero.
  std::size_t n = 0;
  if (std::signbit(value)) out[n++] = '-';
  if (std::isnan(value)) {
    std::memcpy(out + n, "nan", 3);
    return n + 3;
  }
  if (std::isinf(value)) {
    std::memcpy(out + n, "infinity", 8);
    return n + 8;
  }

  char exact[EXACT_DECIMAL_MAX_SIZE];
  const std::string_view text(exact, exactDecimal(value, exact));
  const std::size_t point = std::min(text.find('.'), text.size());
  const std::string_view integer = text.substr(0, point);
  const std::string_view fraction = point < text.size() ? text.substr(point + 1) : "";
  auto decimal = [&](std::size_t i) { return i < fraction.size() ? fraction[i] : '0'; };

  // work holds the integer digits and two decimals; the third decimal decides the rest:
  // from 5 on, what is cut off is at least half of 0.01.
  char work[FIXED2_MAX_SIZE];
  std::size_t length = 0;
  for (char c : integer) work[length++] = c;
  work[length++] = decimal(0);
  work[length++] = decimal(1);
  if (decimal(2) >= '5') {
    std::size_t i = length;
    while (i > 0 && work[i - 1] == '9') work[--i] = '0';
    if (i > 0) {
      ++work[i - 1];
    } else {
      std::memmove(work + 1, work, length++);
      work[0] = '1';
    }
  }

  std::memcpy(out + n, work, length - 2);
  n += length - 2;
  out[n++] = '.';
  out[n++] = work[length - 2];
  out[n++] = work[length - 1];
  return n;
}

}  // namespace detail

}  // namespace kestrum
