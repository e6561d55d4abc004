// Decimal digits eight at a time in one 64-bit word: the byte at the lowest
// address is the low byte, as the text's first character.
#ifndef KESTRUM_DIGIT_WORDS_H_
#define KESTRUM_DIGIT_WORDS_H_

#include <bit>
#include <cstdint>
#include <cstring>

namespace kestrum::detail {

static_assert(std::endian::native == std::endian::little, "text[0] is the low byte of a word");

// The 8 bytes at p as one word.
inline std::uint64_t wordAt(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Bit 7 of every byte of v that is not a digit (0x30 to 0x39). With x the byte
// xor 0x30, a digit gives x from 0 to 9 and every other byte either sets bit 7 of
// x or has x & 0x7F at least 10, which 0x76 carries into bit 7; no byte's sum
// reaches the next byte (0x7F + 0x76 < 0x100).
inline std::uint64_t nonDigitBytes(std::uint64_t v) {
  const std::uint64_t x = v ^ 0x3030303030303030u;
  return (x | ((x & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u)) & 0x8080808080808080u;
}

// The value of 8 bytes each a digit or zero, the lowest byte the most significant
// digit. Each step joins neighbours, the lower one times the base: 2561 = 10 * 256
// + 1 puts 10 * d[2k] + d[2k + 1] in the upper byte of each 16-bit pair; 6553601 =
// 100 * 65536 + 1 does the same for pairs of those in 32 bits; 42949672960001 =
// 10000 * 2^32 + 1 for the two groups of four, in the upper 32 bits.
inline std::uint32_t eightDigitValue(std::uint64_t v) {
  v = (v & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;      // pairs of digits
  v = (v & 0x00FF00FF00FF00FFu) * 6553601 >> 16;  // groups of four
  return static_cast<std::uint32_t>((v & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32);
}

}  // namespace kestrum::detail

#endif  // KESTRUM_DIGIT_WORDS_H_
