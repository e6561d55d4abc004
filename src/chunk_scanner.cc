/*
 * Picks a scan copy suited to the processor, then adapts the line walk from scan to scan: each
 * call runs by the walk left in walk_, and the share of heavy lines it met sets walk_ for the
 * next, so the order of calls on one ChunkScanner matters.
 */
#include "chunk_scanner.h"

#include "processor_features.h"
#include "scan_kernel_detection.h"

namespace kestrum {

const ScanCopy& fastestScanCopy() {
#if defined(KESTRUM_TARGET_HAS_X86_64_V3)
  return *x86_64V3ScanCopy();
#else
  static const ScanCopy& fastest =
      x86_64V3ScanCopy() && hasX86_64V3Instructions() ? *x86_64V3ScanCopy() : buildTargetScanCopy();
  return fastest;
#endif
}

std::vector<const ScanCopy*> runnableScanCopies() {
  std::vector<const ScanCopy*> copies{&buildTargetScanCopy()};
  if (&fastestScanCopy() != copies[0]) copies.push_back(&fastestScanCopy());
  return copies;
}

std::size_t ChunkScanner::scan(char* begin, std::size_t size, ScannedRows& out,
                               std::size_t maxRows) {
  const std::size_t rowsBefore = out.rows.size();
  std::size_t heavy = 0;
  const ScanFunction walked =
      walk_ == LineWalk::kTwoLines && copy_.twoLines ? copy_.twoLines : copy_.oneLine;
  const std::size_t scanned = walked(request_, begin, size, out, maxRows, heavy);
  if (copy_.twoLines && byTheLines_ && scanned != 0) {
    // The constituent rows taken are counted from the rows kept, which are few:
    // the walks pay nothing for them.
    for (std::size_t r = rowsBefore; r < out.rows.size(); ++r) heavy += out.rows[r].rows;
    // For 9600 bytes scanned, 99 heavy lines give 9504 and choose two lines; 100 give 9600, which
    // is not below, and choose one.
    walk_ = heavy * TWO_LINE_WALK_BYTES < scanned ? LineWalk::kTwoLines : LineWalk::kOneLine;
  }
  return scanned;
}

}  // namespace kestrum
