// The names of an index definition in hash tables, for turning a row of some
// other security away on its first field.
#ifndef KESTRUM_NAME_TABLE_H_
#define KESTRUM_NAME_TABLE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "hash_key.h"
#include "index_definition.h"

namespace kestrum {

// What a row's column 1 names: the index, a constituent, or both.
struct NameMatch {
  bool isIndex = false;
  // The constituent's weight beside the match, where the scan of a constituent row
  // reads it: one load fewer, one after the other, than through the entry.
  float weight = 0;
  const ConstituentEntry* constituent = nullptr;  // the first entry with the name
};

// The names of a definition in open-addressing hash tables, so that a row of some
// other security is turned away by one probe. A name of up to 7 bytes is packed
// with its length into one word and compared as a whole; longer names sit in a
// second table behind 16-bit tags. The hashes are keyed afresh for every table,
// and a table whose longest probe exceeds PROBE_LIMIT is built again under a new
// key, so that no set of names makes look-ups slow. Holds views into definition,
// which must outlive it.
class NameTable {
 public:
  static constexpr std::size_t SHORT_NAME_MAX = 7;
  // The most buckets a look-up may visit before the table is built again.
  static constexpr std::size_t PROBE_LIMIT = 32;

  explicit NameTable(const IndexDefinition& definition);
  // Builds under firstKey first, and under fresh keys when that is too slow. For
  // tests.
  NameTable(const IndexDefinition& definition, const HashKey& firstKey);

  // The index and first constituent named exactly name, or null for neither.
  const NameMatch* find(std::string_view name) const {
    if (name.empty()) return nullptr;  // no field is empty: never a name
    return name.size() <= SHORT_NAME_MAX ? findShort(shortKeyOf(name)) : findLong(name);
  }

  // The bytes of a name of 1 to 7 bytes at p, in a word whose other bytes are 0;
  // reads 8 bytes, of which the rest is masked off.
  static std::uint64_t shortBytes(const char* p, std::size_t size) {
    static_assert(std::endian::native == std::endian::little, "p[0] is the low byte of the word");
    return load<std::uint64_t>(p) & ((std::uint64_t{1} << (8 * size)) - 1);
  }
  // The key of a name of 1 to 7 bytes at p: its bytes and its size, so that a
  // zero byte at a name's end still counts. No key is 0, the mark of a free slot.
  static std::uint64_t shortKey(const char* p, std::size_t size) {
    return shortBytes(p, size) | static_cast<std::uint64_t>(size) << 56;
  }

  const NameMatch* findShort(std::uint64_t key) const {
    // A bit per short name, at 64 bits a name, turns most misses away from a map
    // that stays in the first-level cache however large the index.
    if (!shortFilter().mayHold(key & BYTES_OF_KEY)) return nullptr;
    return probeShort(key);
  }
  // findShort without its filter, for a key that the filter let through.
  const NameMatch* probeShort(std::uint64_t key) const {
    const std::uint64_t h = hashShort(key);
    for (std::size_t i = shortSlotOf(h);; i = (i + 1) & shortMask_) {
      const ShortSlot& slot = shortSlots_[i];
      if (slot.key == key) return &slot.match;
      if (slot.key == 0) return nullptr;
    }
  }

  // findShort's first test, as values that a loop may hold in its registers:
  // mayHold(shortBytes(p, size)) is false only where findShort(shortKey(p, size))
  // is null. It hashes a name's bytes alone, by the table's multiplier: equal
  // names have equal bytes, and the row saves the steps that add the size and
  // the offset (docs/performance.md, The scan's loop: the filter hashes a name's
  // bytes alone).
  struct ShortFilter {
    const std::uint64_t* words;
    std::uint64_t multiplier;
    int shift;

    std::size_t bitOf(std::uint64_t bytes) const {
      return static_cast<std::size_t>(bytes * multiplier >> shift);
    }
    bool mayHold(std::uint64_t bytes) const {
      const std::size_t bit = bitOf(bytes);
      return (words[bit / 64] >> (bit % 64) & 1) != 0;
    }
  };
  ShortFilter shortFilter() const { return {filter_.data(), key_.multiplier, filterShift_}; }

