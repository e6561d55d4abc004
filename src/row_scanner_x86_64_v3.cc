// The copy of the scan's loop in the instructions of x86-64-v3 (scan_copies.h):
// the generic loop of row_scanner.h, compiled here in a target region that
// covers the whole of it.
//
// Every header but row_scanner.h comes before the region: their inline
// functions are then compiled here for the build's target, as in every other
// file, and whichever copy of one the linker keeps runs on every processor.
// What row_scanner.h instantiates here is over a kernel of this file's own
// (V3Kernel), so that none of it is shared with another file.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "constituent_pass.h"
#include "day_table.h"
#include "decimal_parse.h"
#include "index_definition.h"
#include "input.h"
#include "line_rules.h"
#include "name_table.h"
#include "row_columns.h"
#include "run_fold.h"
#include "scan_copies.h"
#include "scan_kernel.h"
#include "scan_kernels.h"

#ifdef KESTRUM_X86_64_V3_LOOP

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

#include "row_scanner.h"

namespace kestrum {
namespace {

struct V3Kernel : X86_64V3Kernel {};

constexpr ScanCopy kX86_64V3Copy{"x86-64-v3", &scanRows<V3Kernel, OneLineWalk>,
                                 &scanRows<V3Kernel, TwoLineWalk>};

}  // namespace
}  // namespace kestrum

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace kestrum {

const ScanCopy* x86_64V3ScanCopy() { return &kX86_64V3Copy; }

}  // namespace kestrum

#else

namespace kestrum {

const ScanCopy* x86_64V3ScanCopy() { return nullptr; }

}  // namespace kestrum

#endif
