// Keys for the hash tables that hold names and dates read from the input. Each
// table draws its own key when it is built, from a seed that changes from run to
// run, so that no file can be written to make its names or dates collide. What a
// table finds never depends on its key: only how many buckets a look-up visits.
#ifndef KESTRUM_HASH_KEY_H_
#define KESTRUM_HASH_KEY_H_

#include <cstdint>

namespace kestrum {

struct HashKey {
  std::uint64_t offset = 0;
  std::uint64_t multiplier = 1;  // always odd, so that multiplying loses no bit
};

// A key not handed out before in this run. The run's seed comes from the
// system's random bytes (getentropy on Linux and macOS, std::random_device
// elsewhere), mixed with the clock and the addresses the loader chose; when
// there are none to be had, from the clock and the addresses alone.
HashKey freshHashKey();

// The key a table built with seed would draw; the same seed, the same key. For
// tests that try one table under many keys.
HashKey hashKeyOf(std::uint64_t seed);

}  // namespace kestrum

#endif  // KESTRUM_HASH_KEY_H_
