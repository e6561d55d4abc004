// The slow references that the fast code is held against, written once for the
// tests, fuzzers and benchmarks: the line cutter, the two plain passes, and the
// comparison of day tables.
#ifndef KESTRUM_TESTING_REFERENCE_H_
#define KESTRUM_TESTING_REFERENCE_H_

#include <string>
#include <string_view>
#include <vector>

#include "day_table.h"
#include "index_definition.h"
#include "platform.h"

namespace kestrum::testing {

// What a Ctrl-Z does to the bytes: on disk the file's final one is dropped, on a
// pipe or device the first one ends the input; kOrdinary for bytes already cut by
// those rules.
enum class CtrlZRule { kDiskFile, kPipe, kOrdinary };

// The lines and pieces of bytes, byte by byte from the rules: CR LF reads as LF;
// the Ctrl-Z rule as given; a line of more than 127 characters comes out in
// pieces of 127. Zero bytes stay in.
std::vector<std::string> referenceLines(std::string_view bytes, CtrlZRule ctrlZ);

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
