// Runs every float bit pattern through formatFixed2 and compares its text with the slow
// reference, on all hardware threads. "--stride N" checks only every N-th pattern.
// Reports each mismatch (the first few in full) and exits with 1 if there was any.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "decimal_format.h"

namespace {

// 2^32 does not fit in 32 bits, so indexes and counts are 64 bits wide.
constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
// Threads claim this many indexes at a time, which keeps them off the shared counter for most of
// their work.
constexpr std::uint64_t kChunk = std::uint64_t{1} << 16;
constexpr std::uint64_t kMismatchesShown = 20;

// Status 2 keeps a bad command line apart from 1, which means mismatches.
int usage() {
  std::cerr << "usage: exhaustive_format [--stride N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t stride = 1;
  if (argc == 3 && std::string_view(argv[1]) == "--stride") {
    const std::string_view text(argv[2]);
    // The whole text must be a number: "10x" stops short of the end, a minus sign or an overflow
    // sets ec, and a stride of 0 would divide by zero below.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), stride);
    if (ec != std::errc() || end != text.data() + text.size() || stride == 0) return usage();
  } else if (argc != 1) {
    return usage();
  }

  // Rounded up so that a last partial step counts: a stride of 3 gives 1431655766 indexes, and the
  // last one is pattern 4294967295.
  const std::uint64_t total = (kPatterns + stride - 1) / stride;
  // hardware_concurrency returns 0 when the number is not known.
  const unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> nextIndex{0};
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<unsigned> running{threadCount};
  std::mutex reportMutex;

  auto work = [&] {
    char fast[kestrum::FIXED2_MAX_SIZE];
    char slow[kestrum::FIXED2_MAX_SIZE];
    for (;;) {
      // fetch_add gives each chunk to one thread only; a start at or past total ends the thread.
      const std::uint64_t begin = nextIndex.fetch_add(kChunk);
      if (begin >= total) break;
      const std::uint64_t end = std::min(begin + kChunk, total);
      for (std::uint64_t i = begin; i < end; ++i) {
        const auto bits = static_cast<std::uint32_t>(i * stride);
        const float value = std::bit_cast<float>(bits);
        const std::string_view got(fast, kestrum::formatFixed2(value, fast));
        const std::string_view want(slow, kestrum::detail::referenceFixed2(value, slow));
        // The counter moves only on a mismatch, and its old value decides about printing, so later
        // mismatches are still counted after the first 20 are shown.
        if (got != want && mismatches.fetch_add(1) < kMismatchesShown) {
          std::lock_guard<std::mutex> lock(reportMutex);
          std::cout << "mismatch: bits 0x" << std::hex << std::setw(8) << std::setfill('0') << bits
                    << std::dec << " value " << std::hexfloat << value << std::defaultfloat
                    << ": formatFixed2 \"" << got << "\", reference \"" << want << "\"\n";
        }
      }
      checked.fetch_add(end - begin);
    }
    // Comes after the thread's last addition to checked, so the main loop ends with that count
    // complete.
    running.fetch_sub(1);
  };

  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::cout << "checking " << total << " float patterns (stride " << stride << ") on "
            << threadCount << " threads\n";
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < threadCount; ++t) threads.emplace_back(work);

  auto lastReport = std::chrono::steady_clock::now();
  // Wakes every 100 ms to notice the end soon, but prints no more than once in 30 s.
  while (running.load() != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (std::chrono::steady_clock::now() - lastReport >= std::chrono::seconds(30)) {
      lastReport = std::chrono::steady_clock::now();
      // Shared with the mismatch lines: both change the format flags of std::cout, so mixing them
      // would garble numbers as well as text.
      std::lock_guard<std::mutex> lock(reportMutex);
      std::cout << "  " << checked.load() << " of " << total << " after " << std::fixed
                << std::setprecision(0) << seconds() << std::defaultfloat << " s\n"
                << std::flush;
    }
  }
  for (std::thread& thread : threads) thread.join();

  std::cout << checked.load() << " patterns checked, " << mismatches.load() << " mismatches, "
            << std::fixed << std::setprecision(1) << seconds() << " s\n";
  return mismatches.load() == 0 ? 0 : 1;
}
