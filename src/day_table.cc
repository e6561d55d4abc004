/*
 * Builds the table of index days and names the year files. allocateDayTable empties the table,
 * reserves its first room and places slot 0; takeIndexRow turns lines into days in a separate
 * vector, and appendDays adds such days to the table. DaySlots keeps them in one realloc block, so
 * growth can invalidate pointers into it.
 */
#include "day_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "decimal_parse.h"
#include "extended_real.h"

namespace kestrum {

std::string yearFileName(std::uint16_t year) {
  char digits[5];
  int n = 0;
  // Digits come lowest first, padded to four: 999 yields 9, 9, 9, 0 and reads back as 0999. A
  // 16-bit year needs at most five.
  for (unsigned v = year; v != 0 || n < 4; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  std::string name;
  while (n > 0) name += digits[--n];
  return name + ".PRN";
}

bool allocateDayTable(const YearRange& range, DayTable& table) {
  if (range.startYear > range.currentYear) return false;
  // Both ends count: 2020 to 2022 is 3 years, so 798 slots, one of them slot 0.
  const std::size_t years = std::size_t{range.currentYear} - range.startYear + 1;
  table.slots.clear();
  table.slots.reserve(SLOTS_PER_YEAR * years);
  table.slots.emplace_back();  // slot 0, never a day
  return true;
}

static_assert(std::is_trivially_copyable_v<DaySlot> && std::is_trivially_destructible_v<DaySlot>,
              "DaySlots moves its slots as bytes");

DaySlots& DaySlots::operator=(const DaySlots& other) {
  if (this != &other) {
    clear();
    append(other.begin(), other.end());
  }
  return *this;
}

void DaySlots::reserve(std::size_t n) {
  if (n <= capacity_) return;
  if (n > SIZE_MAX / sizeof(DaySlot)) throw std::bad_alloc();
  // realloc keeps the slots, and remaps a large block instead of copying it.
  void* block = std::realloc(data_, n * sizeof(DaySlot));
  if (!block) throw std::bad_alloc();
  data_ = static_cast<DaySlot*>(block);
  capacity_ = n;
}

DaySlot* DaySlots::append(std::size_t n) {
  if (n > capacity_ - size_) {
    if (n > SIZE_MAX - size_) throw std::bad_alloc();
    // With 100 slots and no room left, one more reserves 150, while 80 more reserve 180.
    reserve(std::max(size_ + n, size_ + size_ / 2));
  }
  DaySlot* first = data_ + size_;
  for (std::size_t i = 0; i < n; ++i) new (first + i) DaySlot{};
  size_ += n;
  return first;
}

void DaySlots::append(const DaySlot* first, const DaySlot* last) {
  const auto n = static_cast<std::size_t>(last - first);
  if (n == 0) return;
  // The source must lie outside this block, because append(n) may move the block before the copy
  // reads.
  std::copy(first, last, append(n));
}

void DaySlots::resize(std::size_t n) {
  if (n <= size_) {
    size_ = n;
  } else {
    append(n - size_);
  }
}

void appendDays(DayTable& table, const DaySlot* first, const DaySlot* last) {
  table.slots.append(first, last);
}

namespace detail {

void takeIndexRow(std::string_view text, const IndexDefinition& definition, FieldSplitter& fields,
                  std::vector<DaySlot>& days) {
  std::string_view field = fields.firstField(text);
  if (field.empty() || !sameName(field, definition.indexName)) return;
  fields.nextField();  // column 2 is not read
  if ((field = fields.nextField()).empty()) return;
  const std::uint32_t date = fieldToDate(field);
  if (date < definition.startDate) return;

  DaySlot& slot = days.emplace_back();
  slot.date = date;
  fields.nextField();  // column 4 is not read
  const std::string_view dividend = fields.nextField();
  const std::string_view divisor = fields.nextField();
  // The day is already in days, so a row lacking either field still makes one, with percentChange
  // and indexValue left at 0.
  if (dividend.empty() || divisor.empty()) return;
  slot.percentChange = percentChangeOf(fieldToReal(dividend), fieldToReal(divisor));
  if ((field = fields.nextField()).empty()) return;
  slot.indexValue = narrowToFloat(fieldToReal(field));
}

}  // namespace detail

}  // namespace kestrum
