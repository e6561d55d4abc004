#include "hash_key.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <random>

#if defined(__linux__) || defined(__APPLE__)
#include <sys/random.h>
#define KESTRUM_GETENTROPY 1
#endif

namespace kestrum {
namespace {

// The finalizer of splitmix64: every bit of x moves about half of the result's.
std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

std::uint64_t runSeed() {
  std::uint64_t seed =
      mix(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  int local = 0;
  seed = mix(seed ^ reinterpret_cast<std::uintptr_t>(&local));
  seed = mix(seed ^ reinterpret_cast<std::uintptr_t>(&runSeed));
#ifdef KESTRUM_GETENTROPY
  // One system call. std::random_device would first ask the processor whether
  // it makes random numbers itself, and in a virtual machine each such question
  // traps to the host (docs/performance.md, Start and end of a run: the hash seed
  // from getentropy).
  std::uint64_t random = 0;
  if (getentropy(&random, sizeof random) == 0) return mix(seed ^ random);
#endif
  try {
    std::random_device device;
    seed = mix(seed ^ (std::uint64_t{device()} << 32 | device()));
  } catch (const std::exception&) {
    // No random device: the clock and the addresses still differ from run to run.
  }
  return seed;
}

}  // namespace

HashKey hashKeyOf(std::uint64_t seed) {
  constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15u;
  HashKey key;
  key.offset = mix(seed + kGolden);
  key.multiplier = mix(seed + 2 * kGolden) | 1;
  return key;
}

HashKey freshHashKey() {
  static const std::uint64_t seed = runSeed();
  static std::atomic<std::uint64_t> drawn{0};
  return hashKeyOf(seed + 2 * 0x9e3779b97f4a7c15u * drawn.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace kestrum
