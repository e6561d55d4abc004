// The scan kernel one byte at a time, on any processor: the reference that every
// other kernel is tested against (scan_kernel.h has the contract).
#ifndef KESTRUM_SCAN_KERNEL_SCALAR_H_
#define KESTRUM_SCAN_KERNEL_SCALAR_H_

#include "scan_kernel.h"

namespace kestrum {

struct ScalarKernel : WordDigits {
  static Masks64 masks64(const char* p) {
    Masks64 m{0, 0};
    for (int i = 0; i < 64; ++i) {
      if (p[i] == '\n' || p[i] == '\0') m.stops |= std::uint64_t{1} << i;
    }
    for (int i = 0; i < 16; ++i) {
      if (p[i] == ',') m.commas |= std::uint32_t{1} << i;
    }
    return m;
  }

  static bool anyZero64(const char* p) {
    for (int i = 0; i < 64; ++i) {
      if (p[i] == '\0') return true;
    }
    return false;
  }

  static bool masks128(const char* p, Masks64& m, Masks64& after) {
    return masks128ByHalves<ScalarKernel>(p, m, after);
  }

  static const char* findLineEndOrZero(const char* p) {
    while (*p != '\n' && *p != '\0') ++p;
    return p;
  }

  static CommaWords commaWords(const char* p, std::size_t size) {
    CommaWords c{{0, 0}};
    for (std::size_t i = 0; i < size; ++i) {
      if (p[i] == ',') c.word[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    return c;
  }
};

}  // namespace kestrum

#endif  // KESTRUM_SCAN_KERNEL_SCALAR_H_
