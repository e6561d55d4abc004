#include "date_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace kestrum {
namespace {

struct DateSet {
  const char* what;
  std::vector<std::uint32_t> dates;
};

std::vector<DateSet> dateSets() {
  std::vector<DateSet> sets = {{"consecutive", {}},
                               {"congruent modulo 20,753", {}},
                               {"multiples of 2^16", {}},
                               {"the edges of 32 bits", {0, 1, 0xffffffffu, 0xfffffffeu}}};
  for (std::uint32_t i = 0; i < 20000; ++i) {
    sets[0].dates.push_back(20260101 + i);
    sets[1].dates.push_back(20260000 + i * 20753);
  }
  for (std::uint32_t i = 0; i < 65536; ++i) sets[2].dates.push_back(i << 16);
  return sets;
}

// Every date keeps its first value and every other date is missed, whatever the
// key; dates that would share a bucket of a table indexed by the date modulo its
// size make runs no longer than any dates do.
TEST(DateMap, FindsWhatWasAddedAndProbesBriefly) {
  for (const DateSet& set : dateSets()) {
    SCOPED_TRACE(set.what);
    const std::set<std::uint32_t> members(set.dates.begin(), set.dates.end());
    for (std::uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(seed);
      DateMap<std::size_t> map(seed, 0);
      for (std::size_t i = 0; i < set.dates.size(); ++i) {
        auto [value, added] = map.tryEmplace(set.dates[i]);
        ASSERT_TRUE(added);
        *value = i;
        ASSERT_FALSE(map.tryEmplace(set.dates[i]).second);
      }
      EXPECT_EQ(map.size(), set.dates.size());
      EXPECT_LE(map.longestProbe(), map.probeLimit());
      EXPECT_EQ(map.rebuildsForLongRuns(), 0);
      for (std::size_t i = 0; i < set.dates.size(); ++i) {
        const std::size_t* value = map.find(set.dates[i]);
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(*value, i);
        const std::uint32_t other = set.dates[i] * 3 + 1;
        ASSERT_EQ(map.find(other) != nullptr, members.count(other) == 1);
      }
    }
  }
}

// Adding and removing at random, against std::map, with a limit so short that the
// map keeps building itself again, and with the usual one.
TEST(DateMap, AgreesWithAnOrderedMapThroughAddsAndRemovals) {
  for (std::size_t limit : {3u, 0u}) {
    SCOPED_TRACE(limit);
    DateMap<int> map(7, limit);
    std::map<std::uint32_t, int> want;
    std::mt19937 random(1);
    for (int step = 0; step < 200000; ++step) {
      const std::uint32_t date = random() % 4096 * 20753;  // few dates, many repeats
      if (random() % 3 == 0) {
        ASSERT_EQ(map.erase(date), want.erase(date) == 1);
      } else {
        auto [value, added] = map.tryEmplace(date);
        auto [it, wantAdded] = want.try_emplace(date, 0);
        ASSERT_EQ(added, wantAdded);
        ASSERT_EQ(*value, it->second);
        *value = it->second = step;
      }
      ASSERT_EQ(map.size(), want.size());
    }
    for (std::uint32_t d = 0; d < 4096; ++d) {
      const auto it = want.find(d * 20753);
      const int* value = map.find(d * 20753);
      ASSERT_EQ(value != nullptr, it != want.end());
      if (value) {
        ASSERT_EQ(*value, it->second);
      }
    }
    if (limit != 0) {
      EXPECT_GT(map.rebuildsForLongRuns(), 0);
    }
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(0), nullptr);
  }
}

}  // namespace
}  // namespace kestrum
