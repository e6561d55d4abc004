// The index definition file: an index header (name, number of constituents, start
// date) and one line per constituent (name, weight).
#ifndef KESTRUM_INDEX_DEFINITION_H_
#define KESTRUM_INDEX_DEFINITION_H_

#include <cstdint>
#include <string>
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

}  // namespace kestrum

#endif  // KESTRUM_INDEX_DEFINITION_H_
