// The slow references that the fast code is held against, written once for the
// tests, fuzzers and benchmarks: the line cutter, the walk over the year files
// line by line, the two plain passes over it, and the comparison of day tables.
#ifndef KESTRUM_TESTING_REFERENCE_H_
#define KESTRUM_TESTING_REFERENCE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "day_table.h"
#include "index_definition.h"
#include "input.h"
#include "name_table.h"
#include "platform.h"
#include "year_reading.h"

namespace kestrum::testing {

// What a Ctrl-Z does to the bytes: on disk the file's final one is dropped, on a
// pipe or device the first one ends the input; kOrdinary for bytes already cut by
// those rules.
enum class CtrlZRule { kDiskFile, kPipe, kOrdinary };

// The lines and pieces of bytes, byte by byte from the rules: CR LF reads as LF;
// the Ctrl-Z rule as given; a line of more than 127 characters comes out in
// pieces of 127. Zero bytes stay in.
std::vector<std::string> referenceLines(std::string_view bytes, CtrlZRule ctrlZ);

// Hands every row of every year file of the range, in order, to handler(line),
// opening each file only after the one before is closed. Stops at the first file
// that cannot be opened or read.
template <typename RowHandler>
WalkResult walkYearFiles(Platform& platform, const YearRange& range, LineBuffer& line,
                         RowHandler&& handler) {
  for (std::uint32_t year = range.startYear; year <= range.currentYear; ++year) {
    WalkResult result;
    result.fileName = yearFileName(static_cast<std::uint16_t>(year));
    std::unique_ptr<TextFile> file = openTextFile(platform, result.fileName);
    if (!file) {
      result.status = WalkResult::kCannotOpen;
      return result;
    }
    while (file->readLine(line)) handler(line);
    const bool failed = file->readFailed();
    closeTextFile(file);
    if (failed) {
      result.status = WalkResult::kCannotRead;
      return result;
    }
  }
  return {};
}

// The index pass: claims a slot for every row whose column 1 is the index's name
// and whose column 3 is a date not before the start date: columns 5 and 6 give
// percentChange, column 7 indexValue. Rows with fewer columns still claim their
// slot.
WalkResult runIndexPass(Platform& platform, const IndexDefinition& definition,
                        const YearRange& range, LineBuffer& line, DayTable& table);

// The constituent pass: updates matchCount, maxIndexes and limitName of slots 1
// to usedSlots from the constituent rows of every year file. limitName views the
// ConstituentTable's names, so the table must outlive the report.
WalkResult runConstituentPass(Platform& platform, const IndexDefinition& definition,
                              const NameTable& names, const YearRange& range, LineBuffer& line,
                              DayTable& table);

// The index pass and then the constituent pass, each over every year file.
struct PlainPasses {
  WalkResult walk;
  DayTable table;
};
PlainPasses plainPasses(Platform& platform, const IndexDefinition& definition,
                        const YearRange& range);

// Empty when the two tables hold the same days with the same bits; otherwise the
// first difference. A limit name must come from the same constituent entry, by
// its place in its definition, not merely have the same text.
std::string tableDifference(const DayTable& got, const IndexDefinition& gotDefinition,
                            const DayTable& want, const IndexDefinition& wantDefinition);

// text with every byte outside the printable ASCII range, and \ and ", written as
// \xNN, in double quotes.
std::string escaped(std::string_view text);

}  // namespace kestrum::testing

#endif  // KESTRUM_TESTING_REFERENCE_H_
