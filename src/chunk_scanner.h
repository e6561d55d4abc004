// The reading's one way into the row scanner: the copy of the scan's loop that
// runs best on this processor (scan_copies.h), chosen once, and its walk from
// line to line, chosen scan by scan from the lines of the one before.
#ifndef KESTRUM_CHUNK_SCANNER_H_
#define KESTRUM_CHUNK_SCANNER_H_

#include <cstddef>
#include <limits>
#include <vector>

#include "scan_copies.h"

namespace kestrum {

// How a copy that has both walks goes from one line to the next (row_scanner.h,
// OneLineWalk and TwoLineWalk).
enum class LineWalk { kOneLine, kTwoLines };

// The copy that runs best here: the one in the x86-64-v3 instructions where it is
// compiled and the processor (and its operating system) has them, as every
// processor that the build targets does when they are in its target; else the
// one in the build's instructions. Asked of the processor once.
const ScanCopy& fastestScanCopy();

// Every copy that runs on this processor, the build target's first.
std::vector<const ScanCopy*> runnableScanCopies();

class ChunkScanner {
 public:
  // With byTheLines, the walk of each scan after the first is chosen by the lines
  // of the one before (nextWalk); else every scan walks by first.
  explicit ChunkScanner(const ScanRequest& request, LineWalk first = LineWalk::kTwoLines,
                        const ScanCopy& copy = fastestScanCopy(), bool byTheLines = true)
      : request_(request), copy_(copy), walk_(first), byTheLines_(byTheLines) {}

  // Scans as a ScanFunction does (scan_copies.h), by the walk of nextWalk.
  std::size_t scan(char* begin, std::size_t size, ScannedRows& out,
                   std::size_t maxRows = std::numeric_limits<std::size_t>::max());

  // The walk of the next scan, where the copy has both: by two lines after a scan
  // in which fewer than one line in TWO_LINE_WALK_BYTES bytes (one in two of a
  // year file's lines) was a constituent's row, a line over 64 bytes or a run of
  // lines without a comma; else by one line.
  LineWalk nextWalk() const { return walk_; }
  static constexpr std::size_t TWO_LINE_WALK_BYTES = 96;

 private:
  const ScanRequest request_;
  const ScanCopy& copy_;
  LineWalk walk_;
  const bool byTheLines_;
};

}  // namespace kestrum

#endif  // KESTRUM_CHUNK_SCANNER_H_
