// The contract of a scan kernel: the searches of the row scanner over 64 bytes at
// a time, written once portably (scan_kernel_scalar.h, the reference) and once
// for each instruction set (scan_kernel_sse2.h). A kernel is a type with these
// static functions, each giving exactly what the scalar one gives:
//
//   Masks64 masks64(const char* p)
//     bit i of stops for p[i] an LF or a zero byte, i < 64; bit i of commas for
//     p[i] a comma, i < 16. May read p[0] to p[63].
//   bool anyZero64(const char* p)
//     true when one of p[0] to p[63] is a zero byte. May read them.
//   bool masks128(const char* p, Masks64& m, Masks64& after)
//     true when none of p[0] to p[127] is a zero byte, and then m = masks64(p)
//     and after = masks64(p + 64), every stop an LF; when false, m and after
//     hold nothing to go by. May read p[0] to p[127].
//   const char* findLineEndOrZero(const char* p)
//     the first LF or zero byte at or after p. May read whole groups of 16 bytes
//     from p up to the group that holds it.
//   CommaWords commaWords(const char* p, std::size_t size)
//     the commas of p[0] to p[size - 1], size at most 127. May read p[0] to
//     p[127].
//   bool digitsBeforeToDouble(const char* end, std::size_t size, double* out)
//     as detail::digitsBeforeToDouble (decimal_parse.h): the value of the size
//     bytes before end when they are 1 to 8 digits, else false. May read end[-8]
//     to end[-1].
//
// So the scanner writes zero bytes after the bytes it is handed, which stop every
// search, and SCAN_PADDING bytes after their end may be read.
#ifndef KESTRUM_SCAN_KERNEL_H_
#define KESTRUM_SCAN_KERNEL_H_

#include <cstddef>
#include <cstdint>

#include "decimal_parse.h"

namespace kestrum {

// The zero byte at the end, and the 128 bytes that the comma search of the last
// line may read, rounded up.
inline constexpr std::size_t SCAN_PADDING = 160;

// Line ends (LF or a zero byte) among 64 bytes, and commas among the first 16.
struct Masks64 {
  std::uint64_t stops;
  std::uint32_t commas;
};

// The commas of a text of at most 127 characters: bit i % 64 of word i / 64 is
// set when p[i] is a comma.
struct CommaWords {
  std::uint64_t word[2];

  // True when two commas stand side by side: an empty field.
  bool adjacent() const {
    return ((word[0] & (word[0] >> 1)) | (word[1] & (word[1] >> 1)) |
            ((word[0] >> 63) & word[1])) != 0;
  }
};

// Column 8's digits a word at a time (decimal_parse.h): the kernels' own but
// for Sse2KernelV3's.
struct WordDigits {
  static bool digitsBeforeToDouble(const char* end, std::size_t size, double* out) {
    return detail::digitsBeforeToDouble(end, size, out);
  }
};

// masks128 by two looks at 64 bytes and their tests for a zero byte: that of
// the kernels without a look of their own at 128 bytes.
template <typename Kernel>
bool masks128ByHalves(const char* p, Masks64& m, Masks64& after) {
  m = Kernel::masks64(p);
  after = Kernel::masks64(p + 64);
  return !Kernel::anyZero64(p) && !Kernel::anyZero64(p + 64);
}

// The comma words with only the text's own size bytes kept.
inline CommaWords maskedTo(CommaWords c, std::size_t size) {
  if (size < 64) {
    c.word[0] &= (std::uint64_t{1} << size) - 1;
    c.word[1] = 0;
  } else {
    c.word[1] &= (std::uint64_t{1} << (size - 64)) - 1;  // size is at most 127
  }
  return c;
}

}  // namespace kestrum

#endif  // KESTRUM_SCAN_KERNEL_H_
