#include "chunk_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace kestrum {
namespace {

// Stages that know the chunks by a number written into their bytes: scanning
// counts each number, applying keeps them in the order it meets them.
class NumberStages : public ChunkStages {
 public:
  explicit NumberStages(std::size_t chunks) : scans_(chunks) {}

  void scan(Chunk& chunk) override {
    ++scans_[numberOf(chunk)];
    if (chunk.size > 0) chunk.begin[1] = 's';  // the scan's mark, for apply to see
  }
  void apply(Chunk& chunk) override {
    EXPECT_TRUE(chunk.size == 0 || chunk.begin[1] == 's') << "applied before it was scanned";
    applied.push_back(numberOf(chunk));
  }

  static void write(Chunk& chunk, std::uint32_t number) {
    chunk.begin[1] = 'w';
    std::memcpy(chunk.begin + 2, &number, sizeof number);
    chunk.size = 2 + sizeof number;
  }
  static std::uint32_t numberOf(const Chunk& chunk) {
    std::uint32_t number;
    std::memcpy(&number, chunk.begin + 2, sizeof number);
    return number;
  }
  int scans(std::size_t n) const { return scans_[n].load(); }

  std::vector<std::uint32_t> applied;  // the applying thread's own

 private:
  std::vector<std::atomic<int>> scans_;
};

// Stages whose apply looks only at the chunk's place, as those of a ring whose
// buffers go on once scanned must: they know each chunk by the number its scan
// read, and count a scanned chunk whose bytes changed under the scan.
class PlaceStages : public ChunkStages {
 public:
  explicit PlaceStages(std::size_t chunks) : scans_(chunks) {}
  void scan(Chunk& chunk) override {
    const std::uint32_t number = NumberStages::numberOf(chunk);
    ++scans_[number];
    chunk.begin[1] = 's';
    if (NumberStages::numberOf(chunk) != number) ++overwritten;  // given on too soon
    byPlace_[chunk.index] = number;
  }
  void apply(Chunk& chunk) override { applied.push_back(byPlace_[chunk.index]); }
  int scans(std::size_t n) const { return scans_[n].load(); }
  std::vector<std::uint32_t> applied;
  std::atomic<int> overwritten{0};

