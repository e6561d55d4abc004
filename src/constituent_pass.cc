#include "constituent_pass.h"

#include "decimal_parse.h"
#include "extended_real.h"

namespace kestrum {
namespace detail {

DayLookup::DayLookup(const IndexDefinition& definition, const DayTable& table) {
  constituents_.reserve(definition.constituents.size());
  for (const ConstituentEntry& entry : definition.constituents) {
    if (!entry.name.empty()) constituents_.emplace(entry.name, &entry);  // keeps the first
  }
  slots_.reserve(table.usedSlots());
  for (std::size_t s = 1; s < table.slots.size(); ++s) slots_.emplace(table.slots[s].date, s);
}

// The test is made on the quotient rounded to double precision, the value stored
// is rounded to single precision from the extended quotient itself. So an equal
// quotient whose float rounding went up replaces the earlier one (1 / 3), and one
// whose rounding went down does not (7 / 10).
void offerQuotient(DaySlot& slot, const ConstituentEntry& entry, double x) {
  if (entry.weight == 0) return;  // no finite quotient: counted, never the limit
  const Extended q = quotientOf(x, entry.weight);
  const double dq = narrowToDouble(q);
  if (dq < static_cast<double>(slot.maxIndexes)) {  // false for NaN on either side
    slot.maxIndexes = narrowToFloat(q);
    slot.limitName = entry.name;
  }
}

void takeConstituentRow(std::string_view text, const IndexDefinition& definition,
                        const DayLookup& lookup, FieldSplitter& fields, DayTable& table) {
  std::string_view field = fields.firstField(text);
  if (field.empty()) return;
  const ConstituentEntry* entry = lookup.constituent(field);
  if (!entry) return;
  fields.nextField();  // column 2 is not read
  if ((field = fields.nextField()).empty()) return;
  const std::uint32_t date = fieldToDate(field);
  if (date < definition.startDate) return;
  const std::size_t s = lookup.slot(date);
  if (s == 0) return;
  DaySlot& slot = table.slots[s];
  ++slot.matchCount;  // counted before column 8 is looked at
  for (int column = 4; column <= 7; ++column) fields.nextField();
  if ((field = fields.nextField()).empty()) return;
  offerQuotient(slot, *entry, fieldToReal(field));
}

}  // namespace detail

WalkResult runConstituentPass(Platform& platform, const IndexDefinition& definition,
                              const YearRange& range, LineBuffer& line, DayTable& table) {
  const detail::DayLookup lookup(definition, table);
  FieldSplitter fields;
  return walkYearFiles(platform, range, line, [&](const LineBuffer& row) {
    detail::takeConstituentRow(row.text(), definition, lookup, fields, table);
  });
}

}  // namespace kestrum
