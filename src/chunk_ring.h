// The ring of chunks that a year file is read into: blocks read in turn by the
// caller, or ranges that the ring's threads read themselves, are scanned on several
// threads at once, and applied in the order they were taken from the ring, on one
// thread. What scanning and applying mean is passed in (ChunkStages): the ring
// knows nothing of rows. With one processor, or when no thread can be had, every
// step runs on the calling thread.
#ifndef KESTRUM_CHUNK_RING_H_
#define KESTRUM_CHUNK_RING_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform.h"
#include "scan_kernel.h"

namespace kestrum {

// Room before a block for the start of a line carried over from the block before:
// at most 127 bytes, since every cut leaves less than a piece behind.
inline constexpr std::size_t CHUNK_PREFIX = 128;
static_assert(CHUNK_PREFIX % 64 == 0, "a block starts on a cache line where its buffer does");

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

// A block of a year file and the start of a line carried into it.
struct Chunk {
  // Its states, and who moves it from one to the next:
  //   kFree    -> kTaken    the reader takes it from the ring, with a buffer
  //   kTaken   -> kQueued   the reader has read its block and cut it at a line
  //                         end, or made it a range, and hands it on
  //   kQueued  -> kDone     a ring thread has scanned it (and read it, a range)
  //   kDone    -> kFree     the applying thread has applied it, in ring order
  // Without threads the reader reads, scans and applies a taken chunk itself, and
  // frees it. In a ring whose stages do not apply bytes, a chunk gives its buffer
  // back when it is scanned: from kDone on, begin points nowhere.
  enum State { kFree, kTaken, kQueued, kDone };

  ChunkBuffer buffer;
  char* begin = nullptr;  // the chunk's bytes: a carried line start, then the block
  std::size_t size = 0;
  std::size_t index = 0;  // its place in the ring, for the stages' records of it
  State state = kFree;
  bool outOfMemory = false;  // its scanning ran out of memory
  // Where its bytes come from: the reader's count of files before this one, and
  // the offset in the file of begin.
  std::size_t fileNumber = 0;
  std::uint64_t start = 0;

  // Or a range of a disk file, read by the thread that scans it (block_reader.h):
  // the lines that begin from offset on, up to offset + wanted, the first of them
  // at offset itself when startsAtLine; the file is read up to fileSize.
  bool range = false;
  InputFile* file = nullptr;
  std::uint64_t offset = 0;
  std::size_t wanted = 0;
  bool startsAtLine = false;
  std::uint64_t fileSize = 0;
  bool rangeRead = false;   // its file is read no more for it
  bool readFailed = false;  // a read of its file failed

  char* block() const { return buffer.get() + CHUNK_PREFIX; }
};

// What the ring does with a chunk once its bytes are there.
class ChunkStages {
 public:
  virtual ~ChunkStages() = default;
  // On any of the ring's threads, several chunks at once.
  virtual void scan(Chunk& chunk) = 0;
  // On one thread, one chunk at a time, in the order the chunks were taken.
  virtual void apply(Chunk& chunk) = 0;
};

class ChunkRing {
 public:
  // Up to `threads` scanning threads and an applying thread; none for 0 or 1, or
  // when none can be had. Blocks are at most blockSize bytes. Without
  // appliesBytes, the stages' apply looks at a chunk's place and where it came
  // from but not at its bytes: a chunk's buffer then goes to the next chunk to
  // be read once it is scanned, and up to MAX_CHUNKS chunks, eight for each
  // scanning thread, wait to be applied behind one held up in its scanning,
  // while the others go on reading. What their scanning gave waits with them:
  // the stages bound it (year_reading.cc).
  //
  // With Start::kWhenAsked the threads start only once the reader asks for them
  // (startThreads): until then, and where they cannot be had, every step runs on
  // the calling thread, as without threads.
  enum class Start { kAtOnce, kWhenAsked };
  ChunkRing(ChunkStages& stages, unsigned threads, std::size_t blockSize, bool appliesBytes = true,
            Start start = Start::kAtOnce);
  static constexpr std::size_t MAX_CHUNKS = 128;
  static constexpr std::size_t MAX_BUFFERS = 24;  // that a ring makes at most
  ~ChunkRing() { stop(); }
  ChunkRing(const ChunkRing&) = delete;
  ChunkRing& operator=(const ChunkRing&) = delete;

