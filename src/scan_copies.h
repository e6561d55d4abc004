// The compiled copies of the scan's loop, and what a scan is handed and gives.
// One copy is in the build's instructions (row_scanner.cc); on x86-64 a second is
// in those that x86-64-v3 processors have, AVX2, BMI1, BMI2 and POPCNT
// (row_scanner_x86_64_v3.cc): the same rules in fewer instructions, with the
// AVX2 look at 64 bytes and the walk by two lines beside that by one. Both give
// the same rows: the newer instructions round every floating-point step as the
// older ones do, and no multiply and add is fused (CMakeLists.txt).
// chunk_scanner.h chooses among them.
#ifndef KESTRUM_SCAN_COPIES_H_
#define KESTRUM_SCAN_COPIES_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "constituent_pass.h"
#include "day_table.h"
#include "index_definition.h"
#include "name_table.h"
#include "run_fold.h"

namespace kestrum {

// What a scan found in a chunk.
struct ScannedRows {
  std::vector<DaySlot> days;         // index rows, in order
  std::vector<ConstituentRow> rows;  // constituent rows, in order, folded (run_fold.h)
  // Where set, the runs of the constituent rows go on from one scan to the next,
  // and the rows they count wait there until its owner flushes them: for a chunk
  // whose rows are applied in many scans, as rows of many dates in turn make it.
  // Where null, each scan folds on its own and flushes at its end.
  std::unique_ptr<RunFold> runs;

  // The rows and days, not the runs.
  void clear() {
    days.clear();
    rows.clear();
  }
};

// What a scan reads the rows for.
struct ScanRequest {
  const IndexDefinition& definition;
  const NameTable& names;
  // Without constituents, only the index's days are taken: for a reading whose
  // constituent rows are read again later.
  bool constituents = true;
};

// Scans the size bytes at begin into out, or the lines from begin up to the one
// with which out holds maxRows days and rows or more: returns the bytes scanned,
// which end after an LF when they are fewer than size, for the rest to be
// scanned by another call once out is emptied. Writes the bytes: a CR before an
// LF may become an LF, and the SCAN_PADDING bytes (scan_kernel.h) from
// begin + size are overwritten. Adds to rareLines the lines over 64 bytes and
// the runs of lines without a comma that it met.
using ScanFunction = std::size_t (*)(const ScanRequest& request, char* begin, std::size_t size,
                                     ScannedRows& out, std::size_t maxRows, std::size_t& rareLines);

// One copy of the loop: a function for each walk from line to line it has.
struct ScanCopy {
  const char* name;
  ScanFunction oneLine;
  ScanFunction twoLines;  // null for a copy that walks by one line alone
};

// The copy in the build's instructions, which runs wherever the tool does. It
// walks by one line alone: in the older instructions the walk by two lines does
// not pay (docs/performance.md, Rejected: the walk by two lines in the copy for
// the build's target).
const ScanCopy& buildTargetScanCopy();

// The copy in the x86-64-v3 instructions, null where it is not compiled. It may
// run only where the processor has them (hasX86_64V3Instructions).
const ScanCopy* x86_64V3ScanCopy();

}  // namespace kestrum

#endif  // KESTRUM_SCAN_COPIES_H_
