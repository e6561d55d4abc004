#include "arena_limit.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kestrum {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The arenas allowed under a limit: the first always, one more for every 256 MiB,
// so that the reserves, and the one being made at twice its size, stay within
// half the limit, and never fewer for a larger limit.
TEST(ArenaLimit, OneMoreForEveryFourReserves) {
  const struct {
    std::uint64_t limit;
    std::uint64_t want;
  } cases[] = {
      {0, 1},          {20 * kMiB, 1},    {92 * kMiB, 1},
      {255 * kMiB, 1}, {256 * kMiB, 2},   {511 * kMiB, 2},
      {512 * kMiB, 3}, {4096 * kMiB, 17}, {UINT64_MAX, 1 + UINT64_MAX / (256 * kMiB)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.limit / kMiB << " MiB");
    EXPECT_EQ(arenasWithin(c.limit), c.want);
  }
  std::uint64_t before = 1;
  for (std::uint64_t limit = 0; limit <= 2048 * kMiB; limit += 4 * kMiB) {
    const std::uint64_t arenas = arenasWithin(limit);
    EXPECT_GE(arenas, before) << limit / kMiB << " MiB";
    // Those made beside the first, the last of them at twice its reserve while
    // it is made, within half the limit.
    if (arenas > 1) {
      EXPECT_LE(arenas * ARENA_RESERVE, limit / 2) << limit / kMiB << " MiB";
    }
    before = arenas;
  }
}

}  // namespace
}  // namespace kestrum
