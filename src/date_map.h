// A map from 32-bit dates to small values, for dates read from the input: an
// open-addressing table under a key drawn afresh for every map, so that no set
// of dates, however chosen, lands in one place.
#ifndef KESTRUM_DATE_MAP_H_
#define KESTRUM_DATE_MAP_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "hash_key.h"

namespace kestrum {

// Maps dates (any 32-bit value) to values of V. The values stand in one array in
// the order their dates were added, so a pointer to one holds until the next
// tryEmplace, erase or clear. Buckets are at most a quarter full, and a map whose
// longest run of taken buckets grows past probeLimit() is built again under a new
// key, larger after repeated failures; what the map holds never depends on its key.
template <typename V>
class DateMap {
 public:
  DateMap() = default;
  // Draws its keys from seed, seed + 1, ... instead of the run's, and builds the
  // map again when a run grows past probeLimit instead of the usual limit. For
  // tests.
  DateMap(std::uint64_t seed, std::size_t probeLimit)
      : seeded_(true), seed_(seed), fixedLimit_(probeLimit) {}

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Room for dates dates without a rebuild.
  void reserve(std::size_t dates) {
    if (bucketsFor(dates) > buckets_.size()) rebuild(bucketsFor(dates));
  }

  V* find(std::uint32_t date) {
    const std::size_t i = bucketOf(date);
    return i == kNone ? nullptr : &entries_[buckets_[i].entry - 1].value;
  }
  const V* find(std::uint32_t date) const { return const_cast<DateMap*>(this)->find(date); }

  // The value of date, and true when it has just been added, value-initialised.
  std::pair<V*, bool> tryEmplace(std::uint32_t date) {
    if (V* value = find(date)) return {value, false};
    if (entries_.size() == UINT32_MAX) throw std::bad_alloc();  // buckets hold 32-bit indexes
    if (bucketsFor(entries_.size() + 1) > buckets_.size()) rebuild(bucketsFor(entries_.size() + 1));
    entries_.push_back(Entry{date, V{}});
    if (!place(entries_.size() - 1)) {
      ++longRunRebuilds_;
      rebuild(buckets_.size());
    }
    return {&entries_.back().value, true};
  }

  // Removes date and its value; false when it was not there.
  bool erase(std::uint32_t date) {
    std::size_t i = bucketOf(date);
    if (i == kNone) return false;
    const std::uint32_t entry = buckets_[i].entry;
    // Moves the later members of the run back, so that every date stays
    // reachable from its home bucket without a mark for the removed one.
    for (std::size_t j = (i + 1) & mask_; buckets_[j].entry != 0; j = (j + 1) & mask_) {
      const std::size_t home = homeOf(buckets_[j].date);
      if (((j - home) & mask_) >= ((j - i) & mask_)) {  // home at or before i
        buckets_[i] = buckets_[j];
        i = j;
      }
    }
    buckets_[i] = Bucket{};
    // The last value takes the removed one's place in the array.
    if (entry != entries_.size()) {
      entries_[entry - 1] = std::move(entries_.back());
      buckets_[bucketOf(entries_[entry - 1].date)].entry = entry;
    }
    entries_.pop_back();
    return true;
  }

  void clear() {
    entries_.clear();
    buckets_.assign(buckets_.size(), Bucket{});
  }

  // The most buckets a look-up visits, a hit or a miss: the longest run of taken
  // buckets and the free one that ends it. For tests.
  std::size_t longestProbe() const {
    if (buckets_.empty()) return 0;
    std::size_t start = 0;
    while (buckets_[start].entry != 0) ++start;  // at most a quarter are taken
    std::size_t longest = 0, run = 0;
    for (std::size_t n = 1; n <= buckets_.size(); ++n) {
      run = buckets_[(start + n) & mask_].entry != 0 ? run + 1 : 0;
      if (run > longest) longest = run;
    }
    return longest + 1;
  }

