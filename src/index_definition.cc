#include "index_definition.h"

#include <bit>
#include <cstring>
#include <new>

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

bool readIndexDefinition(TextFile& file, LineBuffer& line, FieldSplitter& fields,
                         IndexDefinition& definition) {
  readHeader(file, line, fields, definition);
  if (definition.constituentCount == 0) return false;
  try {
    definition.constituents.assign(definition.constituentCount, ConstituentEntry{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Exactly one read attempt per entry, also past the end of the file.
  for (ConstituentEntry& entry : definition.constituents) {
    if (!file.readLine(line)) continue;
    std::string_view field = fields.firstField(line);
    if (field.empty()) continue;
    entry.name.assign(field);
    if ((field = fields.nextField()).empty()) continue;
    entry.weight = narrowToFloat(fieldToReal(field));
  }
  return true;
}

NameTable::NameTable(const IndexDefinition& definition) {
  // At most half full, so that a miss ends after a probe or two.
  const std::size_t names = definition.constituents.size() + 1;
  const std::size_t size = std::bit_ceil(names * 2);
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
  const std::uint64_t h = hash(name);
  for (std::size_t i = static_cast<std::size_t>(h >> shift_);; i = (i + 1) & mask_) {
    Bucket& b = buckets_[i];
    if (b.name.data() == nullptr) {
      b.name = name;
      b.hash = h;
      return b.match;
    }
    if (b.hash == h && b.name == name) return b.match;
  }
}

// Mixes the length and the first and last eight bytes (overlapping for short
// names), then the middle for long ones; the top bits pick the bucket.
std::uint64_t NameTable::hash(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t a = 0, b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    for (std::size_t i = 8; i + 8 < n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      a = (a ^ w) * 0x9e3779b97f4a7c15u;
    }
  } else if (n >= 4) {
    std::uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = static_cast<unsigned char>(p[0]) |
        static_cast<unsigned>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<unsigned>(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  std::uint64_t h = (a ^ (b << 32 | b >> 32) ^ n) * 0x9e3779b97f4a7c15u;
  return h ^ (h >> 29);
}

}  // namespace kestrum
