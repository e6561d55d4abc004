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

// The lines and pieces of a file's bytes, byte by byte from the rules: CR LF
// reads as LF; on disk a final Ctrl-Z is dropped, on a pipe the first Ctrl-Z ends
// the input; a line of more than 127 characters comes out in pieces of 127.
// Zero bytes stay in.
std::vector<std::string> referenceLines(std::string_view bytes, bool disk);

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
