#include "constituent_pass.h"

#include <algorithm>
#include <bit>
#include <new>

#include "decimal_parse.h"
#include "extended_real.h"

namespace kestrum {
namespace detail {

SlotLookup::SlotLookup(const DayTable& table) : slots_(table.slots) {
  const std::size_t days = table.usedSlots();
  if (days == 0) return;
  // Slot numbers are 32-bit: a table of more days could not be held anyway.
  if (days >= UINT32_MAX) throw std::bad_alloc();
  const std::size_t count = std::bit_ceil(std::max<std::size_t>(2 * days, 16));
  buckets_.assign(count, 0);  // the one allocation; refused, it throws
  key_ = freshHashKey();
  mask_ = count - 1;
  shift_ = 64 - std::countr_zero(count);
  for (std::size_t s = 1; s <= days; ++s) {
    const std::uint32_t date = slots_[s].date;
    std::size_t i = homeOf(date);
    while (buckets_[i] != 0 && slots_[buckets_[i]].date != date) i = (i + 1) & mask_;
    // A later slot of the same date is never found.
    if (buckets_[i] == 0) buckets_[i] = static_cast<std::uint32_t>(s);
  }
}

void takeConstituentRow(std::string_view text, const IndexDefinition& definition,
                        const NameTable& names, const SlotLookup& slots, FieldSplitter& fields,
                        DayTable& table) {
  const NameMatch* match = names.find(fields.firstField(text));
  if (!match || !match->constituent) return;
  const std::optional<ConstituentRow> row =
      readConstituentRow(text, *match->constituent, definition.startDate, fields);
  if (!row) return;
  // Slot 0 is never a day, so 0 stands for a date without a slot and the row is dropped.
  if (std::size_t s = slots.slot(row->date)) applyConstituentRow(*row, table.slots[s]);
}

}  // namespace detail

std::optional<ConstituentRow> readConstituentRow(std::string_view text,
                                                 const ConstituentEntry& entry,
                                                 std::uint32_t startDate, FieldSplitter& fields) {
  // Starts again at column 1, which takeConstituentRow has already taken from the same splitter,
  // so that the calls below count columns from a known place.
  fields.firstField(text);
  fields.nextField();  // column 2 is not read
  const std::string_view dateField = fields.nextField();
  if (dateField.empty()) return std::nullopt;
  const std::uint32_t date = fieldToDate(dateField);
  if (date < startDate) return std::nullopt;
  for (int column = 4; column <= 7; ++column) fields.nextField();
  return constituentRowOf(entry, date, fields.nextField());
}

ConstituentRow constituentRowOf(const ConstituentEntry& entry, std::uint32_t date,
                                std::string_view quantity) {
  // Without column 8 the row keeps rows at 1 and hasQuotient false: it raises the day's count and
  // leaves the maximum alone.
  if (!quantity.empty()) return constituentRowOf(entry, date, fieldToReal(quantity));
  ConstituentRow row;
  row.entry = &entry;
  row.date = date;
  return row;
}

ConstituentRow constituentRowOf(const ConstituentEntry& entry, std::uint32_t date, double x) {
  ConstituentRow row;
  row.entry = &entry;
  row.date = date;
  // A zero weight gives no finite quotient: its rows are counted, never the limit.
  if (entry.weight != 0) {
    const NarrowedQuotient q = narrowedQuotientOf(x, entry.weight);
    row.hasQuotient = true;
    row.testedQuotient = q.toDouble;
    row.storedQuotient = q.toFloat;  // from the extended quotient itself
  }
  return row;
}

}  // namespace kestrum
