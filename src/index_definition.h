// The index definition file: an index header (name, number of constituents, start
// date) and one line per constituent (name, weight).
#ifndef KESTRUM_INDEX_DEFINITION_H_
#define KESTRUM_INDEX_DEFINITION_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "input.h"

namespace kestrum {

inline constexpr char DEFAULT_INDEX_FILE[] = "INDEX.CSV";

struct ConstituentEntry {
  std::string name;  // empty when its line is missing or yields no field; matches nothing
  float weight = 0;  // 0 when its line has no second field
};

// One entry per announced constituent, in file order. Sized once from the header.
using ConstituentTable = std::vector<ConstituentEntry>;

// The header values; a field the header does not supply keeps its zero.
struct IndexDefinition {
  std::string indexName;
  std::uint16_t constituentCount = 0;
  std::uint32_t startDate = 0;
  ConstituentTable constituents;
};

// How the reading of a definition ended.
enum class DefinitionRead {
  kRead,
  kNoConstituents,  // a count of 0: no table to allocate, which the run takes as refused
};

// Reads the header and exactly constituentCount further read attempts into
// definition, from a file of which nothing has been read yet. With a count of 0
// no constituent line is read. Names are kept whole, whatever their length. Never
// closes the file. Memory refused for the table throws std::bad_alloc.
DefinitionRead readIndexDefinition(TextFile& file, LineBuffer& line, FieldSplitter& fields,
                                   IndexDefinition& definition);

// What a row's column 1 names: the index, a constituent, or both.
struct NameMatch {
  bool isIndex = false;
  const ConstituentEntry* constituent = nullptr;  // the first entry with the name
};

// The names of a definition in open-addressing hash tables, so that a row of some
// other security is turned away by one probe. A name of up to 7 bytes is packed
// with its length into one word and compared as a whole; longer names sit in a
// second table behind 16-bit tags. Holds views into definition, which must
// outlive it.
class NameTable {
 public:
  static constexpr std::size_t SHORT_NAME_MAX = 7;

  explicit NameTable(const IndexDefinition& definition);

  // The index and first constituent named exactly name, or null for neither.
  const NameMatch* find(std::string_view name) const {
    if (name.empty()) return nullptr;  // no field is empty: never a name
    return name.size() <= SHORT_NAME_MAX ? findShort(shortKeyOf(name)) : findLong(name);
  }

  // The key of a name of 1 to 7 bytes at p; reads 8 bytes, of which the rest is
  // masked off. No key is 0, the mark of a free slot.
  static std::uint64_t shortKey(const char* p, std::size_t size) {
    static_assert(std::endian::native == std::endian::little, "p[0] is the low byte of the word");
    const std::uint64_t bytes = load<std::uint64_t>(p) & ((std::uint64_t{1} << (8 * size)) - 1);
    return bytes | static_cast<std::uint64_t>(size) << 56;  // little-endian: p[0] lowest
  }

  const NameMatch* findShort(std::uint64_t key) const {
    const std::uint64_t h = key * kMultiplier;
    // A bit per short name, at 16 bits a name, turns most misses away from a map
    // that stays in the first-level cache however large the index.
    const auto bit = static_cast<std::size_t>(h >> filterShift_);
    if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) return nullptr;
    for (std::size_t i = slotOf(h);; i = (i + 1) & mask_) {
      const std::uint64_t k = shortKeys_[i];
      if (k == key) return &shortMatches_[i];
      if (k == 0) return nullptr;
    }
  }

 private:
  struct Bucket {
    std::string_view name;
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
    for (std::size_t i = slotOf(h);; i = (i + 1) & mask_) {
      const std::uint16_t t = tags_[i];
      if (t == 0) return nullptr;
      if (t == tag && buckets_[i].name == name) return &buckets_[i].match;
    }
  }

  // Mixes every 8-byte word of a name of at least 8 bytes, the last one
  // overlapping; the top bits pick the bucket, the low ones make the tag.
  static std::uint64_t hashLong(std::string_view name) {
    const char* p = name.data();
    const std::size_t n = name.size();
    std::uint64_t h = n;
    for (std::size_t i = 0; i + 8 < n; i += 8) h = (h ^ load<std::uint64_t>(p + i)) * kMultiplier;
    h = (h ^ load<std::uint64_t>(p + n - 8)) * kMultiplier;
    return h ^ (h >> 32);
  }
  static std::uint16_t tagOf(std::uint64_t h) {
    const auto tag = static_cast<std::uint16_t>(h);
    return tag != 0 ? tag : 1;  // 0 marks a free bucket
  }
  std::size_t slotOf(std::uint64_t h) const { return static_cast<std::size_t>(h >> shift_); }
  template <typename Word>
  static Word load(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  NameMatch& insert(std::string_view name);

  static constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15u;
  std::vector<std::uint64_t> filter_;  // bits set by the short names' hashes
  int filterShift_ = 0;
  std::vector<std::uint64_t> shortKeys_;  // 0 marks a free slot
  std::vector<NameMatch> shortMatches_;
  std::vector<std::uint16_t> tags_;
  std::vector<Bucket> buckets_;
  std::size_t mask_ = 0;
  int shift_ = 0;
};

}  // namespace kestrum

#endif  // KESTRUM_INDEX_DEFINITION_H_
