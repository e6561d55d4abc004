// The report: one fixed-width line per day slot, in the order of collection.
#ifndef KESTRUM_REPORT_H_
#define KESTRUM_REPORT_H_

#include <cstddef>
#include <string>

#include "day_table.h"
#include "output.h"

namespace kestrum {

// Writes slots 1 to usedSlots, one line each, nothing for an empty table. A line
// is date (8), indexValue (8), percentChange (8), maxIndexes as a whole number
// (9), limitName (10, left-aligned) and matchCount (5), one blank between, widths
// as minimums: a longer text is written whole and pushes the rest right.
void writeReport(Output& out, const DayTable& table);

namespace detail {
// Appends slot's report line, its "\n" included, to line.
void appendReportLine(const DaySlot& slot, std::string& line);
}  // namespace detail

}  // namespace kestrum

#endif  // KESTRUM_REPORT_H_
