// The buffers that a ring's chunks are read into: where they come from (the
// process's stock, or what a test puts in its place), and how one ring shares out
// the few it makes among its many chunks.
#ifndef KESTRUM_CHUNK_BUFFERS_H_
#define KESTRUM_CHUNK_BUFFERS_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "scan_kernel.h"

namespace kestrum {

// Room before a block for the start of a line carried over from the block before:
// at most 127 bytes, since every cut leaves less than a piece behind.
inline constexpr std::size_t CHUNK_PREFIX = 128;
static_assert(CHUNK_PREFIX % 64 == 0, "a block starts on a cache line where its buffer does");

// The buffers that a ring makes at most: enough in flight to keep every thread
// of the largest machines busy, and few enough for the process's stock to keep.
inline constexpr std::size_t MAX_RING_BUFFERS = 24;

// A chunk's buffer: CHUNK_PREFIX bytes, the block, SCAN_PADDING bytes. Let go,
// it goes back to the buffers that the process keeps for the next ring.
struct GiveBufferBack {
  std::size_t size = 0;
  void operator()(char* buffer) const noexcept;
};
using ChunkBuffer = std::unique_ptr<char[], GiveBufferBack>;

// A buffer of size bytes: one that a ring gave back, or else a new one; empty
// where the memory is refused.
ChunkBuffer takeChunkBuffer(std::size_t size) noexcept;

// Where a ring takes its buffers from.
class BufferSupply {
 public:
  virtual ~BufferSupply() = default;
  // A buffer of size bytes, or an empty one where the memory is refused.
  virtual ChunkBuffer take(std::size_t size) noexcept = 0;
};

// The process's buffers: takeChunkBuffer.
BufferSupply& processBuffers();

// The buffers of one ring: at most `most`, made by the reader's thread alone,
// the first at once; the others before the threads read, or when first needed.
// A buffer that a scanned chunk gives back waits as a spare for the next chunk
// to be read. The spares are the ring's threads' to share, under the ring's
// lock; the rest is the reader's thread's.
class ChunkBuffers {
 public:
  // Throws std::bad_alloc where even the first buffer is refused: a reading
  // needs at least one.
  ChunkBuffers(BufferSupply& supply, std::size_t bufferSize, std::size_t most);

  std::size_t bufferSize() const { return bufferSize_; }
  // The one buffer made with them.
  ChunkBuffer takeFirst() { return std::move(first_); }
  // Makes the others, as spares: before the ring's threads read any chunk, since
  // each new mapping made while they read into the first ones would hold up
  // their page faults. One that is refused is tried again when first needed, or
  // done without; pages never touched take no memory.
  void makeAll();
  // One buffer at most from now on, for a ring that runs on its calling thread.
  void keepToOne() { most_ = 1; }

  // A spare, or an empty buffer where there is none; under the lock.
  ChunkBuffer takeSpare();
  // Keeps a buffer as a spare; under the lock. Room for every buffer is
  // reserved, so that this never allocates.
  void giveSpare(ChunkBuffer buffer) { spares_.push_back(std::move(buffer)); }
  // A new buffer, without the lock, while fewer than `most` were made; empty
  // when no more may be made, or the memory is refused.
  ChunkBuffer makeOne();
  bool mayMakeMore() const { return made_ < most_; }

  // Where no buffer can be taken or made, into's chunk borrows one: a spare, or
  // that of a free chunk of chunks; under the lock. kNone when no chunk holds a
  // buffer and there is no spare, kBusy when the chunks that hold them are still
  // being read, scanned or applied.
  enum class Lent { kGiven, kBusy, kNone };
  template <typename Chunk>
  Lent lend(ChunkBuffer& into, std::vector<Chunk>& chunks);

  // True, once for each buffer made, while nothing has touched its pages yet; on
  // the reader's thread. A new buffer's first range is read into pages that no
  // thread has touched (even one from the stock, which the ring before used
  // elsewhere): the reader touches them (touch) while its own thread starts hold
  // it up anyway, since a scanning thread that faulted them in would wait behind
  // those starts, which change the address space that each fault looks up.
  bool firstTaken(const char* buffer);
  // A byte in every page of the first `used` bytes of buffer.
  static void touch(char* buffer, std::size_t used) {
    for (std::size_t i = 0; i < used; i += PAGE_STRIDE) buffer[i] = 0;
  }

 private:
  // A byte in every page, whatever the system's page size: 4 KiB or more.
  static constexpr std::size_t PAGE_STRIDE = 4096;
  // Keeps a new buffer as one to touch.
  ChunkBuffer made(ChunkBuffer buffer);

  BufferSupply& supply_;
  const std::size_t bufferSize_;
  std::size_t most_;
  std::size_t made_ = 0;
  ChunkBuffer first_;
  std::vector<const char*> untouched_;  // of the buffers made, the ones never taken yet
  std::vector<ChunkBuffer> spares_;
};

template <typename Chunk>
ChunkBuffers::Lent ChunkBuffers::lend(ChunkBuffer& into, std::vector<Chunk>& chunks) {
  if (!spares_.empty()) {
    into = takeSpare();
    return Lent::kGiven;
  }
  Chunk* donor = nullptr;
  bool any = false;
  for (Chunk& c : chunks) {
    if (!c.buffer) continue;
    any = true;
    if (c.state == Chunk::kFree) donor = &c;
  }
  if (donor) {
    into = std::move(donor->buffer);
    return Lent::kGiven;
  }
  return any ? Lent::kBusy : Lent::kNone;
}

}  // namespace kestrum

#endif  // KESTRUM_CHUNK_BUFFERS_H_
