// Which scan kernels this build has, and which of them each copy of the scan's
// loop reads with. Every test of the compiler's target for the kernels is made
// here, once: each kernel's header and the scanner include this one first, so
// that they all see the same answer whatever order they are included in.
#ifndef KESTRUM_SCAN_KERNEL_DETECTION_H_
#define KESTRUM_SCAN_KERNEL_DETECTION_H_

// A second copy of the scan's loop in the instructions of x86-64-v3 (AVX2, BMI1,
// BMI2, POPCNT), compiled beside the one for the build's target
// (row_scanner_x86_64_v3.cc), needs the compiler's target attributes.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER)
#define KESTRUM_X86_64_V3_LOOP 1
#endif

// The build's target has those instructions itself: then every processor it runs
// on has them, and the second copy need not be asked for.
#if defined(KESTRUM_X86_64_V3_LOOP) && defined(__AVX2__) && defined(__BMI__) && \
    defined(__BMI2__) && defined(__POPCNT__)
#define KESTRUM_TARGET_HAS_X86_64_V3 1
#endif

// 16 bytes at a time, wherever the target has SSE2 (scan_kernel_sse2.h).
#ifdef __SSE2__
#define KESTRUM_SSE2_KERNEL 1
#endif

// The SSE2 kernel with column 8's digits in the newer instructions, for the
// second copy of the loop (scan_kernel_sse2.h).
#if defined(KESTRUM_SSE2_KERNEL) && defined(KESTRUM_X86_64_V3_LOOP)
#define KESTRUM_SSE2_KERNEL_V3 1
#endif

// 32 bytes at a time, for the second copy of the loop (scan_kernel_avx2.h). Not
// on Windows: GCC there cannot align the stack for spilling a 32-byte register,
// and would spill with an aligned store.
#if defined(KESTRUM_SSE2_KERNEL_V3) && !defined(_WIN32)
#define KESTRUM_AVX2_KERNEL 1
#endif

// 16 bytes at a time with NEON on 64-bit ARM (scan_kernel_neon.h).
#if defined(__aarch64__) && defined(__ARM_NEON)
#define KESTRUM_NEON_KERNEL 1
#endif

// The kernel of the loop in the build's instructions: that of the instruction set
// the compiler targets, or the portable one where there is none or where the
// build asks for it (KESTRUM_SCALAR_SCAN).
#if defined(KESTRUM_SCALAR_SCAN)
#define KESTRUM_NATIVE_KERNEL ScalarKernel
#elif defined(__AVX2__) && defined(KESTRUM_AVX2_KERNEL)
#define KESTRUM_NATIVE_KERNEL Avx2Kernel
#elif defined(KESTRUM_SSE2_KERNEL)
#define KESTRUM_NATIVE_KERNEL Sse2Kernel
#elif defined(KESTRUM_NEON_KERNEL)
#define KESTRUM_NATIVE_KERNEL NeonKernel
#else
#define KESTRUM_NATIVE_KERNEL ScalarKernel
#endif

// The kernel of the loop in the x86-64-v3 instructions, where it is compiled:
// AVX2's, or on Windows SSE2's with the newer digits; the portable one where the
// build asks for it.
#ifdef KESTRUM_X86_64_V3_LOOP
#if defined(KESTRUM_SCALAR_SCAN)
#define KESTRUM_X86_64_V3_KERNEL ScalarKernel
#elif defined(KESTRUM_AVX2_KERNEL)
#define KESTRUM_X86_64_V3_KERNEL Avx2Kernel
#else
#define KESTRUM_X86_64_V3_KERNEL Sse2KernelV3
#endif
#endif

#endif  // KESTRUM_SCAN_KERNEL_DETECTION_H_