  std::size_t size() const { return chunks_.size(); }
  std::size_t blockSize() const { return blockSize_; }
  bool threaded() const { return applier_.joinable(); }
  // True while a ring made to start its threads when asked has not been asked.
  bool threadsToStart() const { return threadsToStart_; }
  // Starts the threads of such a ring, once, on the reader's thread, with no
  // chunk taken and not handed on: the scanning threads as the chunks need
  // them, or, with allAtOnce, all of them at once, by a thread of their own
  // (launch).
  void startThreads(bool allAtOnce = false);

  // The next chunk of the ring, once it is free, with a buffer and no bytes.
  // Throws std::bad_alloc only when the memory is refused and no chunk has a
  // buffer.
  Chunk& acquire();

  // The part of a range that its scanning reads at a time: small enough to stay
  // in the processor's cache until it is scanned.
  static constexpr std::size_t MAX_PART_SIZE = 128 * 1024;
  std::size_t partSize() const { return std::min(blockSize_, MAX_PART_SIZE); }
  // The scanning threads that may run: 0 without threads.
  std::size_t scanners() const {
    return threaded() ? maxWorkers_.load(std::memory_order_relaxed) : 0;
  }

  // Hands a taken chunk on to be scanned and applied. Chunks are handed on in the
  // order they were taken, an unneeded one empty.
  void submit(Chunk& chunk);

  // Tells that the range's file is read no more for it, though its last bytes
  // may still be scanned; on the thread that scans it. Done for it once it is
  // scanned, if not before.
  void rangeRead(Chunk& chunk);
  // Waits until no range handed on reads its file any more. Without threads,
  // returns at once.
  void waitRangesRead();

  // On the thread that scans chunk, from the stages' scan: waits until every
  // chunk taken before it has been applied, then applies what its scanning has
  // given so far, here; the rest is applied once it is scanned. So a chunk whose
  // scanning gives much holds little of it at a time: the stages' apply must
  // take a chunk's output in parts as it takes it whole. Nothing is applied once
  // memory ran out (outOfMemory). Without threads, applies at once.
  void applyScanned(Chunk& chunk);
  // True when applyScanned would apply at once: every chunk taken before this
  // one has been applied. Without threads, always.
  bool turnHasCome(const Chunk& chunk);

  // Waits until every chunk handed on has been applied, and ends the threads;
  // nothing runs on the stages afterwards. Without threads, returns at once.
  void stop();

  // True when scanning or applying a chunk ran out of memory on a ring thread;
  // later chunks were not applied. Without threads the exception comes through.
  // May be asked while the threads run.
  bool outOfMemory() const { return outOfMemory_.load(std::memory_order_acquire); }

