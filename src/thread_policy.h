// How many threads a reading scans on, and when they start: a reading of few
// bytes gains less from threads than their start costs, and on a machine of many
// processors the reader and the applier are better off with one of their own.
#ifndef KESTRUM_THREAD_POLICY_H_
#define KESTRUM_THREAD_POLICY_H_

#include <cstdint>
#include <optional>

namespace kestrum {

// From this many processors on, one is left to the reader and the applier,
// threads of their own, where the reading is bound by the memory more than by
// the processors: those two then seldom wait for a processor. Below it the
// processor is worth more as a scanning thread's (see docs/performance.md,
// Knobs: PROCESSOR_LEFT_FROM).
inline constexpr unsigned PROCESSOR_LEFT_FROM = 12;

// What a reading asks for: threads 0 for one per processor, read from
// threadsFrom bytes on, all at once from a year file of allThreadsFrom bytes.
struct ThreadRequest {
  unsigned threads = 0;
  std::uint64_t threadsFrom = 0;
  std::uint64_t allThreadsFrom = UINT64_MAX;
};

struct ThreadPlan {
  unsigned threads = 0;    // the ring's scanning threads
  bool whenAsked = false;  // they start once the reading is large enough
  std::uint64_t threadsFrom = 0;
  std::uint64_t allThreadsFrom = UINT64_MAX;  // never all at once
};

// The plan on a machine of `processors`: threads asked for start at once, and
// all of them; else one per processor, one fewer from PROCESSOR_LEFT_FROM on,
// started once the reading reaches threadsFrom bytes. They start all at once
// only where a processor is left to the reader and the applier: on fewer, the
// threads that the chunks do not yet need take the processors from those two.
ThreadPlan planThreads(const ThreadRequest& request, unsigned processors);

// For a ring whose threads start when asked, at a year file of `bytes` bytes to
// be read (none for a pipe or device, which may bring any number) after
// readAlone bytes read without them, below threadsFrom: whether they start now,
// and how. A disk file that tells no size brings none.
enum class ThreadStart { kNotYet, kAsNeeded, kAllAtOnce };
ThreadStart threadStartAt(const ThreadPlan& plan, std::optional<std::uint64_t> bytes,
                          std::uint64_t readAlone);

}  // namespace kestrum

#endif  // KESTRUM_THREAD_POLICY_H_
