#include "chunk_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kestrum {
namespace {

// A buffer let go is kept for the next one taken at its size, and at no other:
// the buffers of a ring of small blocks must not serve one of larger blocks.
TEST(ChunkBuffers, AreTakenAgainOnlyAtTheirOwnSize) {
  constexpr std::size_t kSmall = 300, kLarge = 70000;  // the size of no ring's buffers
  char* given = nullptr;
  {
    const ChunkBuffer buffer = takeChunkBuffer(kSmall);
    ASSERT_TRUE(buffer);
    given = buffer.get();
  }
  {
    const ChunkBuffer again = takeChunkBuffer(kSmall);
    EXPECT_EQ(again.get(), given);
  }
  // The small one is kept still: the large one is made anew, whole (filling a
  // small one would be told by AddressSanitizer).
  const ChunkBuffer large = takeChunkBuffer(kLarge);
  ASSERT_TRUE(large);
  EXPECT_NE(large.get(), given);
  std::memset(large.get(), 'x', kLarge);
}

// A chunk's stand-in: a buffer and whether it is free.
struct Holder {
  enum State { kFree, kBusy };
  ChunkBuffer buffer;
  State state = kFree;
};

// A chunk that can have no buffer of its own borrows a spare first, then a free
// chunk's; it waits while only busy chunks hold one, and there is none to wait
// for where no chunk holds one.
TEST(ChunkBuffers, LendASpareOrAFreeChunksBuffer) {
  ChunkBuffers buffers(processBuffers(), 300, 3);
  std::vector<Holder> chunks(3);
  chunks[0].buffer = buffers.takeFirst();
  chunks[0].state = Holder::kBusy;
  ChunkBuffer borrowed;
  EXPECT_EQ(buffers.lend(borrowed, chunks), ChunkBuffers::Lent::kBusy);
  EXPECT_FALSE(borrowed);

  chunks[1].buffer = buffers.makeOne();
  const char* free = chunks[1].buffer.get();
  buffers.giveSpare(buffers.makeOne());
  EXPECT_FALSE(buffers.mayMakeMore());
  EXPECT_FALSE(buffers.makeOne());
  ASSERT_EQ(buffers.lend(borrowed, chunks), ChunkBuffers::Lent::kGiven);
  EXPECT_NE(borrowed.get(), free);  // the spare first
  EXPECT_TRUE(chunks[1].buffer);
  ChunkBuffer second;
  ASSERT_EQ(buffers.lend(second, chunks), ChunkBuffers::Lent::kGiven);
  EXPECT_EQ(second.get(), free);
  EXPECT_FALSE(chunks[1].buffer);

  for (Holder& c : chunks) c.buffer.reset();
  borrowed.reset();
  EXPECT_EQ(buffers.lend(borrowed, chunks), ChunkBuffers::Lent::kNone);
}

}  // namespace
}  // namespace kestrum
