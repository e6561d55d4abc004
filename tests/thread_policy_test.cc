#include "thread_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace kestrum {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The threads on machines of several sizes, asked for or one per processor: a
// processor is left to the reader and the applier from 12 on, and only there do
// the threads start all at once.
TEST(ThreadPolicy, ThreadsForTheProcessors) {
  const ThreadRequest byProcessors{0, 4 * kMiB, 16 * kMiB};
  const struct {
    ThreadRequest request;
    unsigned processors;
    ThreadPlan want;
  } cases[] = {
      {byProcessors, 1, {1, true, 4 * kMiB, UINT64_MAX}},
      {byProcessors, 2, {2, true, 4 * kMiB, UINT64_MAX}},
      {byProcessors, 4, {4, true, 4 * kMiB, UINT64_MAX}},
      {byProcessors, 11, {11, true, 4 * kMiB, UINT64_MAX}},
      {byProcessors, 12, {11, true, 4 * kMiB, 16 * kMiB}},
      {byProcessors, 15, {14, true, 4 * kMiB, 16 * kMiB}},
      {byProcessors, 64, {63, true, 4 * kMiB, 16 * kMiB}},
      // Asked for: started at once, whatever the machine.
      {{3, 4 * kMiB, 16 * kMiB}, 15, {3, false, 0, UINT64_MAX}},
      {{16, 4 * kMiB, 16 * kMiB}, 2, {16, false, 0, UINT64_MAX}},
      // No threshold: at once, one per processor.
      {{0, 0, 16 * kMiB}, 4, {4, false, 0, UINT64_MAX}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.request.threads << " threads asked, " << c.processors << " processors");
    const ThreadPlan got = planThreads(c.request, c.processors);
    EXPECT_EQ(got.threads, c.want.threads);
    EXPECT_EQ(got.whenAsked, c.want.whenAsked);
    EXPECT_EQ(got.threadsFrom, c.want.threadsFrom);
    EXPECT_EQ(got.allThreadsFrom, c.want.allThreadsFrom);
  }
}

// When a ring that starts its threads when asked starts them: at the year file
// that brings the bytes read to threadsFrom, or at the first pipe; all at once
// where that disk file holds allThreadsFrom bytes and the plan allows it.
TEST(ThreadPolicy, StartsAtTheFileThatMakesTheReadingLargeEnough) {
  const ThreadPlan many = planThreads({0, 4 * kMiB, 16 * kMiB}, 15);
  const ThreadPlan few = planThreads({0, 4 * kMiB, 16 * kMiB}, 4);
  const struct {
    const char* what;
    const ThreadPlan& plan;
    std::optional<std::uint64_t> bytes;  // none: a pipe
    std::uint64_t readAlone;
    ThreadStart want;
  } cases[] = {
      {"a small file", many, kMiB, 0, ThreadStart::kNotYet},
      {"an empty file", many, 0, 0, ThreadStart::kNotYet},
      {"one byte short", many, kMiB - 1, 3 * kMiB, ThreadStart::kNotYet},
      {"just enough after others", many, kMiB, 3 * kMiB, ThreadStart::kAsNeeded},
      {"enough alone", many, 4 * kMiB, 0, ThreadStart::kAsNeeded},
      {"large, many processors", many, 16 * kMiB, 0, ThreadStart::kAllAtOnce},
      {"large after others", many, 16 * kMiB, 3 * kMiB, ThreadStart::kAllAtOnce},
      {"large, few processors", few, 16 * kMiB, 0, ThreadStart::kAsNeeded},
      {"a pipe", many, std::nullopt, 0, ThreadStart::kAsNeeded},
      {"a pipe after others", few, std::nullopt, 3 * kMiB, ThreadStart::kAsNeeded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(threadStartAt(c.plan, c.bytes, c.readAlone), c.want);
  }
}

}  // namespace
}  // namespace kestrum
