// Arbitrary bytes as one input file, through the line reader, the field splitter
// and the conversions, each held to a slow reference written from the input rules.
//
// Input: one byte of options, then the file.
//   bit 0      the file is a pipe (the first Ctrl-Z ends it) instead of a disk file
//   bits 1-3   0: reads give all that is asked; n: reads give 1 to 2^n + 1 bytes
//   bit 4      a read fails once the share of the file given by bits 5-7 has been read
//   bits 5-7   that share, in eighths
// Properties:
//   - every delivered line has 1 to 127 characters; only the file's last line lacks
//     an LF, unless it has exactly 127 characters;
//   - the lines are the translated bytes (CR LF as LF; on disk a final Ctrl-Z
//     dropped; on a pipe nothing from the first Ctrl-Z on) cut after every LF and
//     after every 127 characters; a read failure gives a prefix of those lines;
//   - the fields are the non-empty comma-free runs of the line text, which ends at
//     the first zero byte;
//   - fieldToCount is the low 16 bits of fieldToDate; fieldToReal is the decimal
//     number of the field rounded by strtod, with the tool's digit and range rules and
//     its words for infinity and NaN; its fast path agrees with its exact path;
//   - formatFixed2 writes what the slow exact-decimal reference writes, for every
//     field's value and for floats taken from the raw bytes;
//   - sameName is byte equality.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "decimal_format.h"
#include "decimal_parse.h"
#include "extended_real.h"
#include "fuzz_support.h"
#include "input.h"
#include "x87_reference.h"

