// How many allocation arenas the C library may keep where the process's address
// space is limited (ulimit -v). glibc gives a thread that finds the arenas busy
// one of its own, which reserves ARENA_RESERVE bytes of address space, and twice
// that for a moment while it is made. Under a limit, one that just fits leaves
// the reading too little for its own buffers and rows: a refusal then came at
// some limits and not at lower ones, where no arena fit. Allowed one for every
// four reserves of the limit, the arenas and the one being made take at most
// half of it: the rest is the reading's, whatever the limit.
#ifndef KESTRUM_ARENA_LIMIT_H_
#define KESTRUM_ARENA_LIMIT_H_

#include <cstdint>

namespace kestrum {

// glibc's HEAP_MAX_SIZE on 64-bit systems: twice the largest mmap threshold.
inline constexpr std::uint64_t ARENA_RESERVE = std::uint64_t{64} << 20;

// The arenas, the process's first included, for an address space of at most
// limit bytes: always the first, and one more for every 4 * ARENA_RESERVE.
constexpr std::uint64_t arenasWithin(std::uint64_t limit) {
  return 1 + limit / (4 * ARENA_RESERVE);
}

}  // namespace kestrum

#endif  // KESTRUM_ARENA_LIMIT_H_
