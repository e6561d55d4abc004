// The constituent-row rule: every row of a constituent dated on one of the
// index's days is counted for that day and may lower the day's maxIndexes, the
// smallest quotient of column 8 by the constituent's weight, taking the
// constituent's name into limitName.
#ifndef KESTRUM_CONSTITUENT_PASS_H_
#define KESTRUM_CONSTITUENT_PASS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "day_table.h"
#include "hash_key.h"
#include "index_definition.h"
#include "input.h"
#include "name_table.h"

namespace kestrum {

// What a qualifying constituent row brings to its day: one more row, and perhaps
// a new maximum.
struct ConstituentRow {
  const ConstituentEntry* entry = nullptr;
  std::uint32_t date = 0;
  // Rows counted for the day: this one, and earlier rows of the same date folded
  // into it because they could not have replaced the maximum.
  std::uint32_t rows = 1;
  bool hasQuotient = false;   // column 8 is present and the weight is not zero
  float storedQuotient = 0;   // the quotient rounded to single precision, as a day keeps it
  double testedQuotient = 0;  // the quotient rounded to double precision, as it is compared
};

// Reads a row whose column 1 has matched entry: nothing when it has no column 3 or
// is dated before startDate. The quotient of column 8 by the weight is divided in
// extended precision and rounded from there to double and to single precision.
std::optional<ConstituentRow> readConstituentRow(std::string_view text,
                                                 const ConstituentEntry& entry,
                                                 std::uint32_t startDate, FieldSplitter& fields);

// The contribution of a row of entry dated date, whose column 8 is quantity, or
// empty when the row has none.
ConstituentRow constituentRowOf(const ConstituentEntry& entry, std::uint32_t date,
                                std::string_view quantity);

// The same for a row whose column 8 is present and reads as x (fieldToReal).
ConstituentRow constituentRowOf(const ConstituentEntry& entry, std::uint32_t date, double x);

// Counts row for day, and lowers the day's maximum to the row's quotient when that
// quotient, in double precision, lies strictly below it; NaN never replaces.
inline void applyConstituentRow(const ConstituentRow& row, DaySlot& day) {
  day.matchCount = static_cast<std::uint16_t>(day.matchCount + row.rows);  // modulo 65536
  // Tested in double precision against the stored float, stored in single
  // precision: so an equal quotient whose float rounding went up replaces the
  // earlier one (1 / 3), and one whose rounding went down does not (7 / 10).
  if (row.hasQuotient && row.testedQuotient < static_cast<double>(day.maxIndexes)) {
    day.maxIndexes = row.storedQuotient;
    day.limitName = row.entry->name;
  }
}

namespace detail {

// The lowest-numbered slot of every date, as the linear search from slot 1 finds it.
// A bucket holds a slot number alone and the date is read from the table, which
// must outlive the look-up and keep its slots where they are. Buckets at most
// half full, under a key drawn afresh so that no choice of dates lands in one
// place, take 8 to 16 bytes a day, and are made once, at their size: a map of
// dates to slots held several times that, and more while it grew (see
// docs/performance.md, Memory bounds).
class SlotLookup {
 public:
  explicit SlotLookup(const DayTable& table);
  SlotLookup(const SlotLookup&) = delete;
  SlotLookup& operator=(const SlotLookup&) = delete;

  // The slot number, or 0 when no day has that date.
  std::size_t slot(std::uint32_t date) const {
    if (buckets_.empty()) return 0;
    for (std::size_t i = homeOf(date);; i = (i + 1) & mask_) {
      const std::uint32_t s = buckets_[i];
      if (s == 0 || slots_[s].date == date) return s;
    }
  }
  // The bytes its buckets take. For tests.
  std::size_t bucketBytes() const { return buckets_.capacity() * sizeof(std::uint32_t); }

 private:
  // Multiply-shift under the look-up's key, then a fixed scramble so that the
  // top bits, which pick the bucket, depend on every bit of the product.
  std::size_t homeOf(std::uint32_t date) const {
    std::uint64_t h = (date ^ key_.offset) * key_.multiplier;
    h = (h ^ (h >> 32)) * 0xd6e8feb86659fd93u;
    return static_cast<std::size_t>(h >> shift_);
  }

  const DaySlots& slots_;
  std::vector<std::uint32_t> buckets_;  // slot numbers; 0 marks a free bucket
  HashKey key_;
  std::size_t mask_ = 0;
  int shift_ = 64;
};

// The constituent-row rule for one line, looked up and applied at once, as the
// plain pass of testing/reference.h takes it.
void takeConstituentRow(std::string_view text, const IndexDefinition& definition,
                        const NameTable& names, const SlotLookup& slots, FieldSplitter& fields,
                        DayTable& table);

}  // namespace detail
}  // namespace kestrum

#endif  // KESTRUM_CONSTITUENT_PASS_H_