namespace kestrum::fuzz {
namespace {

// The line-end and Ctrl-Z rules applied one byte at a time.
std::string translate(std::string_view bytes, bool disk) {
  std::size_t end = bytes.size();
  if (disk) {
    if (end > 0 && bytes[end - 1] == CTRL_Z) --end;
  } else {
    end = std::min(bytes.find(CTRL_Z), end);
  }
  std::string text;
  for (std::size_t i = 0; i < end; ++i) {
    if (bytes[i] == '\r' && i + 1 < end && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

// The translated text cut after every LF and after every 127 characters.
std::vector<std::string> cutLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    current += c;
    if (c == '\n' || current.size() == MAX_LINE_CHARACTERS) {
      lines.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      if (i > start) fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

bool startsWithWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if ((text[i] | 0x20) != word[i]) return false;
  }
  return true;
}

// A decimal number as the real rule reads it: significant digits (at most 20, the
// first nonzero) and the power of ten of the digit string's end.
struct DecimalNumber {
  std::string digits;
  std::int64_t exp10 = 0;
};

// The real rule step by step; strtod does the rounding. number, when given, receives
// the digits of a decimal number that has a nonzero digit.
double referenceReal(std::string_view field, DecimalNumber* number) {
  std::size_t i = 0;
  while (i < field.size() && isBlank(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  auto digitAt = [&](std::size_t k) { return k < field.size() && isDigit(field[k]); };
  if (!digitAt(i) && !(i < field.size() && field[i] == '.' && digitAt(i + 1))) {
    const std::string_view word = field.substr(i);
    const double inf = std::numeric_limits<double>::infinity();
    if (startsWithWord(word, "inf")) return negative ? -inf : inf;
    if (startsWithWord(word, "nan")) {
      return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
    }
    return 0.0;
  }

  std::string all;  // integer and fraction digits
  while (digitAt(i)) all += field[i++];
  const auto pointAt = static_cast<std::int64_t>(all.size());
  if (i < field.size() && field[i] == '.') {
    ++i;
    while (digitAt(i)) all += field[i++];
  }
  std::int64_t exponent = 0;
  if (i < field.size() && (field[i] | 0x20) == 'e') {
    std::size_t k = i + 1;
    const bool negativeExponent = k < field.size() && field[k] == '-';
    if (k < field.size() && (field[k] == '+' || field[k] == '-')) ++k;
    // Far beyond every exponent that leaves a finite nonzero value.
    constexpr std::int64_t kCap = 1'000'000'000'000'000;
    for (; digitAt(k); ++k) exponent = std::min(exponent * 10 + (field[k] - '0'), kCap);
    if (negativeExponent) exponent = -exponent;
  }

  const std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return negative ? -0.0 : 0.0;
  DecimalNumber decimal;
  decimal.digits = all.substr(first, 20);
  // The value is 0.digits × 10^(point - first + exponent).
  const std::int64_t magnitude = pointAt - static_cast<std::int64_t>(first) + exponent;
  decimal.exp10 = magnitude - static_cast<std::int64_t>(decimal.digits.size());
  if (number) *number = decimal;

  double value = 0.0;
  if (magnitude > 400) {
    value = std::numeric_limits<double>::infinity();
  } else if (magnitude >= -400) {
    const std::string text = decimal.digits + "e" + std::to_string(decimal.exp10);
    value = std::strtod(text.c_str(), nullptr);
    if (value < DBL_MIN) value = 0.0;
  }
  return negative ? -value : value;
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::string hexBits(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (%016llx)", value,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

void checkFixed2(float value) {
  char fast[FIXED2_MAX_SIZE], slow[FIXED2_MAX_SIZE];
  const std::string_view got(fast, formatFixed2(value, fast));
  const std::string_view want(slow, detail::referenceFixed2(value, slow));
  if (got != want) {
    fail(__FILE__, __LINE__, "formatFixed2 == referenceFixed2",
         hexBits(value) + ": " + std::string(got) + " != " + std::string(want));
  }
}

// The integer steps against the x87 unit's, where there is one.
void checkExtendedSteps(double x, float w, double b) {
#if KESTRUM_X87_REFERENCE
  if (!x87::available()) return;
  const Extended want = x87::quotient(x, w);
  const Extended got = quotientOf(x, w);
  const std::uint64_t doubleBits = std::bit_cast<std::uint64_t>(x87::narrowToDouble(want));
  const std::uint32_t floatBits = std::bit_cast<std::uint32_t>(x87::narrowToFloat(want));
  const NarrowedQuotient both = narrowedQuotientOf(x, w);
  if (!(got == want) || std::bit_cast<std::uint64_t>(narrowToDouble(got)) != doubleBits ||
      std::bit_cast<std::uint32_t>(narrowToFloat(got)) != floatBits ||
      std::bit_cast<std::uint64_t>(both.toDouble) != doubleBits ||
      std::bit_cast<std::uint32_t>(both.toFloat) != floatBits) {
    fail(__FILE__, __LINE__, "quotientOf == the x87 quotient",
         hexBits(x) + " / " + hexBits(static_cast<double>(w)));
  }
  if (std::bit_cast<std::uint32_t>(percentChangeOf(x, b)) !=
      std::bit_cast<std::uint32_t>(x87::percentChange(x, b))) {
    fail(__FILE__, __LINE__, "percentChangeOf == the x87 change", hexBits(x) + ", " + hexBits(b));
  }
#else
  (void)x;
  (void)w;
  (void)b;
#endif
}

void checkField(std::string_view field, std::string_view previous) {
  FUZZ_CHECK(fieldToCount(field) == (fieldToDate(field) & 0xFFFFu));

  DecimalNumber number;
  const double got = fieldToReal(field);
  const double want = referenceReal(field, &number);
  if (!sameBits(got, want)) {
    fail(__FILE__, __LINE__, "fieldToReal == referenceReal",
         escaped(field) + ": " + hexBits(got) + " != " + hexBits(want));
  }
  if (!number.digits.empty()) {
    const double exact =
        detail::digitsToDouble(number.digits.data(), number.digits.size(), number.exp10);
    FUZZ_CHECK(sameBits(exact, std::fabs(want)));
    double fast = 0;
    if (number.digits.size() < 20 &&
        detail::fastPathToDouble(std::stoull(number.digits), number.exp10, &fast)) {
      FUZZ_CHECK(sameBits(fast, exact));
    }
  }
  checkFixed2(narrowToFloat(got));
  if (!previous.empty()) {
    const double other = fieldToReal(previous);
    checkExtendedSteps(got, narrowToFloat(other), other);
  }

  const std::string copy(field);
  FUZZ_CHECK(sameName(field, copy));
  FUZZ_CHECK(sameName(field, previous) ==
             (field.size() == previous.size() &&
              std::memcmp(field.data(), previous.data(), field.size()) == 0));
  if (!copy.empty()) {
    FUZZ_CHECK(!sameName(field, std::string_view(copy).substr(1)));
    std::string other = copy;
    other.back() = static_cast<char>(other.back() ^ 0x20);
    FUZZ_CHECK(!sameName(field, other));
  }
}

}  // namespace
}  // namespace kestrum::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrum;
  using namespace kestrum::fuzz;
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  StoredFile stored;
  stored.bytes.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  stored.disk = !(options & 1);
  if (const unsigned k = (options >> 1) & 7; k != 0) {
    stored.chunk = (std::size_t{1} << k) + 1;
    stored.wander = true;
  }
  if (options & 16) stored.failAfter = stored.bytes.size() * (options >> 5) / 8;

  bool failed = false;
  const std::vector<std::string> lines = readAllLines(stored, &failed);
  const std::vector<std::string> want = cutLines(translate(stored.bytes, stored.disk));
  // The file is read to its end, or on a pipe up to its first Ctrl-Z, so a failure
  // set before that shows, and then the lines are a prefix of the whole file's.
  const bool failureReached =
      stored.failAfter && (stored.disk || stored.bytes.find(CTRL_Z) >= *stored.failAfter);
  FUZZ_CHECK(failed == failureReached);
  FUZZ_CHECK(failed ? lines.size() <= want.size() : lines.size() == want.size());
  for (std::size_t i = 0; i < lines.size(); ++i) FUZZ_CHECK_EQ(lines[i], want[i]);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    FUZZ_CHECK(!line.empty() && line.size() <= MAX_LINE_CHARACTERS);
    FUZZ_CHECK(line.find('\n') == std::string::npos || line.find('\n') == line.size() - 1);
    if (line.back() != '\n' && i + 1 != lines.size()) {
      FUZZ_CHECK(line.size() == MAX_LINE_CHARACTERS);
    }
    joined += line;
  }
  if (!failed) FUZZ_CHECK_EQ(joined, translate(stored.bytes, stored.disk));

  FieldSplitter splitter;
  std::string_view previous;
  for (const std::string& raw : lines) {
    LineBuffer line;
    std::memcpy(line.data, raw.data(), raw.size());
    line.data[raw.size()] = '\0';
    line.size = raw.size();
    const std::string_view text = line.text();
    FUZZ_CHECK_EQ(text, std::string_view(raw).substr(0, raw.find('\0')));

    const std::vector<std::string_view> wantFields = splitFields(text);
    std::size_t n = 0;
    for (std::string_view field = splitter.firstField(line); !field.empty();
         field = splitter.nextField(), ++n) {
      FUZZ_CHECK(n < wantFields.size());
      FUZZ_CHECK(field.data() == wantFields[n].data() && field.size() == wantFields[n].size());
      checkField(field, previous);
      previous = field;
    }
    FUZZ_CHECK(n == wantFields.size());
    FUZZ_CHECK(splitter.nextField().empty());
    previous = {};  // the view dies with the line
  }

  // Floats from the raw bytes reach the corners that decimal fields rarely do.
  for (std::size_t i = 1; i + 4 <= size && i <= 4 * 64; i += 4) {
    std::uint32_t bits;
    std::memcpy(&bits, data + i, 4);
    checkFixed2(std::bit_cast<float>(bits));
  }
  for (std::size_t i = 1; i + 20 <= size && i <= 20 * 32; i += 20) {
    double x, b;
    std::uint32_t w;
    std::memcpy(&x, data + i, 8);
    std::memcpy(&w, data + i + 8, 4);
    std::memcpy(&b, data + i + 12, 8);
    checkExtendedSteps(x, std::bit_cast<float>(w), b);
  }
  return 0;
}
