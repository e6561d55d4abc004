/*
 * Turns a request into a plan of thread count and byte thresholds, against which a year file's
 * size is then weighed.
 */
#include "thread_policy.h"

namespace kestrum {

ThreadPlan planThreads(const ThreadRequest& request, unsigned processors) {
  ThreadPlan plan;
  if (request.threads != 0) {
    plan.threads = request.threads;
    return plan;
  }
  const bool leaveOne = processors >= PROCESSOR_LEFT_FROM;
  // 12 processors give 11 threads, and so do 11.
  plan.threads = leaveOne ? processors - 1 : processors;
  plan.whenAsked = request.threadsFrom > 0;
  plan.threadsFrom = request.threadsFrom;
  plan.allThreadsFrom = leaveOne ? request.allThreadsFrom : UINT64_MAX;
  return plan;
}

ThreadStart threadStartAt(const ThreadPlan& plan, std::optional<std::uint64_t> bytes,
                          std::uint64_t readAlone) {
  if (!bytes) return ThreadStart::kAsNeeded;
  // With threadsFrom 100 and 30 bytes read alone, a file of 70 is enough; readAlone above
  // threadsFrom would wrap the unsigned difference.
  if (*bytes < plan.threadsFrom - readAlone) return ThreadStart::kNotYet;
  return *bytes >= plan.allThreadsFrom ? ThreadStart::kAllAtOnce : ThreadStart::kAsNeeded;
}

}  // namespace kestrum
