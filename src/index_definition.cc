#include "index_definition.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decimal_parse.h"
#include "extended_real.h"

namespace kestrum {
namespace {

void readHeader(TextFile& file, LineBuffer& line, FieldSplitter& fields,
                IndexDefinition& definition) {
  if (!file.readLine(line)) return;
  std::string_view field = fields.firstField(line);
  if (field.empty()) return;
  definition.indexName.assign(field);
  if ((field = fields.nextField()).empty()) return;
  definition.constituentCount = fieldToCount(field);
  if ((field = fields.nextField()).empty()) return;
  definition.startDate = fieldToDate(field);
}

}  // namespace

DefinitionRead readIndexDefinition(TextFile& file, LineBuffer& line, FieldSplitter& fields,
                                   IndexDefinition& definition) {
  readHeader(file, line, fields, definition);
  if (definition.constituentCount == 0) return DefinitionRead::kNoConstituents;
  definition.constituents.assign(definition.constituentCount, ConstituentEntry{});
  // Exactly one read attempt per entry, also past the end of the file.
  for (ConstituentEntry& entry : definition.constituents) {
    if (!file.readLine(line)) continue;
    std::string_view field = fields.firstField(line);
    if (field.empty()) continue;
    entry.name.assign(field);
    if ((field = fields.nextField()).empty()) continue;
    entry.weight = narrowToFloat(fieldToReal(field));
  }
  return DefinitionRead::kRead;
}

NameTable::NameTable(const IndexDefinition& definition) {
  // At most a quarter full, so that a miss, the common case, mostly ends at its
  // first probe.
  const std::size_t names = definition.constituents.size() + 1;
  const std::size_t size = std::bit_ceil(names * 4);
  // 16 bits a name, but no more than the first-level cache holds well (32 KiB).
  const std::size_t filterBits = std::clamp<std::size_t>(std::bit_ceil(names * 16), 64, 1 << 18);
  filter_.assign(filterBits / 64, 0);
  filterShift_ = 64 - std::countr_zero(filterBits);
  shortKeys_.assign(size, 0);
  shortMatches_.resize(size);
  tags_.assign(size, 0);
  buckets_.resize(size);
  mask_ = size - 1;
  shift_ = 64 - std::countr_zero(size);
  if (!definition.indexName.empty()) insert(definition.indexName).isIndex = true;
  for (const ConstituentEntry& entry : definition.constituents) {
    if (entry.name.empty()) continue;  // a field is never empty: matches no row
    NameMatch& match = insert(entry.name);
    if (!match.constituent) match.constituent = &entry;  // the first entry wins
  }
}

NameMatch& NameTable::insert(std::string_view name) {
  if (name.size() <= SHORT_NAME_MAX) {
    const std::uint64_t key = shortKeyOf(name);
    const std::uint64_t h = key * kMultiplier;
    for (std::size_t i = slotOf(h);; i = (i + 1) & mask_) {
      if (shortKeys_[i] == 0) {
        shortKeys_[i] = key;
        const auto bit = static_cast<std::size_t>(h >> filterShift_);
        filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      }
      if (shortKeys_[i] == key) return shortMatches_[i];
    }
  }
  const std::uint64_t h = hashLong(name);
  const std::uint16_t tag = tagOf(h);
  for (std::size_t i = slotOf(h);; i = (i + 1) & mask_) {
    if (tags_[i] == 0) {
      tags_[i] = tag;
      buckets_[i].name = name;
      return buckets_[i].match;
    }
    if (tags_[i] == tag && buckets_[i].name == name) return buckets_[i].match;
  }
}

}  // namespace kestrum