  // The longest probe the map accepts before it is built again: with random
  // hashes the longest run in a quarter-full table of 2^20 dates is about 18,
  // rarely 25, and it grows with the logarithm of the size.
  std::size_t probeLimit() const {
    return fixedLimit_ != 0 ? fixedLimit_ : 2 * static_cast<std::size_t>(bucketBits()) + 8;
  }
  // How many times the buckets were laid out anew under a fresh key because a run
  // grew too long. For tests.
  int rebuildsForLongRuns() const { return longRunRebuilds_; }

 private:
  struct Entry {
    std::uint32_t date;
    V value;
  };
  struct Bucket {
    std::uint32_t date = 0;
    std::uint32_t entry = 0;  // the entry's index + 1; 0 marks a free bucket
  };
  static constexpr std::size_t kNone = ~std::size_t{0};

  static std::size_t bucketsFor(std::size_t dates) {
    return dates == 0 ? 0 : std::bit_ceil(std::max<std::size_t>(dates * 4, 16));
  }
  // log2 of the number of buckets.
  int bucketBits() const { return buckets_.empty() ? 0 : std::countr_zero(buckets_.size()); }

  // Multiply-shift under the map's key, then a fixed scramble so that the top
  // bits, which pick the bucket, depend on every bit of the product.
  std::size_t homeOf(std::uint32_t date) const {
    std::uint64_t h = (date ^ key_.offset) * key_.multiplier;
    h = (h ^ (h >> 32)) * 0xd6e8feb86659fd93u;
    return static_cast<std::size_t>(h >> shift_);
  }

  // The bucket holding date, or kNone.
  std::size_t bucketOf(std::uint32_t date) const {
    if (buckets_.empty()) return kNone;
    for (std::size_t i = homeOf(date);; i = (i + 1) & mask_) {
      const Bucket& b = buckets_[i];
      if (b.entry == 0) return kNone;
      if (b.date == date) return i;
    }
  }

  // Puts entry e into the first free bucket from its home; false when the run
  // it then belongs to is longer than the limit.
  bool place(std::size_t e) {
    const std::uint32_t date = entries_[e].date;
    const std::size_t home = homeOf(date);
    std::size_t first = home;  // the run's first bucket
    while (buckets_[(first - 1) & mask_].entry != 0 && ((home - first) & mask_) < limit_) {
      first = (first - 1) & mask_;
    }
    std::size_t i = home;
    while (buckets_[i].entry != 0) i = (i + 1) & mask_;
    buckets_[i] = Bucket{date, static_cast<std::uint32_t>(e + 1)};
    std::size_t last = i;
    while (buckets_[(last + 1) & mask_].entry != 0 && ((last - first) & mask_) < limit_) {
      last = (last + 1) & mask_;
    }
    return !checking_ || ((last - first) & mask_) + 2 <= limit_;
  }

  // Places every entry again in count buckets under a fresh key, with more
  // buckets after repeated long runs; after twelve tries the map is kept as it
  // is: slower, never wrong. Every entry is placed on every try, so a refused
  // allocation leaves a map that works.
  void rebuild(std::size_t count) {
    for (int attempt = 1;; ++attempt) {
      std::vector<Bucket> fresh(count);  // may throw: the map stays as it was
      buckets_.swap(fresh);
      key_ = seeded_ ? hashKeyOf(seed_++) : freshHashKey();
      mask_ = count - 1;
      shift_ = 64 - std::countr_zero(count);
      limit_ = probeLimit();
      checking_ = attempt < 12;
      bool ok = true;
      for (std::size_t e = 0; e < entries_.size(); ++e) ok = place(e) && ok;
      if (ok) return;
      ++longRunRebuilds_;
      if (attempt % 4 == 0) count *= 2;
    }
  }

  bool seeded_ = false;
  std::uint64_t seed_ = 0;
  std::size_t fixedLimit_ = 0;
  int longRunRebuilds_ = 0;
  HashKey key_;
  std::vector<Entry> entries_;  // in the order their dates were added
  std::vector<Bucket> buckets_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::size_t limit_ = 0;
  bool checking_ = true;
};

}  // namespace kestrum

#endif  // KESTRUM_DATE_MAP_H_
