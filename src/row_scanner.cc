#include "row_scanner.h"

namespace kestrum {

// The scanner of the tool's kernel, compiled here for every file that scans with
// it. This file holds nothing else, so that the compiler's inlining budget for a
// file, which a large one spends early, never leaves the loop's kernel or name
// look-up out of line.
template class RowScanner<NativeKernel>;

}  // namespace kestrum
