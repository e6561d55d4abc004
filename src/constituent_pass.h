// The constituent pass: the second walk over the year files. Every row of a
// constituent dated on one of the index's days is counted for that day and may
// lower the day's maxIndexes, the smallest quotient of column 8 by the
// constituent's weight, taking the constituent's name into limitName.
#ifndef KESTRUM_CONSTITUENT_PASS_H_
#define KESTRUM_CONSTITUENT_PASS_H_

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "day_table.h"
#include "index_definition.h"
#include "input.h"
#include "platform.h"

namespace kestrum {

// Updates matchCount, maxIndexes and limitName of slots 1 to usedSlots from the
// constituent rows of every year file; the slots must outlive nothing but the
// ConstituentTable, whose names limitName views.
WalkResult runConstituentPass(Platform& platform, const IndexDefinition& definition,
                              const YearRange& range, LineBuffer& line, DayTable& table);

namespace detail {

// The two searches of the pass as hash lookups with the results of the linear
// ones: the first table entry with a name, the lowest-numbered slot with a date.
class DayLookup {
 public:
  DayLookup(const IndexDefinition& definition, const DayTable& table);

  // The first entry named name, or null; an empty name matches nothing.
  const ConstituentEntry* constituent(std::string_view name) const {
    auto it = constituents_.find(name);
    return it == constituents_.end() ? nullptr : it->second;
  }
  // The lowest slot number with that date, or 0 when no day has it.
  std::size_t slot(std::uint32_t date) const {
    auto it = slots_.find(date);
    return it == slots_.end() ? 0 : it->second;
  }

 private:
  std::unordered_map<std::string_view, const ConstituentEntry*> constituents_;
  std::unordered_map<std::uint32_t, std::size_t> slots_;
};

// Lowers slot's maximum to x / weight when that quotient, in double precision,
// lies strictly below it; a zero weight and NaN never replace.
void offerQuotient(DaySlot& slot, const ConstituentEntry& entry, double x);

// The constituent-row rule for one line.
void takeConstituentRow(std::string_view text, const IndexDefinition& definition,
                        const DayLookup& lookup, FieldSplitter& fields, DayTable& table);

}  // namespace detail
}  // namespace kestrum

#endif  // KESTRUM_CONSTITUENT_PASS_H_
