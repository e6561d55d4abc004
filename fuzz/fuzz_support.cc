/*
 * Turns fuzz input into the files of a run held in memory, runs the program on them and checks
 * what must hold for the result. splitRunInput cuts the bytes, addRunFiles puts the pieces on a
 * platform, and runChecked runs it, checks the read log and passes the output on to the shape
 * checks. readAllLines tests the line reader alone. A broken property ends in fail, which aborts
 * the process, so code after a failed check does not run.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "day_table.h"
#include "driver.h"
#include "input.h"

namespace kestrum::fuzz {

void fail(const char* file, int line, const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  if (!detail.empty()) {
    // The length is passed along because a string_view need not end in a NUL.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

void checkEqual(std::string_view got, std::string_view want, const char* file, int line,
                const char* what) {
  if (got != want) fail(file, line, what, "got  " + escaped(got) + "\nwant " + escaped(want));
}

namespace {

// A format of the report's columns 2 and 3: a sign, then infinity, nan or digits
// with two decimals.
bool isFixed2Text(std::string_view t) {
  if (!t.empty() && t[0] == '-') t.remove_prefix(1);
  if (t == "infinity" || t == "nan") return true;
  // The shortest number is 0.00, four characters: -0.25 passes, while .25 and 1.5 do not.
  if (t.size() < 4 || t[t.size() - 3] != '.') return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i != t.size() - 3 && !isDigit(t[i])) return false;
  }
  return true;
}

bool isDigits(std::string_view t) {
  // all_of is true for an empty range, so empty text is refused separately.
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return isDigit(c); });
}

// Takes a right-aligned column of at least width characters and the blank after it
// from the front of line; gives its text without the padding, or nothing.
std::optional<std::string_view> takeColumn(std::string_view& line, std::size_t width) {
  const std::size_t blanks = std::min(line.find_first_not_of(' '), line.size());
  const std::size_t end = std::min(line.find(' ', blanks), line.size());
  const std::size_t text = end - blanks;
  // A padded column must end exactly at width, and only one without padding may run over. With
  // width 8, two blanks and 103.05 pass, as does 123456789, but a blank before 12345678 does not.
  // On refusal line is left unchanged.
  if (text == 0 || end < width || (blanks != 0 && end != width)) return std::nullopt;
  if (end == line.size()) return std::nullopt;  // no blank after the column
  const std::string_view column = line.substr(blanks, text);
  line.remove_prefix(end + 1);
  return column;
}

// Checks one report line, CR LF removed: date (8), value (8), change (8), maximum
// (9) right-aligned, the name left-aligned in 10, the count right-aligned in 5.
void checkReportLine(std::string_view line) {
  const std::string whole(line);
  // The widths 8, 8, 8, 9, 10 and 5 make 48, and the five blanks between them 53.
  if (line.size() < 53) fail(__FILE__, __LINE__, "report line of 53 characters", escaped(whole));
  std::string_view rest = line;
  const auto date = takeColumn(rest, 8);
  const auto value = takeColumn(rest, 8);
  const auto change = takeColumn(rest, 8);
  const auto maximum = takeColumn(rest, 9);
  const bool columnsOk = date && isDigits(*date) && date->size() <= 10 && value &&
                         isFixed2Text(*value) && change && isFixed2Text(*change) && maximum &&
                         isDigits(*maximum) && maximum->size() <= 10;
  if (!columnsOk) fail(__FILE__, __LINE__, "report columns 1 to 4", escaped(whole));
  // The name column, at least 10 characters, its blank, then the count: five
  // characters, right-aligned.
  const bool tailOk = rest.size() >= 10 + 1 + 5 && rest[rest.size() - 6] == ' ';
  // Measured from the end, because a name may hold blanks or be longer than its column, so no
  // search for a blank would find the count. A count of blanks alone becomes empty text and fails
  // isDigits.
  const std::string_view count = rest.substr(rest.size() >= 5 ? rest.size() - 5 : 0);
  const std::size_t countBlanks = std::min(count.find_first_not_of(' '), count.size());
  if (!tailOk || !isDigits(count.substr(countBlanks))) {
    fail(__FILE__, __LINE__, "report columns 5 and 6", escaped(whole));
  }
}

bool isMessage(std::string_view line) {
  auto namesAFile = [&](std::string_view prefix) {
    return line.size() > prefix.size() && line.substr(0, prefix.size()) == prefix;
  };
  // The first two messages need a file name after the prefix; the others must match whole. sizeof
  // counts the closing NUL, so the 2 also drops the text's last character, as line comes without
  // its line end.
  return namesAFile(CANNOT_OPEN_TEXT) || namesAFile(CANNOT_READ_TEXT) ||
         line ==
             std::string_view(CANNOT_ALLOCATE_TEXT).substr(0, sizeof CANNOT_ALLOCATE_TEXT - 2) ||
         line == std::string_view(NO_LOCAL_DATE_TEXT).substr(0, sizeof NO_LOCAL_DATE_TEXT - 2);
}

}  // namespace

std::vector<std::string> readAllLines(const StoredFile& stored, bool* failed) {
  ReadLog log;
  std::vector<std::string> lines;
  {
    // The inner block destroys the file before log.open is checked below; the log is declared
    // outside, so it outlives the file.
    TextFile file(testing::openStoredFile(stored, log));
    LineBuffer line;
    while (file.readLine(line)) {
      FUZZ_CHECK(line.size <= MAX_LINE_CHARACTERS && line.data[line.size] == '\0');
      lines.emplace_back(line.data, line.size);
    }
    FUZZ_CHECK(!file.readLine(line));  // the end is sticky
    if (failed) *failed = file.readFailed();
  }
  FUZZ_CHECK(log.open == 0 && !log.readAfterEnd);
  FUZZ_CHECK(stored.disk || !log.readAfterCtrlZ);
  return lines;
}

RunInput splitRunInput(const std::uint8_t* data, std::size_t size) {
  RunInput input;
  if (size == 0) return input;
  // Bits 0 and 1 make the index and the year files pipes, bits 2 and 3 pick the chunk, bit 4 is
  // the console and bits 5 to 7 the fault. For example, 45 is an index pipe, chunk 129 and fault
  // 1.
  const std::uint8_t options = data[0];
  input.indexPipe = options & 1;
  input.yearPipe = options & 2;
  constexpr std::size_t kChunks[] = {0, 1, 7, 129};
  input.chunk = kChunks[(options >> 2) & 3];
  input.console = options & 16;
  input.fault = static_cast<Fault>(options >> 5);

  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> pieces;
  // At most MAX_DATA_YEARS cuts, so with the index as first piece there are no more years than
  // that; later separators stay as bytes of the last piece.
  while (pieces.size() < MAX_DATA_YEARS) {
    const std::size_t cut = rest.find(PIECE_SEPARATOR);
    if (cut == std::string_view::npos) break;
    pieces.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut + PIECE_SEPARATOR.size());
  }
  // Added even when empty, so pieces[0] exists.
  pieces.emplace_back(rest);
  input.index = std::move(pieces[0]);
  input.years.assign(std::make_move_iterator(pieces.begin() + 1),
                     std::make_move_iterator(pieces.end()));
  return input;
}

std::string dataYearName(std::size_t i) {
  return yearFileName(static_cast<std::uint16_t>(FIRST_DATA_YEAR + i));
}

void addRunFiles(const RunInput& input, MemoryPlatform& platform) {
  // Read sizes wander between 1 and the chunk, so that the readers meet every cut.
  auto add = [&](const std::string& name, bool disk) -> StoredFile& {
    StoredFile& stored = platform.files[name];
    stored.disk = disk;
    stored.chunk = input.chunk;
    stored.wander = true;
    return stored;
  };
  add("INDEX.CSV", !input.indexPipe).bytes = input.index;
  // Each year of the range gets an entry, empty unless a piece fills it below. input.fault is not
  // applied in this function.
  for (std::uint16_t year = FIRST_YEAR_FILE; year <= FIXED_YEAR; ++year) {
    add(yearFileName(year), !input.yearPipe);
  }
  // Some year files as if on storage, or half in memory, so that a threaded
  // reading reads them in turn, not in ranges: chosen by the input's sizes, which
  // leaves the option byte's meaning as it was.
  constexpr InMemory kInMemory[] = {InMemory::kAll, InMemory::kNone, InMemory::kFirstHalf};
  for (std::size_t i = 0; i < input.years.size(); ++i) {
    StoredFile& stored = platform.files[dataYearName(i)];
    stored.bytes = input.years[i];
    // With an index of 10 bytes and a first year of 5, 15 % 3 = 0 picks kAll.
    stored.inMemory = kInMemory[(input.index.size() + input.years[i].size() + i) % 3];
  }
  platform.console = input.console;
}

RunResult runChecked(MemoryPlatform& platform, const std::vector<std::string>& arguments) {
  RunResult result;
  result.status = runKestrum(platform, arguments);
  result.out = platform.out;
  result.err = platform.err;
  const ReadLog& log = platform.log;
  FUZZ_CHECK(log.mostOpen <= 1 && log.open == 0);
  FUZZ_CHECK(!log.readAfterEnd && !log.readAfterCtrlZ);
  FUZZ_CHECK(platform.yearReads <= 1);
  FUZZ_CHECK(result.status == 0 || result.status == 1);
  // With outputRoom set, only the checks above apply.
  if (!platform.outputRoom) {
    FUZZ_CHECK_EQ(result.err, "");
    checkOutputShape(result);
  }
  return result;
}

void checkOutputShape(const RunResult& result) {
  const std::string& out = result.out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) {
      fail(__FILE__, __LINE__, "every LF comes after a CR", escaped(out));
    }
  }
  if (!out.empty() && !out.ends_with("\r\n")) {
    fail(__FILE__, __LINE__, "the output ends in CR LF", escaped(out));
  }
  std::vector<std::string_view> lines;
  for (std::string_view rest = out; !rest.empty();) {
    // Always found, since the output was just checked to end in CR LF; without that check, end + 2
    // would wrap around.
    const std::size_t end = rest.find("\r\n");
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  // A successful run may have no lines at all; a failed one must have exactly one.
  if (result.status == 0) {
    for (std::string_view line : lines) checkReportLine(line);
  } else if (lines.size() != 1 || !isMessage(lines[0])) {
    fail(__FILE__, __LINE__, "a failed run writes one message", escaped(out));
  }
}

}  // namespace kestrum::fuzz
