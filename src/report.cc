#include "report.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "decimal_format.h"
#include "extended_real.h"

namespace kestrum {
namespace {

// The fields are written in place, into room made in the line for the longest
// they can be, each behind spaces set at once for its width, and numbers two
// digits a step, rather than appended to the string piece by piece and padding by
// padding, one digit a step (docs/performance.md, The report: fields written in
// place).

// Writes the n characters from text right-aligned in width columns at out, or
// whole where they are more; returns the end.
char* putRight(char* out, const char* text, std::size_t n, std::size_t width) {
  std::memset(out, ' ', width);
  if (n < width) out += width - n;
  for (std::size_t i = 0; i < n; ++i) *out++ = text[i];
  return out;
}

// The same, left-aligned.
char* putLeft(char* out, const char* text, std::size_t n, std::size_t width) {
  std::memset(out, ' ', width);
  for (std::size_t i = 0; i < n; ++i) out[i] = text[i];
  return out + (n < width ? width : n);
}

// "00" to "99", two characters each.
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

std::size_t digitCount(std::uint32_t value) {
  std::size_t n = 1;
  for (std::uint64_t limit = 10; value >= limit; limit *= 10) ++n;
  return n;
}

char* putUnsigned(char* out, std::uint32_t value, std::size_t width) {
  const std::size_t n = digitCount(value);
  std::memset(out, ' ', width);
  char* const end = out + (n < width ? width : n);
  char* p = end;
  for (; value >= 10; value /= 100) {
    const std::size_t pair = 2 * (value % 100);
    *--p = DIGIT_PAIRS[pair + 1];
    *--p = DIGIT_PAIRS[pair];
  }
  if (p != end - n) *--p = static_cast<char>('0' + value);
  return end;
}

char* putFixed2(char* out, float value, std::size_t width) {
  char text[FIXED2_MAX_SIZE];
  return putRight(out, text, formatFixed2(value, text), width);
}

}  // namespace

namespace detail {

void appendReportLine(const DaySlot& slot, std::string& line) {
  // The fields but the limit name: a date, a maximum and a count of up to ten
  // digits, two values of up to FIXED2_MAX_SIZE characters, the spaces, the
  // name's padding and the line feed.
  constexpr std::size_t FIELDS_MAX = 3 * 10 + 2 * FIXED2_MAX_SIZE + 5 + 10 + 1;
  const std::size_t before = line.size();
  line.resize(before + FIELDS_MAX + slot.limitName.size());
  char* const start = line.data() + before;
  char* p = putUnsigned(start, slot.date, 8);
  *p++ = ' ';
  p = putFixed2(p, slot.indexValue, 8);
  *p++ = ' ';
  p = putFixed2(p, slot.percentChange, 8);
  *p++ = ' ';
  p = putUnsigned(p, truncatedIntegerBits(slot.maxIndexes), 9);
  *p++ = ' ';
  p = putLeft(p, slot.limitName.data(), slot.limitName.size(), 10);
  *p++ = ' ';
  p = putUnsigned(p, slot.matchCount, 5);
  *p++ = '\n';
  line.resize(before + static_cast<std::size_t>(p - start));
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
