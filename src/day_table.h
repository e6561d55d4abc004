// The day table: one slot for every row of the index dated on or after the start
// date, in the order the year files give them (year_reading.h), the years whose
// files are read, and the index-row rule that makes a day of a row.
#ifndef KESTRUM_DAY_TABLE_H_
#define KESTRUM_DAY_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index_definition.h"
#include "input.h"

namespace kestrum {

inline constexpr std::size_t SLOTS_PER_YEAR = 266;
inline constexpr float INITIAL_MAX_INDEXES = 900000000.0f;  // exact in single precision

// One trading day of the index.
struct DaySlot {
  std::uint16_t matchCount = 0;  // constituent rows of the day, modulo 65536
  std::uint32_t date = 0;        // YYYYMMDD, as the index row gives it
  std::string_view limitName;    // the constituent that set maxIndexes; a view into
                                 // the ConstituentTable, which outlives the report
  float maxIndexes = INITIAL_MAX_INDEXES;
  float indexValue = 0;
  float percentChange = 0;
};

// Day slots in one block that grows by half at most, and in place where the
// allocator can: a large block is remapped rather than copied, so a table of many
// days needs little more memory than the days themselves, also while it grows.
// DaySlot is a plain record, so the block moves as bytes. The operations are
// those of a vector; a refused allocation throws std::bad_alloc and leaves the
// slots as they were.
class DaySlots {
 public:
  DaySlots() = default;
  DaySlots(const DaySlots& other) { *this = other; }
  DaySlots(DaySlots&& other) noexcept { swap(other); }
  DaySlots& operator=(const DaySlots& other);
  DaySlots& operator=(DaySlots&& other) noexcept {
    DaySlots gone(std::move(*this));
    swap(other);
    return *this;
  }
  ~DaySlots() { std::free(data_); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  DaySlot* begin() { return data_; }
  DaySlot* end() { return data_ + size_; }
  const DaySlot* begin() const { return data_; }
  const DaySlot* end() const { return data_ + size_; }
  DaySlot& operator[](std::size_t i) { return data_[i]; }
  const DaySlot& operator[](std::size_t i) const { return data_[i]; }

  // Room for exactly n slots, when there is less.
  void reserve(std::size_t n);
  void clear() { size_ = 0; }
  void resize(std::size_t n);
  DaySlot& emplace_back() { return *append(1); }
  void push_back(const DaySlot& slot) { *append(1) = slot; }
  // Adds the slots from first to last; past the room there is, the block grows to
  // half again its slots, or to just what they need when that is more.
  void append(const DaySlot* first, const DaySlot* last);

 private:
  void swap(DaySlots& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  // Makes room for n more slots at the end and returns the first, set to DaySlot{}.
  DaySlot* append(std::size_t n);

  DaySlot* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The index's days in the order the index pass met them. Slot 0 is never a day;
// slots 1 to usedSlots() are. The table grows past its first size when the year
// files hold more index rows than 266 a year.
struct DayTable {
  DaySlots slots;
  std::size_t usedSlots() const { return slots.empty() ? 0 : slots.size() - 1; }
};

// The years whose files are read, both included, ascending.
struct YearRange {
  std::uint16_t startYear = 0;
  std::uint16_t currentYear = 0;
};

// The year of a YYYYMMDD start date, cut to 16 bits.
constexpr std::uint16_t startYearOf(std::uint32_t startDate) {
  return static_cast<std::uint16_t>(startDate / 10000u);
}

// The year file's name: the year with at least four digits, then ".PRN" (0999.PRN).
std::string yearFileName(std::uint16_t year);

// Reserves 266 slots for every year of the range, slot 0 included. Returns false
// when the start year is later than the current year; memory refused throws
// std::bad_alloc.
bool allocateDayTable(const YearRange& range, DayTable& table);

// Appends the days from first to last to the table, in order. Where they do not
// fit, the table grows to half again what it holds, or to just what they need
// when that is more: past its first size, its room stays within 1.5 times its
// days. Throws std::bad_alloc when the memory is refused.
void appendDays(DayTable& table, const DaySlot* first, const DaySlot* last);

namespace detail {
// The index-row rule for one line; appends a day to days when the row qualifies.
void takeIndexRow(std::string_view text, const IndexDefinition& definition, FieldSplitter& fields,
                  std::vector<DaySlot>& days);
}  // namespace detail

}  // namespace kestrum

#endif  // KESTRUM_DAY_TABLE_H_