 private:
  std::vector<std::atomic<int>> scans_;
  std::uint32_t byPlace_[ChunkRing::MAX_CHUNKS] = {};
};

// Hands on chunks numbered 0 to count - 1, in order, and waits until all are applied.
void handOnNumbered(ChunkRing& ring, std::uint32_t count) {
  for (std::uint32_t n = 0; n < count; ++n) {
    Chunk& chunk = ring.acquire();
    NumberStages::write(chunk, n);
    ring.submit(chunk);
  }
  ring.stop();
}

// Chunks 0 to count - 1 were applied in order, each scanned once.
template <typename Stages>
void expectEachAppliedInOrderAndScannedOnce(const Stages& stages, std::uint32_t count) {
  ASSERT_EQ(stages.applied.size(), count);
  for (std::uint32_t n = 0; n < count; ++n) {
    ASSERT_EQ(stages.applied[n], n);
    ASSERT_EQ(stages.scans(n), 1) << "chunk " << n;
  }
}

// Many more chunks than the ring holds, on several threads and on none: each is
// scanned once, all are applied, in the order they were handed on, and stop()
// waits for the ones still in flight.
TEST(ChunkRing, KeepsTheOrderAndScansEachChunkOnce) {
  constexpr std::uint32_t kChunks = 2000;
  for (unsigned threads : {0u, 1u, 2u, 7u, 30u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    NumberStages stages(kChunks);
    {
      ChunkRing ring(stages, threads, 256);
      EXPECT_EQ(ring.threaded(), threads > 1);
      handOnNumbered(ring, kChunks);  // stops with chunks in flight
      EXPECT_FALSE(ring.outOfMemory());
    }
    expectEachAppliedInOrderAndScannedOnce(stages, kChunks);
  }
}

// A ring whose threads start when asked runs every step on the calling thread,
// in one buffer, until it is asked; then its threads take over, as the chunks
// need them or all at once, and the order holds across the start.
TEST(ChunkRing, StartsItsThreadsWhenAsked) {
  // Where each chunk was scanned, and into which buffer.
  class WhereStages : public PlaceStages {
   public:
    using PlaceStages::PlaceStages;
    void scan(Chunk& chunk) override {
      PlaceStages::scan(chunk);
      std::lock_guard<std::mutex> lock(mutex_);
      onCaller += std::this_thread::get_id() == caller_;
      blocks.insert(chunk.block());
    }
    int onCaller = 0;
    std::set<const char*> blocks;

   private:
    const std::thread::id caller_ = std::this_thread::get_id();
    std::mutex mutex_;
  };
  constexpr std::uint32_t kAlone = 300, kChunks = 900;
  for (const auto& [appliesBytes, allAtOnce] :
       {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
    for (unsigned threads : {2u, 7u}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, appliesBytes " << appliesBytes
                                        << ", all at once " << allAtOnce);
      WhereStages stages(kChunks);
      ChunkRing ring(stages, threads, 256, appliesBytes, ChunkRing::Start::kWhenAsked);
      EXPECT_TRUE(ring.threadsToStart());
      EXPECT_FALSE(ring.threaded());
      for (std::uint32_t n = 0; n < kChunks; ++n) {
        if (n == kAlone) {
          EXPECT_EQ(stages.onCaller, static_cast<int>(kAlone));
          EXPECT_EQ(stages.blocks.size(), 1u);
          EXPECT_EQ(stages.applied.size(), kAlone);
          ring.startThreads(allAtOnce);
          EXPECT_FALSE(ring.threadsToStart());
          ASSERT_TRUE(ring.threaded());
        }
        Chunk& chunk = ring.acquire();
        NumberStages::write(chunk, n);
        ring.submit(chunk);
      }
      ring.stop();
      EXPECT_LT(stages.onCaller, static_cast<int>(kChunks));
      EXPECT_EQ(stages.overwritten.load(), 0);
      expectEachAppliedInOrderAndScannedOnce(stages, kChunks);
    }
  }
}

// A ring that stops while its threads are still being started all at once, or
// before its first chunk: the starting ends, and no thread is left behind.
TEST(ChunkRing, StopsWhileItsThreadsStartAllAtOnce) {
  for (std::uint32_t chunks : {0u, 1u, 5u}) {
    SCOPED_TRACE(::testing::Message() << chunks << " chunks");
    NumberStages stages(chunks);
    ChunkRing ring(stages, 15, 256, true, ChunkRing::Start::kWhenAsked);
    ring.startThreads(true);
    ASSERT_TRUE(ring.threaded());
    for (std::uint32_t n = 0; n < chunks; ++n) {
      Chunk& chunk = ring.acquire();
      NumberStages::write(chunk, n);
      ring.submit(chunk);
    }
    ring.stop();
    ASSERT_EQ(stages.applied.size(), chunks);
    for (std::uint32_t n = 0; n < chunks; ++n) EXPECT_EQ(stages.applied[n], n);
  }
}

// Waits far longer than a thread watches for a change before it sleeps: the
// reader pauses between chunks, so that the scanning threads go to sleep, and
// some scans and applies take long, so that the reader and the applier do. Every
// sleeper must still be woken, and the order kept.
TEST(ChunkRing, WakesThreadsThatWaitedLongerThanTheyWatch) {
  class SlowStages : public NumberStages {
   public:
    using NumberStages::NumberStages;
    void scan(Chunk& chunk) override {
      if (numberOf(chunk) % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      NumberStages::scan(chunk);
    }
    void apply(Chunk& chunk) override {
      if (numberOf(chunk) % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      NumberStages::apply(chunk);
    }
  };
  constexpr std::uint32_t kChunks = 60;
  SlowStages stages(kChunks);
  {
    ChunkRing ring(stages, 3, 256);
    ASSERT_TRUE(ring.threaded());
    for (std::uint32_t n = 0; n < kChunks; ++n) {
      if (n % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Chunk& chunk = ring.acquire();
      NumberStages::write(chunk, n);
      ring.submit(chunk);
    }
    ring.stop();
  }
  expectEachAppliedInOrderAndScannedOnce(stages, kChunks);
}

// Scanning threads start as the chunks need them: chunks that each take long to
// scan end up scanned on as many threads as the ring may run, and never more.
TEST(ChunkRing, StartsAsManyScanningThreadsAsTheChunksNeed) {
  class SlowStages : public NumberStages {
   public:
    using NumberStages::NumberStages;
    void scan(Chunk& chunk) override {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      NumberStages::scan(chunk);
    }
    std::size_t threads() const { return threads_.size(); }

   private:
    std::mutex mutex_;
    std::set<std::thread::id> threads_;
  };
  constexpr std::uint32_t kChunks = 40;
  SlowStages stages(kChunks);
  {
    ChunkRing ring(stages, 4, 256);
    ASSERT_TRUE(ring.threaded());
    handOnNumbered(ring, kChunks);
  }
  EXPECT_EQ(stages.threads(), 4u);
  ASSERT_EQ(stages.applied.size(), kChunks);
}

// Stages whose apply looks only at the chunk's place: the ring then hands a
// scanned chunk's buffer to the next one to be read, and more chunks wait to be
// applied than there are buffers. Every chunk is still scanned once and applied
// in order, and a buffer given on is never one still being scanned.
TEST(ChunkRing, GivesBuffersOnOnceScanned) {
  constexpr std::uint32_t kChunks = 2000;
  for (unsigned threads : {0u, 1u, 2u, 7u, 30u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    PlaceStages stages(kChunks);
    {
      ChunkRing ring(stages, threads, 256, /*appliesBytes=*/false);
      ASSERT_LE(ring.size(), ChunkRing::MAX_CHUNKS);
      handOnNumbered(ring, kChunks);
    }
    EXPECT_EQ(stages.overwritten.load(), 0);
    expectEachAppliedInOrderAndScannedOnce(stages, kChunks);
  }
}

// A supply that gives a few buffers, then refuses the memory.
class RationedBuffers : public BufferSupply {
 public:
  explicit RationedBuffers(int buffers) : left_(buffers) {}
  ChunkBuffer take(std::size_t size) noexcept override {
    if (left_ <= 0) return {};
    --left_;
    return takeChunkBuffer(size);
  }

 private:
  int left_;  // taken by the reader's thread alone
};

// Memory refused for all buffers but a few: the ring goes on with those, each
// chunk borrowing a spare or a free chunk's, and the order and the scans hold;
// with none, the ring cannot be made.
TEST(ChunkRing, GoesOnWithTheBuffersItCouldMake) {
  constexpr std::uint32_t kChunks = 500;
  for (int buffers : {1, 2, 3}) {
    for (unsigned threads : {0u, 2u, 5u}) {
      for (bool appliesBytes : {true, false}) {
        SCOPED_TRACE(::testing::Message() << buffers << " buffers, " << threads
                                          << " threads, appliesBytes " << appliesBytes);
        RationedBuffers supply(buffers);
        PlaceStages stages(kChunks);
        {
          ChunkRing ring(stages, threads, 256, appliesBytes, ChunkRing::Start::kAtOnce, supply);
          handOnNumbered(ring, kChunks);
        }
        EXPECT_EQ(stages.overwritten.load(), 0);
        expectEachAppliedInOrderAndScannedOnce(stages, kChunks);
      }
    }
  }
  RationedBuffers none(0);
  PlaceStages stages(1);
  EXPECT_THROW(ChunkRing(stages, 4, 256, true, ChunkRing::Start::kAtOnce, none), std::bad_alloc);
}

// The reader waits until no source fills a chunk any more, not until the chunks
// are scanned: a source tells when it ends, before the last part is scanned,
// and one whose scanning ran out of memory before counts as filled once scanned.
TEST(ChunkRing, TellsWhenSourcesEndBeforeTheirChunksAreScanned) {
  // Two parts of one byte each, the chunk's kind.
  class TwoParts : public ChunkSource {
   public:
    char kinds[8] = {};
    bool fill(Chunk& chunk) override {
      chunk.begin = chunk.block();
      chunk.begin[0] = kinds[chunk.index];
      chunk.size = 1;
      return chunk.firstPart;
    }
  } source;
  class HeldStages : public ChunkStages {
   public:
    std::atomic<bool> release{false};
    std::atomic<int> finished{0};
    void scan(Chunk& chunk) override {
      if (chunk.begin[0] == 'x') {  // in its first part: its source has not ended
        ++finished;
        throw std::bad_alloc();
      }
      if (!chunk.lastPart) return;
      while (!release.load()) std::this_thread::yield();
      ++finished;
    }
    void apply(Chunk&) override {}
  } stages;
  ChunkRing ring(stages, 4, 256);
  ASSERT_TRUE(ring.threaded());
  ASSERT_LE(ring.size(), std::size(source.kinds));
  for (char kind : {'t', 'x', 't'}) {  // fewer held chunks than threads
    Chunk& chunk = ring.acquire();
    source.kinds[chunk.index] = kind;
    chunk.source = &source;
    ring.submit(chunk);
  }
  ring.waitFilled();
  EXPECT_EQ(stages.finished.load(), 1);  // the one that ran out of memory was scanned
  stages.release = true;
  ring.stop();
  EXPECT_EQ(stages.finished.load(), 3);
}

// Memory that runs out while a chunk is scanned on a ring thread is told after
// stop(); later chunks are not applied.
TEST(ChunkRing, TellsOfMemoryThatRanOutOnItsThreads) {
  class Refusing : public ChunkStages {
   public:
    void scan(Chunk& chunk) override {
      if (chunk.begin[0] == 'x') throw std::bad_alloc();
    }
    void apply(Chunk&) override { ++applied; }
    int applied = 0;
  } stages;
  ChunkRing ring(stages, 3, 256);
  for (int n = 0; n < 50; ++n) {
    Chunk& chunk = ring.acquire();
    chunk.begin[0] = n == 20 ? 'x' : 'o';
    chunk.size = 1;
    ring.submit(chunk);
  }
  ring.stop();
  EXPECT_TRUE(ring.outOfMemory());
  EXPECT_EQ(stages.applied, 20);
}

// Hands on count numbered chunks, on threads, to a ring whose buffers go on once
// scanned and whose stages call back into it (stages.ring), and waits until all
// are applied.
template <typename Stages>
void handOnThroughRing(Stages& stages, unsigned threads, std::uint32_t count) {
  ChunkRing ring(stages, threads, 256, /*appliesBytes=*/false);
  stages.ring = &ring;
  ASSERT_LE(ring.size(), ChunkRing::MAX_CHUNKS);
  handOnNumbered(ring, count);
}

// A scan that applies what it has given so far, a piece at a time: every piece is
// applied once, the pieces of a chunk in order and the chunks in the order they
// were handed on, whichever thread applies them, and no piece before the chunks
// taken before it are applied whole.
TEST(ChunkRing, AppliesWhatAScanGaveInTheChunksTurn) {
  class PieceStages : public ChunkStages {
   public:
    ChunkRing* ring = nullptr;
    void scan(Chunk& chunk) override {
      const std::uint32_t number = NumberStages::numberOf(chunk);
      std::vector<std::uint32_t>& given = given_[chunk.index];
      for (std::uint32_t piece = 0; piece < 1 + number % 4; ++piece) {
        if (number % 3 == 0) std::this_thread::yield();
        given.push_back(4 * number + piece);
        if (piece + 1 < 1 + number % 4 || number % 2 == 0) ring->applyScanned(chunk);
      }
    }
    void apply(Chunk& chunk) override {
      std::vector<std::uint32_t>& given = given_[chunk.index];
      applied.insert(applied.end(), given.begin(), given.end());
      given.clear();
    }
    std::vector<std::uint32_t> applied;

   private:
    std::vector<std::uint32_t> given_[ChunkRing::MAX_CHUNKS];
  };
  constexpr std::uint32_t kChunks = 500;
  for (unsigned threads : {0u, 1u, 3u, 8u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    PieceStages stages;
    handOnThroughRing(stages, threads, kChunks);
    std::vector<std::uint32_t> want;
    for (std::uint32_t n = 0; n < kChunks; ++n) {
      for (std::uint32_t piece = 0; piece < 1 + n % 4; ++piece) want.push_back(4 * n + piece);
    }
    EXPECT_EQ(stages.applied, want);
  }
}

// A scan is told its chunk's turn has come only once every chunk handed on
// before it has been applied; and waited for, the turn comes for every chunk.
TEST(ChunkRing, TheTurnComesOnceEveryChunkBeforeIsApplied) {
  class TurnStages : public ChunkStages {
   public:
    ChunkRing* ring = nullptr;
    std::atomic<std::uint32_t> appliedCount{0};
    std::atomic<int> early{0};
    void scan(Chunk& chunk) override {
      const std::uint32_t number = NumberStages::numberOf(chunk);
      numbers_[chunk.index] = number;
      while (!ring->turnHasCome(chunk)) std::this_thread::yield();
      if (appliedCount.load() != number) ++early;
    }
    void apply(Chunk& chunk) override {
      EXPECT_EQ(numbers_[chunk.index], appliedCount.load()) << "applied out of turn";
      appliedCount.fetch_add(1);
    }

   private:
    std::uint32_t numbers_[ChunkRing::MAX_CHUNKS] = {};
  };
  constexpr std::uint32_t kChunks = 300;
  for (unsigned threads : {0u, 1u, 3u, 8u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    TurnStages stages;
    handOnThroughRing(stages, threads, kChunks);
    EXPECT_EQ(stages.early.load(), 0);
    EXPECT_EQ(stages.appliedCount.load(), kChunks);
  }
}

}  // namespace
}  // namespace kestrum
