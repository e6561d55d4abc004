// Holds the 64-bit steps to the x87 unit on many random pairs, on several threads:
// for each pair x / w the quotient (all 64 bits), its narrowings to double and to
// single precision, and the two roundings at once; for every fourth pair also the
// change of one double against another. Pair i is drawn from i alone, so a run
// checks the same pairs on any number of threads.
//   extended_sweep [--pairs N] [--threads T]      (defaults: 10^9 pairs, all threads)
// Exits with 1 after a mismatch (the first few are shown), with 77 where long
// double is not the x87 format, so there is nothing to hold the steps to.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "extended_real.h"
#include "x87_reference.h"

namespace {

#if KESTRUM_X87_REFERENCE
constexpr std::uint64_t kChunk = std::uint64_t{1} << 16;
constexpr std::uint64_t kMismatchesShown = 20;

// SplitMix64: a well-mixed word from a counter.
std::uint64_t mixed(std::uint64_t counter) {
  std::uint64_t z = counter + 0x9e3779b97f4a7c15u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// Draws the operands of pair i: every bit pattern, normal values of moderate size,
// decimals as the year files hold them, and for the change divisors close to the
// dividend, where the subtraction cancels.
struct Pair {
  double x;
  float w;
  double b;  // the divisor of the change of x
};

Pair pairOf(std::uint64_t i) {
  const std::uint64_t r0 = mixed(4 * i), r1 = mixed(4 * i + 1), r2 = mixed(4 * i + 2),
                      r3 = mixed(4 * i + 3);
  Pair p{};
  switch (r3 % 4) {
    case 0:
      p.x = std::bit_cast<double>(r0);
      p.w = std::bit_cast<float>(static_cast<std::uint32_t>(r1));
      break;
    case 1:
      p.x = std::bit_cast<double>((r0 & 0x800fffffffffffffu) | ((1023 - 60 + r2 % 120) << 52));
      p.w = std::bit_cast<float>((static_cast<std::uint32_t>(r1) & 0x807fffffu) |
                                 static_cast<std::uint32_t>(127 - 40 + (r2 >> 32) % 80) << 23);
      break;
    default:
      p.x = static_cast<double>(r0 % 10000000000u) / static_cast<double>(1 + r2 % 100000);
      p.w = static_cast<float>(static_cast<double>(1 + r1 % 10000000) /
                               static_cast<double>(1 + (r2 >> 32) % 100000));
      break;
  }
  p.b = (r3 >> 8) % 2 ? std::bit_cast<double>(mixed(r0 ^ r1))
                      : p.x * (1 + static_cast<double>((r3 >> 16) % 4001) * 1e-12 - 2e-9);
  return p;
}

#endif

int usage() {
  std::cerr << "usage: extended_sweep [--pairs N] [--threads T]\n";
  return 2;
}

bool parseCount(std::string_view text, std::uint64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value != 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t pairs = 1000000000;
  std::uint64_t threadCount = std::max(1u, std::thread::hardware_concurrency());
  for (int a = 1; a < argc; a += 2) {
    const std::string_view option(argv[a]);
    if (a + 1 >= argc) return usage();
    if (option == "--pairs") {
      if (!parseCount(argv[a + 1], pairs)) return usage();
    } else if (option == "--threads") {
      if (!parseCount(argv[a + 1], threadCount)) return usage();
    } else {
      return usage();
    }
  }
#if !KESTRUM_X87_REFERENCE
  std::cout << "no x87 unit here: nothing to sweep against\n";
  return 77;
#else
  using namespace kestrum;
  if (!x87::available()) {
    std::cout << "the x87 unit does not round to 64 bits here: nothing to sweep against\n";
    return 77;
  }

  std::atomic<std::uint64_t> nextIndex{0};
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint64_t> doubleTies{0};
  std::mutex reportMutex;

  auto report = [&](std::uint64_t i, const Pair& p, const char* what) {
    if (mismatches.fetch_add(1) >= kMismatchesShown) return;
    std::ostringstream line;
    line << "mismatch at pair " << i << " (" << what << "): " << std::hexfloat << p.x << " / "
         << p.w << ", change against " << p.b << "\n";
    std::lock_guard<std::mutex> lock(reportMutex);
    std::cout << line.str();
  };

  auto work = [&] {
    std::uint64_t ties = 0;
    for (;;) {
      const std::uint64_t begin = nextIndex.fetch_add(kChunk);
      if (begin >= pairs) break;
      const std::uint64_t end = std::min(begin + kChunk, pairs);
      for (std::uint64_t i = begin; i < end; ++i) {
        const Pair p = pairOf(i);
        const Extended want = x87::quotient(p.x, p.w);
        const Extended got = quotientOf(p.x, p.w);
        if (!(got == want)) report(i, p, "quotient");
        const double wantDouble = x87::narrowToDouble(want);
        const float wantFloat = x87::narrowToFloat(want);
        const std::uint64_t doubleBits = std::bit_cast<std::uint64_t>(wantDouble);
        const std::uint32_t floatBits = std::bit_cast<std::uint32_t>(wantFloat);
        if (std::bit_cast<std::uint64_t>(narrowToDouble(got)) != doubleBits ||
            std::bit_cast<std::uint32_t>(narrowToFloat(got)) != floatBits) {
          report(i, p, "narrowing");
        }
        const NarrowedQuotient both = narrowedQuotientOf(p.x, p.w);
        if (std::bit_cast<std::uint64_t>(both.toDouble) != doubleBits ||
            std::bit_cast<std::uint32_t>(both.toFloat) != floatBits) {
          report(i, p, "narrowed quotient");
        }
        if (want.isFinite() && (want.significand & 0x7ff) == 0x400) ++ties;
        if (i % 4 == 0 && std::bit_cast<std::uint32_t>(percentChangeOf(p.x, p.b)) !=
                              std::bit_cast<std::uint32_t>(x87::percentChange(p.x, p.b))) {
          report(i, p, "change");
        }
      }
      checked.fetch_add(end - begin);
    }
    doubleTies.fetch_add(ties);
  };

  const auto start = std::chrono::steady_clock::now();
  std::cout << "checking " << pairs << " pairs on " << threadCount << " threads\n" << std::flush;
  std::vector<std::thread> threads;
  for (std::uint64_t t = 0; t < threadCount; ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::cout << checked.load() << " pairs checked (" << (checked.load() + 3) / 4
            << " of them also as a change), " << doubleTies.load()
            << " quotients ending on a double tie, " << mismatches.load() << " mismatches, "
            << std::fixed << std::setprecision(1) << seconds << " s\n";
  return mismatches.load() == 0 ? 0 : 1;
#endif
}
