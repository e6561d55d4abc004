// The ring of chunks that a year file is read into: blocks that the reader fills
// in turn, or chunks that a source fills on the thread that scans them, are
// scanned on several threads at once, and applied in the order they were taken
// from the ring, on one thread at a time. What scanning and applying mean is
// passed in (ChunkStages), and what filling means (ChunkSource): the ring knows
// nothing of rows or files. With one processor, or when no thread can be had,
// every step runs on the calling thread.
#ifndef KESTRUM_CHUNK_RING_H_
#define KESTRUM_CHUNK_RING_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "chunk_buffers.h"
#include "ring_threads.h"
#include "spin_wait.h"

namespace kestrum {

class ChunkSource;

// A block of a year file and the start of a line carried into it; or, where the
// thread that scans it reads it itself, the parts of a range that its source
// fills it with, one after the other.
struct Chunk {
  // Its states, and who moves it from one to the next:
  //   kFree    -> kTaken    the reader takes it from the ring, with a buffer
  //   kTaken   -> kQueued   the reader has read its block and cut it at a line
  //                         end, or given it a source, and hands it on
  //   kQueued  -> kDone     a ring thread has scanned it (filled by its source,
  //                         part after part, where it has one)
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
  // the offset in the file of its first byte (a range's: of its first line).
  std::size_t fileNumber = 0;
  std::uint64_t start = 0;
  // The bytes it stands for: its size, or about what its source brings in all.
  std::size_t length = 0;

  // Null where the reader put its bytes in before handing it on.
  ChunkSource* source = nullptr;
  // For the stages' scan: whether the bytes at begin are the chunk's first part,
  // and whether its last; a chunk without a source is one part, both.
  bool firstPart = true;
  bool lastPart = true;
  bool filled = false;      // its source fills it no more
  bool readFailed = false;  // a read for it failed: its bytes are not all there
  // Its file came to an end before the chunk's bytes while it was read (cut
  // short), as its source told at the chunk's turn: the stages apply none of it.
  bool pastTheEnd = false;

  char* block() const { return buffer.get() + CHUNK_PREFIX; }
};

// Where the bytes of a chunk come from when the thread that scans it reads
// them: so that they are read and scanned on one processor while they are in
// its cache.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // On the thread that scans chunk: puts its next part in its buffer, at begin
  // for size bytes, with room for the scan's padding after them. False once the
  // chunk is filled no more: the part given with it, perhaps empty, is its last.
  // A read that fails sets readFailed and gives no bytes.
  virtual bool fill(Chunk& chunk) = 0;
  // On the thread that applies chunk, once every chunk before it was applied:
  // false where its file came to an end before the chunk's bytes while it was
  // read, so that what the stages apply of a file stays a prefix of its lines.
  virtual bool heldAtTurn(const Chunk& /*chunk*/) { return true; }
};

// What the ring does with a chunk once its bytes are there.
class ChunkStages {
 public:
  virtual ~ChunkStages() = default;
  // On any of the ring's threads, several chunks at once: the part of chunk at
  // begin, size bytes, a whole number of lines and pieces, which the scan may
  // write, with SCAN_PADDING bytes after them. A chunk with a source comes in
  // parts, one call for each, in order, on one thread (firstPart, lastPart).
  virtual void scan(Chunk& chunk) = 0;
  // One chunk at a time, never two at once, in the order the chunks were taken:
  // on the applying thread, or, through applyScanned, on the thread that scans
  // the chunk, once every chunk taken before it has been applied.
  virtual void apply(Chunk& chunk) = 0;
};

// The ring's protocol: a reader takes chunks in turn (acquire), fills them and
// hands them on (submit); scanning threads claim and scan the chunks handed on,
// several at once (work); an applying thread applies them one at a time in the
// order they were taken (applyChunks). All of it runs under one lock, mutex_,
// held briefly (spin_wait.h).
//
// The waits, and who ends each (every one under mutex_):
//   waiter                 on           until                          woken by
//   scanning thread        queued_      a chunk handed on is claimed,  submit, for the chunks
//     (work)                            or the ring stops              beyond the watchers; stop
//   applying thread        done_        the chunk at its place is      work, when it scanned that
//     (applyChunks)                     scanned, or the ring stops     chunk; stop
//                                       with every chunk applied
//   reader (acquire)       freed_       the chunk at its place is      applyChunks, after each
//                                       free; with memory refused,     apply; work, as a scanned
//                                       any buffer given back          chunk gives its buffer back
//   reader                 filled_      no source fills a chunk        scanChunk, as the last
//     (waitFilled)                      handed on any more             source ends; work, for one
//                                                                      whose scan ran out of memory
//   scanning thread        turn_        every chunk taken before its   applyChunks, after each
//     (applyScanned)                    own has been applied           apply, while any waits
// A waiter watches the count of its condition's changes for a while before it
// sleeps (spin_wait.h): every change is counted, and notified only to the
// waiters that may sleep on it.
class ChunkRing {
 public:
  // Up to `threads` scanning threads and an applying thread; none for 0 or 1, or
  // when none can be had. Blocks are at most blockSize bytes. Without
  // appliesBytes, the stages' apply looks at a chunk's place and where it came
  // from but not at its bytes: a chunk's buffer then goes to the next chunk to
  // be read once it is scanned, and up to MAX_CHUNKS chunks, eight for each
  // scanning thread, wait to be applied behind one held up in its scanning,
  // while the others go on reading. What their scanning gave waits with them:
  // the stages bound it.
  //
  // With Start::kWhenAsked the threads start only once the reader asks for them
  // (startThreads): until then, and where they cannot be had, every step runs on
  // the calling thread, as without threads. The buffers come from supply.
  enum class Start { kAtOnce, kWhenAsked };
  ChunkRing(ChunkStages& stages, unsigned threads, std::size_t blockSize, bool appliesBytes = true,
            Start start = Start::kAtOnce, BufferSupply& supply = processBuffers());
  // Chunks behind one held up in its scanning: enough for the reader to go on
  // while a scan of many rows applies them in parts (see docs/performance.md,
  // Knobs: MAX_CHUNKS).
  static constexpr std::size_t MAX_CHUNKS = 128;
  static constexpr std::size_t MAX_BUFFERS = MAX_RING_BUFFERS;  // that a ring makes at most
  ~ChunkRing() { stop(); }
  ChunkRing(const ChunkRing&) = delete;
  ChunkRing& operator=(const ChunkRing&) = delete;