 private:
  std::size_t bufferSize() const { return CHUNK_PREFIX + blockSize_ + SCAN_PADDING; }
  // The threads, then the buffers they read into beyond the first.
  void launch(unsigned threads, bool allAtOnce = false);
  // One more scanning thread, on the reader's thread, or on the starter's while
  // there is one; false where it cannot be had.
  bool startWorker();
  // On the starter's thread: the scanning threads after the first, up to
  // threads, until one cannot be had or the ring stops.
  void startAll(unsigned threads);
  // The ring's lock, taken as takeLock takes it (chunk_ring.cc).
  std::unique_lock<std::mutex> lockRing();
  // Marks a range as read, under the lock.
  void markRangeRead(Chunk& chunk);
  // Touches the pages that a range reads into, once for each buffer, on the
  // reader's thread; lock is held before and after.
  void touchIfNew(Chunk& chunk, std::unique_lock<std::mutex>& lock);
  // A byte in every page, whatever the system's page size: 4 KiB or more.
  static constexpr std::size_t PAGE_STRIDE = 4096;
  void work();
  void applyChunks();
  // A condition that threads wait for, and a count of its changes, which a
  // waiter can watch without the lock.
  struct Waited {
    std::condition_variable cv;
    std::atomic<std::uint32_t> changes{0};
    // Under the lock, after a change that a thread may wait for.
    void changed() { changes.fetch_add(1, std::memory_order_release); }
  };
  // Waits on cv until ready() holds, under the lock. A thread woken from sleep
  // can take tens of microseconds to run again (on a virtual machine most of
  // all), while the chunks of a reading follow each other much faster: so a
  // waiter first watches, the lock released, for up to WATCH_TIME, and sleeps
  // only after that. watch() is asked under the lock and gives what to poll
  // without it: true once ready() may hold.
  static constexpr std::chrono::microseconds WATCH_TIME{300};
  // A waiter that watches is counted in *watching, when given, under the lock:
  // a thread that makes a change there knows how many will see it unwoken.
  template <typename Ready, typename Watch>
  void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Ready ready,
               Watch watch, std::size_t* watching = nullptr);
  // Watching w's count of changes.
  template <typename Ready>
  void waitFor(Waited& w, std::unique_lock<std::mutex>& lock, Ready ready);
  // A scanning thread's claim on one of the queued chunks that no other has
  // claimed, without the lock: so that of the threads that watch for work, only
  // the one that will take a chunk takes the lock for it.
  bool claimQueued();

  ChunkStages& stages_;
  const std::size_t blockSize_;
  const bool appliesBytes_;
  std::vector<Chunk> chunks_;
  const unsigned threadsWanted_;
  bool threadsToStart_ = false;
  std::size_t maxBuffers_ = 1;          // buffers the ring makes at most
  std::size_t buffersMade_ = 0;         // by the reader's thread, which alone makes them
  std::vector<const char*> untouched_;  // of those, the ones never taken yet

  // Shared by the threads, under mutex_.
  std::mutex mutex_;
  std::condition_variable queued_;  // scanning threads wait for work
  Waited done_;                     // the applier waits for the next chunk
  Waited freed_;                    // the reader waits for a free chunk
  Waited rangesRead_;               // the reader waits for every range to be read
  Waited turn_;                     // scanning threads wait to apply (applyScanned)
  std::size_t turnWaiters_ = 0;     // threads in applyScanned
  std::deque<Chunk*> queue_;
  // Chunks of queue_ that no scanning thread has claimed: raised under the lock,
  // lowered by a claim without it, so never above queue_'s size.
  std::atomic<std::size_t> unclaimed_{0};
  std::atomic<bool> stopping_{false};  // running_ turned false, for the watchers
  // Buffers given back by scanned chunks, for the next chunks to be read; room
  // for every buffer is reserved, so that giving one back never allocates.
  std::vector<ChunkBuffer> spare_;
  std::size_t taken_ = 0;      // chunks taken from the ring, in order
  std::size_t submitted_ = 0;  // of those, handed on, in the same order
  std::size_t applied_ = 0;    // of those, applied
  std::size_t unread_ = 0;     // ranges handed on whose reading has not ended
  bool running_ = true;
  std::atomic<bool> outOfMemory_{false};  // set by the applier, read by the reader too
  // Changed by the reader's thread alone, or by the starter's alone where there is one.
  std::vector<std::thread> workers_;
  // Scanning threads to start at most; lowered where one cannot be had, also on
  // the starter's thread.
  std::atomic<std::size_t> maxWorkers_{0};
  std::size_t idle_ = 0;      // scanning threads waiting for work, under mutex_
  std::size_t watchers_ = 0;  // of those, the ones watching, under mutex_
  std::size_t starting_ = 0;  // scanning threads started, not yet running
  // Starts them all at once where asked (launch); set and joined by the reader's
  // thread, so that it tells that thread whether to start any itself.
  std::thread starter_;
  std::thread applier_;
};

}  // namespace kestrum

#endif  // KESTRUM_CHUNK_RING_H_
