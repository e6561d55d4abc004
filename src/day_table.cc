#include "day_table.h"

#include "decimal_parse.h"
#include "extended_real.h"

namespace kestrum {

std::string yearFileName(std::uint16_t year) {
  char digits[5];
  int n = 0;
  for (unsigned v = year; v != 0 || n < 4; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  std::string name;
  while (n > 0) name += digits[--n];
  return name + ".PRN";
}

bool allocateDayTable(const YearRange& range, DayTable& table) {
  if (range.startYear > range.currentYear) return false;
  const std::size_t years = std::size_t{range.currentYear} - range.startYear + 1;
  table.slots.clear();
  table.slots.reserve(SLOTS_PER_YEAR * years);
  table.slots.emplace_back();  // slot 0, never a day
  return true;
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
  if (dividend.empty() || divisor.empty()) return;
  slot.percentChange = percentChangeOf(fieldToReal(dividend), fieldToReal(divisor));
  if ((field = fields.nextField()).empty()) return;
  slot.indexValue = narrowToFloat(fieldToReal(field));
}

}  // namespace detail

WalkResult runIndexPass(Platform& platform, const IndexDefinition& definition,
                        const YearRange& range, LineBuffer& line, DayTable& table) {
  FieldSplitter fields;
  return walkYearFiles(platform, range, line, [&](const LineBuffer& row) {
    detail::takeIndexRow(row.text(), definition, fields, table.slots);
  });
}

}  // namespace kestrum
