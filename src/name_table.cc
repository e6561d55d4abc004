#include "name_table.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace kestrum {

NameTable::NameTable(const IndexDefinition& definition) { build(definition, freshHashKey()); }

NameTable::NameTable(const IndexDefinition& definition, const HashKey& firstKey) {
  build(definition, firstKey);
}

void NameTable::build(const IndexDefinition& definition, const HashKey& key) {
  // At most a quarter full, so that a miss, the common case, mostly ends at its
  // first probe. Under a random key the longest run of a table of 65,536 names
  // is about 15 buckets, rarely 20, so a fresh key almost always mends a long
  // one; should keys keep failing, a larger table makes the runs shorter, and
  // after that the table is kept as it is: slower, never wrong. Each table is
  // sized for its own names: most indexes have only short ones, and the pages of
  // a table sized for all of them would be cleared at every start for nothing.
  std::size_t shortNames = 0, longNames = 0;
  auto count = [&](std::string_view name) {
    if (!name.empty()) ++(name.size() <= SHORT_NAME_MAX ? shortNames : longNames);
  };
  count(definition.indexName);
  for (const ConstituentEntry& entry : definition.constituents) count(entry.name);
  std::size_t shortSize = std::bit_ceil(std::max<std::size_t>(shortNames, 1) * 4);
  std::size_t longSize = std::bit_ceil(std::max<std::size_t>(longNames, 1) * 4);
  key_ = key;
  for (builds_ = 1;; ++builds_) {
    // The last try takes what it gets, however long its probes.
    const bool last = builds_ == 16;
    if (fill(definition, shortSize, longSize, last ? SIZE_MAX : PROBE_LIMIT)) {
      longestProbe_ = measureLongestProbe();
      if (longestProbe_ <= PROBE_LIMIT || last) return;
    }
    if (builds_ % 4 == 0) {
      shortSize *= 2;
      longSize *= 2;
    }
    key_ = freshHashKey();
  }
}

bool NameTable::fill(const IndexDefinition& definition, std::size_t shortSize, std::size_t longSize,
                     std::size_t probeLimit) {
  // 64 bits for each short name that the table has room for (four buckets a
  // name), but no more than the first-level cache holds well (32 KiB). A name
  // sets one bit, so about one row of another security in 64 passes, where 16
  // bits let one in 16 through: each costs the scan a branch foreseen wrongly
  // and a probe of the table (docs/performance.md, The name table: 64 filter bits
  // a short name in place of 16).
  const std::size_t filterBits = std::clamp<std::size_t>(shortSize / 4 * 64, 64, 1 << 18);
  filter_.assign(filterBits / 64, 0);
  filterShift_ = 64 - std::countr_zero(filterBits);
  shortSlots_.assign(shortSize, ShortSlot{});
  shortMask_ = shortSize - 1;
  shortShift_ = 64 - std::countr_zero(shortSize);
  tags_.assign(longSize, 0);
  buckets_.assign(longSize, Bucket{});
  longMask_ = longSize - 1;
  longShift_ = 64 - std::countr_zero(longSize);
  if (!definition.indexName.empty()) {
    NameMatch* match = insert(definition.indexName, probeLimit);
    if (!match) return false;
    match->isIndex = true;
  }
  for (const ConstituentEntry& entry : definition.constituents) {
    if (entry.name.empty()) continue;  // a field is never empty: matches no row
    NameMatch* match = insert(entry.name, probeLimit);
    if (!match) return false;
    if (!match->constituent) {  // the first entry wins
      match->constituent = &entry;
      match->weight = entry.weight;
    }
  }
  return true;
}

NameMatch* NameTable::insert(std::string_view name, std::size_t probeLimit) {
  if (name.size() <= SHORT_NAME_MAX) {
    const std::uint64_t key = shortKeyOf(name);
    const std::uint64_t h = hashShort(key);
    std::size_t i = shortSlotOf(h);
    for (std::size_t probes = 1; probes <= probeLimit; ++probes, i = (i + 1) & shortMask_) {
      if (shortSlots_[i].key == 0) {
        shortSlots_[i].key = key;
        const std::size_t bit = shortFilter().bitOf(key & BYTES_OF_KEY);
        filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      }
      if (shortSlots_[i].key == key) return &shortSlots_[i].match;
    }
    return nullptr;
  }
  const std::uint64_t h = hashLong(name);
  const std::uint16_t tag = tagOf(h);
  std::size_t i = longSlotOf(h);
  for (std::size_t probes = 1; probes <= probeLimit; ++probes, i = (i + 1) & longMask_) {
    if (tags_[i] == 0) {
      tags_[i] = tag;
      buckets_[i].name = name;
      return &buckets_[i].match;
    }
    if (tags_[i] == tag && buckets_[i].name == name) return &buckets_[i].match;
  }
  return nullptr;
}

std::size_t NameTable::measureLongestProbe() const {
  // Both tables are at most a quarter full, so each has a free bucket to start
  // from; a run that wraps past the end is counted whole.
  auto longestRun = [&](std::size_t mask, auto taken) {
    std::size_t start = 0;
    while (taken(start)) ++start;
    std::size_t longest = 0, run = 0;
    for (std::size_t n = 1; n <= mask + 1; ++n) {
      const std::size_t i = (start + n) & mask;
      run = taken(i) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest + 1;  // and the free bucket that ends it
  };
  return std::max(longestRun(shortMask_, [&](std::size_t i) { return shortSlots_[i].key != 0; }),
                  longestRun(longMask_, [&](std::size_t i) { return tags_[i] != 0; }));
}

}  // namespace kestrum
