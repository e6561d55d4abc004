// The x87 unit's own extended arithmetic, where long double is its 80-bit format:
// the reference that the integer steps of extended_real.h are held to by the tests,
// the sweep and the input fuzzer. Elsewhere KESTRUM_X87_REFERENCE is 0 and only
// the tables of literal values apply.
#ifndef KESTRUM_TESTING_X87_REFERENCE_H_
#define KESTRUM_TESTING_X87_REFERENCE_H_

#include <cfloat>

#include "extended_real.h"

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64 && \
    (defined(__GNUC__) || defined(__clang__))
#define KESTRUM_X87_REFERENCE 1
#else
#define KESTRUM_X87_REFERENCE 0
#endif

#if KESTRUM_X87_REFERENCE
#include <cstdint>
#include <cstring>

namespace kestrum::x87 {

// Whether the unit rounds to 64 bits (its precision control may be set shorter).
inline bool available() {
  volatile long double one = 1.0L;
  volatile long double tiny = 0x1p-63L;
  return one + tiny != one;
}

// The register's fields, as an Extended.
inline Extended fromX87(long double value) {
  unsigned char bytes[10];
  std::memcpy(bytes, &value, sizeof bytes);
  Extended x;
  std::memcpy(&x.significand, bytes, 8);
  const unsigned top = bytes[8] | static_cast<unsigned>(bytes[9]) << 8;
  x.negative = (top >> 15) != 0;
  const int field = static_cast<int>(top & 0x7FFF);
  if (field == 0x7FFF) {
    x.exponent = Extended::SPECIAL_EXPONENT;
  } else if (x.significand == 0) {
    x.exponent = Extended::ZERO_EXPONENT;
  } else {
    const int zeros = __builtin_clzll(x.significand);  // 0 but for the unit's denormals
    x.significand <<= zeros;
    x.exponent = (field == 0 ? 1 : field) - 16383 - zeros;
  }
  return x;
}

// The register holding x, whose finite exponent lies in the unit's normal range.
inline long double toX87(const Extended& x) {
  unsigned field = 0;
  if (!x.isFinite()) {
    field = 0x7FFF;
  } else if (!x.isZero()) {
    field = static_cast<unsigned>(x.exponent + 16383);
  }
  const unsigned top = field | (x.negative ? 0x8000u : 0u);
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &x.significand, 8);
  bytes[8] = static_cast<unsigned char>(top & 0xFF);
  bytes[9] = static_cast<unsigned char>(top >> 8);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The unit's stores to memory, which round to the target format.
inline double storeDouble(long double value) {
  double result;
  __asm__("fstpl %0" : "=m"(result) : "t"(value) : "st");
  return result;
}

inline float storeFloat(long double value) {
  float result;
  __asm__("fstps %0" : "=m"(result) : "t"(value) : "st");
  return result;
}

// The operands go through memory the compiler cannot see into, so each step is
// the unit's, not a constant folded at compile time.
inline Extended quotient(double x, float w) {
  volatile long double vx = x;
  volatile long double vw = w;
  return fromX87(vx / vw);
}

inline float percentChange(double a, double b) {
  volatile long double va = a;
  volatile long double vb = b;
  volatile long double hundred = 100.0L;
  volatile long double scaled = va * hundred;
  volatile long double ratio = scaled / vb;
  return storeFloat(ratio - hundred);
}

inline Extended sum(const Extended& a, const Extended& b) {
  volatile long double va = toX87(a);
  volatile long double vb = toX87(b);
  return fromX87(va + vb);
}

inline double narrowToDouble(const Extended& x) {
  volatile long double v = toX87(x);
  return storeDouble(v);
}

inline float narrowToFloat(const Extended& x) {
  volatile long double v = toX87(x);
  return storeFloat(v);
}

}  // namespace kestrum::x87

#endif  // KESTRUM_X87_REFERENCE
#endif  // KESTRUM_TESTING_X87_REFERENCE_H_
