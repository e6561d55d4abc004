#include "processor_features.h"

#include <gtest/gtest.h>

namespace kestrum {
namespace {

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

}  // namespace
}  // namespace kestrum
