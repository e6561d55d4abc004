// The scan kernel 16 bytes at a time with NEON on 64-bit ARM (scan_kernel.h has
// the contract; scan_kernel_scalar.h is the reference). NEON has no instruction
// that gathers the top bit of each byte, so a comparison (0xff or 0 per byte) is
// turned into bits in one of two ways:
//   - kept to one bit per byte: each byte ANDed with its weight 1 << (i % 8), and
//     neighbouring bytes added pairwise until each byte of the sum holds the bits
//     of 8 bytes (no sum exceeds 255, so nothing carries);
//   - four bits per byte: each 16-bit lane shifted right by 4 and narrowed to its
//     low 8 bits, which keeps the low half of the high byte and the high half of
//     the low byte, a 64-bit word for 16 bytes; enough to find the first one.
#ifndef KESTRUM_SCAN_KERNEL_NEON_H_
#define KESTRUM_SCAN_KERNEL_NEON_H_

#include "scan_kernel_detection.h"

#ifdef KESTRUM_NEON_KERNEL

#include <arm_neon.h>

#include <bit>

#include "scan_kernel.h"

namespace kestrum {

struct NeonKernel : WordDigits {
  // Lane i of a vector loaded from p holds p[i], and the vectors are read back as
  // 64-bit words whose low byte is lane 0.
  static_assert(std::endian::native == std::endian::little,
                "lane 0 of a vector is the low byte of its first word");

  static Masks64 masks64(const char* p) {
    const uint8x16_t lf = vdupq_n_u8('\n');
    uint8x16_t stops[4];
    for (int i = 0; i < 4; ++i) {
      const uint8x16_t v = load(p + 16 * i);
      stops[i] = vorrq_u8(vceqq_u8(v, lf), vceqzq_u8(v));
    }
    const uint8x16_t commas = weighted(vceqq_u8(load(p), vdupq_n_u8(',')));
    // After three rounds of pairwise sums, bytes 0 to 7 hold the stops of the 64
    // bytes and bytes 8 and 9 the commas of the first 16.
    const uint8x16_t stops4 = vpaddq_u8(vpaddq_u8(weighted(stops[0]), weighted(stops[1])),
                                        vpaddq_u8(weighted(stops[2]), weighted(stops[3])));
    const uint8x16_t commas2 = vpaddq_u8(commas, commas);
    const uint8x16_t sums = vpaddq_u8(stops4, vpaddq_u8(commas2, commas2));
    return {vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0),
            vgetq_lane_u16(vreinterpretq_u16_u8(sums), 4)};
  }

  static bool anyZero64(const char* p) {
    uint8x16_t least = load(p);
    for (int i = 1; i < 4; ++i) least = vminq_u8(least, load(p + 16 * i));
    return vminvq_u8(least) == 0;
  }

  static bool masks128(const char* p, Masks64& m, Masks64& after) {
    return masks128ByHalves<NeonKernel>(p, m, after);
  }

  static const char* findLineEndOrZero(const char* p) {
    const uint8x16_t lf = vdupq_n_u8('\n');
    for (;; p += 16) {
      const uint8x16_t v = load(p);
      const std::uint64_t nibbles = nibbleMask(vorrq_u8(vceqq_u8(v, lf), vceqzq_u8(v)));
      if (nibbles != 0) return p + std::countr_zero(nibbles) / 4;
    }
  }

  static CommaWords commaWords(const char* p, std::size_t size) {
    CommaWords c{{commas64(p), size > 64 ? commas64(p + 64) : 0}};
    return maskedTo(c, size);  // the groups read reach past the text
  }

 private:
  static uint8x16_t load(const char* p) { return vld1q_u8(reinterpret_cast<const uint8_t*>(p)); }

  // A comparison's bytes kept only in bit i % 8 of byte i.
  static uint8x16_t weighted(uint8x16_t matches) {
    static constexpr uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                             1, 2, 4, 8, 16, 32, 64, 128};
    return vandq_u8(matches, vld1q_u8(kWeights));
  }

  // Bit i for byte i of the 64 bytes from p that is a comma.
  static std::uint64_t commas64(const char* p) {
    const uint8x16_t comma = vdupq_n_u8(',');
    uint8x16_t m[4];
    for (int i = 0; i < 4; ++i) m[i] = weighted(vceqq_u8(load(p + 16 * i), comma));
    const uint8x16_t sums = vpaddq_u8(vpaddq_u8(m[0], m[1]), vpaddq_u8(m[2], m[3]));
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sums, sums)), 0);
  }

  // Bits 4i to 4i + 3 set for byte i of a comparison that matched.
  static std::uint64_t nibbleMask(uint8x16_t matches) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(matches), 4)), 0);
  }
};

}  // namespace kestrum

#endif  // KESTRUM_NEON_KERNEL
#endif  // KESTRUM_SCAN_KERNEL_NEON_H_
