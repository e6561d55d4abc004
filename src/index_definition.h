// The index definition file: an index header (name, number of constituents, start
// date) and one line per constituent (name, weight).
#ifndef KESTRUM_INDEX_DEFINITION_H_
#define KESTRUM_INDEX_DEFINITION_H_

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

// Reads the header and exactly constituentCount further read attempts into
// definition, from a file of which nothing has been read yet. Returns false when
// the table cannot be allocated, which includes a count of 0; no constituent line
// is read then. Names are kept whole, whatever their length. Never closes the file.
bool readIndexDefinition(TextFile& file, LineBuffer& line, FieldSplitter& fields,
                         IndexDefinition& definition);

// What a row's column 1 names: the index, a constituent, or both.
struct NameMatch {
  bool isIndex = false;
  const ConstituentEntry* constituent = nullptr;  // the first entry with the name
};

// The names of a definition in one open-addressing hash table, so that a row of
// some other security is turned away by one probe of a small array of 16-bit tags
// that stays in the first-level cache. Holds views into definition, which must
// outlive it.
class NameTable {
 public:
  explicit NameTable(const IndexDefinition& definition);

  // The index and first constituent named exactly name, or null for neither.
  const NameMatch* find(std::string_view name) const {
    const std::uint64_t h = hash(name);
    const std::uint16_t tag = tagOf(h);
    for (std::size_t i = static_cast<std::size_t>(h >> shift_);; i = (i + 1) & mask_) {
      const std::uint16_t t = tags_[i];
      if (t == 0) return nullptr;
      if (t == tag && buckets_[i].name == name) return &buckets_[i].match;
    }
  }

 private:
  struct Bucket {
    std::string_view name;
    NameMatch match;
  };

  // Mixes the length with the first and last bytes of the name (overlapping
  // words for short names) and, for long ones, every word between; the top bits
  // pick the bucket, the low ones make the tag.
  static std::uint64_t hash(std::string_view name) {
    const char* p = name.data();
    const std::size_t n = name.size();
    std::uint64_t a = n, b = 0;
    if (n >= 8) {
      a ^= load<std::uint64_t>(p);
      b = load<std::uint64_t>(p + n - 8);
      for (std::size_t i = 8; i + 8 < n; i += 8) a = (a ^ load<std::uint64_t>(p + i)) * kMultiplier;
    } else if (n >= 4) {
      a ^= load<std::uint32_t>(p);
      b = load<std::uint32_t>(p + n - 4);
    } else if (n > 0) {
      a ^= static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 8 |
           static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 16 |
           static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 24;
    }
    const std::uint64_t h = (a ^ (b << 29 | b >> 35)) * kMultiplier;
    return h ^ (h >> 32);
  }
  static std::uint16_t tagOf(std::uint64_t h) {
    const auto tag = static_cast<std::uint16_t>(h);
    return tag != 0 ? tag : 1;  // 0 marks a free bucket
  }
  template <typename Word>
  static Word load(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  NameMatch& insert(std::string_view name);

  static constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15u;
  std::vector<std::uint16_t> tags_;
  std::vector<Bucket> buckets_;
  std::size_t mask_ = 0;
  int shift_ = 0;
};

}  // namespace kestrum

#endif  // KESTRUM_INDEX_DEFINITION_H_
