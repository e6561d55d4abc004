// The copy of the scan's loop in the build's instructions. This file holds
// nothing else, so that the compiler's inlining budget for a file, which a large
// one spends early, never leaves the loop's kernel or name look-up out of line.
#include "row_scanner.h"

#include "scan_kernels.h"

namespace kestrum {

const ScanCopy& buildTargetScanCopy() {
  static constexpr ScanCopy copy{"build target", &scanRows<NativeKernel, OneLineWalk>, nullptr};
  return copy;
}

}  // namespace kestrum
