#include "scan_kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "processor_features.h"
#include "scan_kernels.h"

namespace kestrum {
namespace {

// What every kernel must give, straight from its contract.
Masks64 wantedMasks(const char* p) {
  Masks64 m{0, 0};
  for (int i = 0; i < 64; ++i) m.stops |= std::uint64_t{p[i] == '\n' || p[i] == '\0'} << i;
  for (int i = 0; i < 16; ++i) m.commas |= std::uint32_t{p[i] == ','} << i;
  return m;
}

// The bytes a kernel meets around the one it must find: ordinary text, bytes
// next to the ones it looks for, and bytes with the top bit set.
constexpr char kBackgrounds[] = {'a', '\r', '\x0b', '\x2d', '\x80', '\xff'};
constexpr char kSought[] = {'\n', '\0', ','};

template <typename Kernel>
void checkKernel() {
  // 64 bytes and the padding after them, as the scanner leaves room for.
  constexpr std::size_t kWindow = 64 + SCAN_PADDING;
  std::vector<char> buffer(kWindow + 16);
  for (char background : kBackgrounds) {
    for (char sought : kSought) {
      for (std::size_t at = 0; at < kWindow; ++at) {
        SCOPED_TRACE(::testing::Message()
                     << "byte " << int(sought) << " at " << at << " among " << int(background));
        std::memset(buffer.data(), background, buffer.size());
        buffer[at] = sought;
        const char* p = buffer.data();
        const Masks64 got = Kernel::masks64(p), want = wantedMasks(p);
        EXPECT_EQ(got.stops, want.stops);
        EXPECT_EQ(got.commas, want.commas);
        EXPECT_EQ(Kernel::anyZero64(p), sought == '\0' && at < 64);
        Masks64 first{1, 1}, second{1, 1};
        const bool clean = !(sought == '\0' && at < 128);
        EXPECT_EQ(Kernel::masks128(p, first, second), clean);
        if (clean) {
          const Masks64 wantSecond = wantedMasks(p + 64);
          EXPECT_EQ(first.stops, want.stops);
          EXPECT_EQ(first.commas, want.commas);
          EXPECT_EQ(second.stops, wantSecond.stops);
          EXPECT_EQ(second.commas, wantSecond.commas);
        }
        // A zero byte beside an LF elsewhere among the 64: both are stops.
        if (sought == '\0') {
          buffer[(at + 23) % 64] = '\n';
          EXPECT_EQ(Kernel::masks64(p).stops, wantedMasks(p).stops);
          buffer[(at + 23) % 64] = background;
        }

        // The line end at `at`, the window ending in an LF that stops the search.
        buffer[kWindow - 1] = '\n';
        if (sought != ',') {
          EXPECT_EQ(Kernel::findLineEndOrZero(p), ScalarKernel::findLineEndOrZero(p));
          EXPECT_EQ(Kernel::findLineEndOrZero(p), p + at);
        }
        // Commas of texts of every size up to 127 around the one at `at`.
        for (std::size_t size = 0; size <= 127 && at < 128; ++size) {
          const CommaWords g = Kernel::commaWords(p, size);
          const CommaWords w = ScalarKernel::commaWords(p, size);
          ASSERT_EQ(g.word[0], w.word[0]) << "size " << size;
          ASSERT_EQ(g.word[1], w.word[1]) << "size " << size;
          const bool inside = sought == ',' && at < size;
          EXPECT_EQ((w.word[at / 64] >> (at % 64) & 1) != 0, inside) << "size " << size;
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Column 8's digits by the rule, a byte at a time: 1 to 8 digits, else none.
bool wantedDigits(const char* end, std::size_t size, double* out) {
  if (size == 0 || size > 8) return false;
  std::uint32_t value = 0;
  for (const char* q = end - size; q < end; ++q) {
    if (*q < '0' || *q > '9') return false;
    value = 10 * value + static_cast<std::uint32_t>(*q - '0');
  }
  *out = value;
  return true;
}

// The bytes that may stand in or before a field of digits: digits, the bytes on
// either side of them, the separators of a row, and bytes with the top bit set.
constexpr char kDigitNeighbours[] = {'/', ':', ',',    '.',    '\r',  '\0',
                                     ' ', '-', '\x80', '\xb0', '\xff'};

template <typename Kernel>
void checkDigits() {
  struct Case {
    const char* text;  // the 8 bytes before the end
    std::size_t size;
    bool plain;
    double value;
  };
  const Case cases[] = {
      {"99999999", 8, true, 0x1.7d783fcp+26},
      {"12345678", 8, true, 0x1.78c29cp+23},
      {"10000000", 8, true, 0x1.312dp+23},
      {"00000000", 8, true, 0},
      {"12,00007", 5, true, 0x1.cp+2},
      {"1234567,", 1, false, 0},
      {"12345,9\xff", 3, false, 0},
      {"1234567/", 1, false, 0},
      {"1234567:", 1, false, 0},
      {"abcdefg9", 1, true, 0x1.2p+3},
      {"12345678", 0, false, 0},
      {"12345678", 9, false, 0},
  };
  char buffer[24];
  for (const Case& c : cases) {
    std::memset(buffer, '7', sizeof buffer);
    std::memcpy(buffer + 8, c.text, 8);
    double got = -1;
    ASSERT_EQ(Kernel::digitsBeforeToDouble(buffer + 16, c.size, &got), c.plain) << c.text;
    if (c.plain) {
      EXPECT_EQ(got, c.value) << c.text;
    }
  }
  // Random fields, each byte a digit or a neighbour of the digits, of every size.
  std::mt19937 random(20261226);
  for (int round = 0; round < 20000; ++round) {
    for (char& b : buffer) {
      const auto pick = random() % 24;
      b = pick < 10 ? static_cast<char>('0' + pick)
                    : kDigitNeighbours[pick % sizeof kDigitNeighbours];
    }
    for (std::size_t size = 0; size <= 9; ++size) {
      double got = -1, want = -2;
      const bool plain = wantedDigits(buffer + 16, size, &want);
      ASSERT_EQ(Kernel::digitsBeforeToDouble(buffer + 16, size, &got), plain)
          << std::string(buffer + 8, 8) << " size " << size;
      if (plain) {
        ASSERT_EQ(got, want) << std::string(buffer + 8, 8);
      }
    }
  }
}

TEST(ScanKernel, ScalarFollowsTheContract) {
  checkKernel<ScalarKernel>();
  checkDigits<ScalarKernel>();
}

#ifdef KESTRUM_SSE2_KERNEL
TEST(ScanKernel, Sse2GivesWhatTheScalarGives) {
  checkKernel<Sse2Kernel>();
  checkDigits<Sse2Kernel>();
}
#endif

#ifdef KESTRUM_NEON_KERNEL
TEST(ScanKernel, NeonGivesWhatTheScalarGives) {
  checkKernel<NeonKernel>();
  checkDigits<NeonKernel>();
}
#endif

#ifdef KESTRUM_SSE2_KERNEL_V3
TEST(ScanKernel, Sse2WithNewerDigitsGivesWhatTheScalarGives) {
  if (!hasX86_64V3Instructions()) GTEST_SKIP() << "no x86-64-v3 instructions here";
  checkKernel<Sse2KernelV3>();
  checkDigits<Sse2KernelV3>();
}
#endif

#ifdef KESTRUM_AVX2_KERNEL
TEST(ScanKernel, Avx2GivesWhatTheScalarGives) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  checkKernel<Avx2Kernel>();
  checkDigits<Avx2Kernel>();
}
#endif

// Two commas side by side make an empty field, also across the two words.
TEST(ScanKernel, AdjacentCommas) {
  const struct {
    const char* text;
    bool adjacent;
  } cases[] = {
      {"A,B,C", false},
      {"A,,B", true},
      {",", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ScalarKernel::commaWords(c.text, std::strlen(c.text)).adjacent(), c.adjacent);
  }
  for (std::size_t at = 0; at + 1 < 127; ++at) {
    SCOPED_TRACE(at);
    char text[128];
    std::memset(text, 'x', sizeof text);
    text[at] = text[at + 1] = ',';
    EXPECT_TRUE(ScalarKernel::commaWords(text, 127).adjacent());
    text[at + 1] = 'x';
    EXPECT_FALSE(ScalarKernel::commaWords(text, 127).adjacent());
  }
}

}  // namespace
}  // namespace kestrum
