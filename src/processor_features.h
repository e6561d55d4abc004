// What the processor the tool runs on offers, for the choice of the copy of the
// scan's loop (chunk_scanner.h).
#ifndef KESTRUM_PROCESSOR_FEATURES_H_
#define KESTRUM_PROCESSOR_FEATURES_H_

namespace kestrum {

// Whether the processor and its operating system run the instructions of
// x86-64-v3 that the scan's second copy uses: AVX2 (with the 32-byte registers
// saved on a switch), BMI1, BMI2 and POPCNT. False on any other processor.
//
// Asked of the processor in three cpuid steps. The compiler's own check,
// __builtin_cpu_supports, has its runtime ask for every feature it knows at
// each start, before main; in a virtual machine each step traps to the host,
// which makes that check a part of a short run worth sparing (docs/performance.md,
// Start and end of a run: the processor asked only what the loop needs).
bool hasX86_64V3Instructions();

}  // namespace kestrum

#endif  // KESTRUM_PROCESSOR_FEATURES_H_
