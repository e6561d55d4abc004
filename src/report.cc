#include "report.h"

#include <cstdint>

#include "decimal_format.h"
#include "extended_real.h"

namespace kestrum {
namespace {

void appendRight(std::string& line, std::string_view text, std::size_t width) {
  if (text.size() < width) line.append(width - text.size(), ' ');
  line.append(text);
}

void appendUnsigned(std::string& line, std::uint32_t value, std::size_t width) {
  char digits[10];
  std::size_t n = sizeof digits;
  do {
    digits[--n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  appendRight(line, std::string_view(digits + n, sizeof digits - n), width);
}

void appendFixed2(std::string& line, float value, std::size_t width) {
  char text[FIXED2_MAX_SIZE];
  appendRight(line, std::string_view(text, formatFixed2(value, text)), width);
}

}  // namespace

namespace detail {

void appendReportLine(const DaySlot& slot, std::string& line) {
  appendUnsigned(line, slot.date, 8);
  line += ' ';
  appendFixed2(line, slot.indexValue, 8);
  line += ' ';
  appendFixed2(line, slot.percentChange, 8);
  line += ' ';
  appendUnsigned(line, truncatedIntegerBits(slot.maxIndexes), 9);
  line += ' ';
  line += slot.limitName;
  if (slot.limitName.size() < 10) line.append(10 - slot.limitName.size(), ' ');
  line += ' ';
  appendUnsigned(line, slot.matchCount, 5);
  line += '\n';
}

}  // namespace detail

void writeReport(Output& out, const DayTable& table) {
  std::string line;
  for (std::size_t s = 1; s < table.slots.size(); ++s) {
    if (out.status() != WriteStatus::kOk) return;  // nobody is reading any more
    line.clear();
    detail::appendReportLine(table.slots[s], line);
    out.write(line);
  }
}

}  // namespace kestrum
