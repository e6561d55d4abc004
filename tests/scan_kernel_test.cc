#include "scan_kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "processor_features.h"
#include "scan_kernel_avx2.h"
#include "scan_kernel_neon.h"
#include "scan_kernel_scalar.h"
#include "scan_kernel_sse2.h"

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

TEST(ScanKernel, ScalarFollowsTheContract) { checkKernel<ScalarKernel>(); }

#ifdef __SSE2__
TEST(ScanKernel, Sse2GivesWhatTheScalarGives) { checkKernel<Sse2Kernel>(); }
#endif

#ifdef KESTRUM_NEON_KERNEL
TEST(ScanKernel, NeonGivesWhatTheScalarGives) { checkKernel<NeonKernel>(); }
#endif

#ifdef KESTRUM_AVX2_KERNEL
TEST(ScanKernel, Avx2GivesWhatTheScalarGives) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  checkKernel<Avx2Kernel>();
}
#endif

// The tool's own question to the processor, which picks the scan's loop, against
// the compiler's answer to the same.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
TEST(ProcessorFeatures, AgreeWithTheCompilersCheck) {
  const bool compilers = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  EXPECT_EQ(hasX86_64V3Instructions(), compilers);
}
#else
TEST(ProcessorFeatures, NoneOffX86_64) { EXPECT_FALSE(hasX86_64V3Instructions()); }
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