  std::size_t size() const { return chunks_.size(); }
  std::size_t blockSize() const { return blockSize_; }
  bool threaded() const { return threads_.applying(); }
  // True while a ring made to start its threads when asked has not been asked.
  bool threadsToStart() const { return threadsToStart_; }
  // Starts the threads of such a ring, once, on the reader's thread, with no
  // chunk taken and not handed on: the scanning threads as the chunks need
  // them, or, with allAtOnce, all of them at once (ring_threads.h).
  void startThreads(bool allAtOnce = false);

  // The next chunk of the ring, once it is free, with a buffer and no bytes.
  // Throws std::bad_alloc only when the memory is refused and no chunk has a
  // buffer.
  Chunk& acquire();

  // The bytes that a source fills a chunk with at a time: few enough to stay in
  // the processor's cache until they are scanned (see docs/performance.md,
  // Knobs: MAX_PART_SIZE).
  static constexpr std::size_t MAX_PART_SIZE = 128 * 1024;
  std::size_t partSize() const { return std::min(blockSize_, MAX_PART_SIZE); }
  // The scanning threads that may run: 0 without threads.
  std::size_t scanners() const { return threaded() ? threads_.most() : 0; }

  // Hands a taken chunk on to be scanned and applied. Chunks are handed on in the
  // order they were taken, an unneeded one empty.
  void submit(Chunk& chunk);

  // Waits until no source fills a chunk handed on any more, though their last
  // parts may still be scanned: then the files they read may be closed. Without
  // threads, returns at once.
  void waitFilled();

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
  // The threads, then the buffers they read into beyond the first.
  void launch(unsigned threads, bool allAtOnce = false);
  // The ring's lock, taken as takeLock takes it.
  std::unique_lock<std::mutex> lockRing();
  // Scans a chunk handed on: filled by its source part after part, where it has
  // one, each part scanned as it comes.
  void scanChunk(Chunk& chunk);
  // Asks the chunk's source whether it is still of its file, then the stages
  // apply it.
  void applyStages(Chunk& chunk);
  // Tells that chunk's source fills it no more, once; under the lock.
  void markFilled(Chunk& chunk);
  // Gives a taken chunk a buffer, under the lock where there are threads.
  void giveBuffer(Chunk& chunk, std::unique_lock<std::mutex>& lock);
  void work();
  void applyChunks();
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
  ChunkBuffers buffers_;  // its spares under mutex_

  // Shared by the threads, under mutex_.
  std::mutex mutex_;
  std::condition_variable queued_;
  Waited done_;
  Waited freed_;
  Waited filled_;
  Waited turn_;
  std::size_t turnWaiters_ = 0;  // threads in applyScanned
  std::deque<Chunk*> queue_;
  // Chunks of queue_ that no scanning thread has claimed: raised under the lock,
  // lowered by a claim without it, so never above queue_'s size. It and
  // stopping_ are what the watching scanning threads poll: on a cache line of
  // their own, which the counters written at every chunk do not share.
  alignas(64) std::atomic<std::size_t> unclaimed_{0};
  std::atomic<bool> stopping_{false};  // running_ turned false, for the watchers
  alignas(64) std::size_t taken_ = 0;  // chunks taken from the ring, in order
  std::size_t submitted_ = 0;          // of those, handed on, in the same order
  std::size_t applied_ = 0;            // of those, applied
  std::size_t filling_ = 0;            // chunks handed on that their source still fills
  bool running_ = true;
  std::atomic<bool> outOfMemory_{false};  // set by the applier, read by the reader too
  std::size_t idle_ = 0;                  // scanning threads waiting for work, under mutex_
  std::size_t watchers_ = 0;              // of those, the ones watching, under mutex_
  RingThreads threads_{mutex_};
};

}  // namespace kestrum

#endif  // KESTRUM_CHUNK_RING_H_
