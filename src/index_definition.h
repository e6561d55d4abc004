// The index definition file: an index header (name, number of constituents, start
// date) and one line per constituent (name, weight).
#ifndef KESTRUM_INDEX_DEFINITION_H_
#define KESTRUM_INDEX_DEFINITION_H_

#include <cstdint>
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
// some other security is turned away with one probe. Holds views into definition,
// which must outlive it.
class NameTable {
 public:
  explicit NameTable(const IndexDefinition& definition);

  // The index and first constituent named exactly name, or null for neither.
  const NameMatch* find(std::string_view name) const {
    const std::uint64_t h = hash(name);
    for (std::size_t i = static_cast<std::size_t>(h >> shift_);; i = (i + 1) & mask_) {
      const Bucket& b = buckets_[i];
      if (b.name.data() == nullptr) return nullptr;
      if (b.hash == h && b.name == name) return &b.match;
    }
  }

 private:
  struct Bucket {
    std::string_view name;  // data() null while the bucket is free
    std::uint64_t hash = 0;
    NameMatch match;
  };

  static std::uint64_t hash(std::string_view name);
  NameMatch& insert(std::string_view name);

  std::vector<Bucket> buckets_;
  std::size_t mask_ = 0;
  int shift_ = 0;
};

}  // namespace kestrum

#endif  // KESTRUM_INDEX_DEFINITION_H_