  // The most buckets any look-up visits, a hit or a miss, in either table: the
  // longest run of taken buckets and the free one that ends it.
  std::size_t longestProbe() const { return longestProbe_; }
  // How many times the tables were built: 1 unless a key gave a long probe.
  int builds() const { return builds_; }

 private:
  struct Bucket {
    std::string_view name;
    NameMatch match;
  };
  // A short name's key beside its match, so that a hit reads one slot.
  struct ShortSlot {
    std::uint64_t key = 0;  // 0 marks a free slot
    NameMatch match;
  };

  // shortKey of a name of 1 to 7 bytes that may have fewer than 8 bytes behind it.
  static std::uint64_t shortKeyOf(std::string_view name) {
    char word[8] = {};
    std::memcpy(word, name.data(), name.size());
    return shortKey(word, name.size());
  }

  const NameMatch* findLong(std::string_view name) const {
    const std::uint64_t h = hashLong(name);
    const std::uint16_t tag = tagOf(h);
    for (std::size_t i = longSlotOf(h);; i = (i + 1) & longMask_) {
      const std::uint16_t t = tags_[i];
      if (t == 0) return nullptr;
      if (t == tag && buckets_[i].name == name) return &buckets_[i].match;
    }
  }

  static constexpr std::uint64_t BYTES_OF_KEY = (std::uint64_t{1} << 56) - 1;
  // Multiply-shift under the table's key: the top bits pick the bucket.
  std::uint64_t hashShort(std::uint64_t key) const { return (key ^ key_.offset) * key_.multiplier; }
  // Mixes every 8-byte word of a name of at least 8 bytes, the last one
  // overlapping; the top bits pick the bucket, the low ones make the tag.
  std::uint64_t hashLong(std::string_view name) const {
    const char* p = name.data();
    const std::size_t n = name.size();
    std::uint64_t h = n ^ key_.offset;
    for (std::size_t i = 0; i + 8 < n; i += 8)
      h = (h ^ load<std::uint64_t>(p + i)) * key_.multiplier;
    h = (h ^ load<std::uint64_t>(p + n - 8)) * key_.multiplier;
    return h ^ (h >> 32);
  }
  static std::uint16_t tagOf(std::uint64_t h) {
    const auto tag = static_cast<std::uint16_t>(h);
    return tag != 0 ? tag : 1;  // 0 marks a free bucket
  }
  std::size_t shortSlotOf(std::uint64_t h) const {
    return static_cast<std::size_t>(h >> shortShift_);
  }
  std::size_t longSlotOf(std::uint64_t h) const {
    return static_cast<std::size_t>(h >> longShift_);
  }
  template <typename Word>
  static Word load(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  // Builds the tables, first under key, until the longest probe is within
  // PROBE_LIMIT.
  void build(const IndexDefinition& definition, const HashKey& key);
  // Fills tables of shortSize and longSize buckets under key_; false as soon as
  // an insertion probes more than probeLimit buckets.
  bool fill(const IndexDefinition& definition, std::size_t shortSize, std::size_t longSize,
            std::size_t probeLimit);
  NameMatch* insert(std::string_view name, std::size_t probeLimit);
  std::size_t measureLongestProbe() const;

  HashKey key_;
  std::vector<std::uint64_t> filter_;  // bits set by the short names' hashes
  int filterShift_ = 0;
  std::vector<ShortSlot> shortSlots_;
  std::vector<std::uint16_t> tags_;
  std::vector<Bucket> buckets_;
  std::size_t shortMask_ = 0;
  int shortShift_ = 0;
  std::size_t longMask_ = 0;
  int longShift_ = 0;
  std::size_t longestProbe_ = 0;
  int builds_ = 0;
};

}  // namespace kestrum

#endif  // KESTRUM_NAME_TABLE_H_
