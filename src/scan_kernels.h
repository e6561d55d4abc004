// Every scan kernel this build has (scan_kernel_detection.h decides which), and
// the names of those that the copies of the scan's loop read with.
#ifndef KESTRUM_SCAN_KERNELS_H_
#define KESTRUM_SCAN_KERNELS_H_

#include "scan_kernel_avx2.h"
#include "scan_kernel_detection.h"
#include "scan_kernel_neon.h"
#include "scan_kernel_scalar.h"
#include "scan_kernel_sse2.h"

namespace kestrum {

// The kernel of the loop in the build's instructions.
using NativeKernel = KESTRUM_NATIVE_KERNEL;

#ifdef KESTRUM_X86_64_V3_LOOP
// The kernel of the loop in the x86-64-v3 instructions.
using X86_64V3Kernel = KESTRUM_X86_64_V3_KERNEL;
#endif

}  // namespace kestrum

#endif  // KESTRUM_SCAN_KERNELS_H_
