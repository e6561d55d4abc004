#include "chunk_ring.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace kestrum {
namespace {

// Enough buffers in flight to keep every thread busy: one for each scanning
// thread and a few for the reader's and the applier's.
std::size_t buffersFor(unsigned threads) {
  return threads > 1 ? std::min<std::size_t>(threads + 4, ChunkRing::MAX_BUFFERS) : 1;
}

}  // namespace

ChunkRing::ChunkRing(ChunkStages& stages, unsigned threads, std::size_t blockSize,
                     bool appliesBytes, Start start, BufferSupply& supply)
    : stages_(stages),
      blockSize_(blockSize),
      appliesBytes_(appliesBytes),
      threadsWanted_(threads),
      // The first buffer before the threads, whose stacks may take what memory
      // the process may have: the reading needs at least one.
      buffers_(supply, CHUNK_PREFIX + blockSize + SCAN_PADDING, buffersFor(threads)) {
  chunks_.resize(appliesBytes_ || threads <= 1
                     ? buffersFor(threads)
                     : std::min<std::size_t>(8 * threads + 8, MAX_CHUNKS));
  for (std::size_t i = 0; i < chunks_.size(); ++i) chunks_[i].index = i;
  chunks_[0].buffer = buffers_.takeFirst();
  if (threads <= 1) return;
  if (start == Start::kWhenAsked) {
    threadsToStart_ = true;
    return;
  }
  launch(threads);
  if (!threaded()) {
    // On the calling thread alone one chunk is all the reading uses: each is
    // scanned and applied before the next is taken.
    chunks_.resize(1);
    buffers_.keepToOne();
  }
}

void ChunkRing::startThreads(bool allAtOnce) {
  if (!threadsToStart_) return;
  threadsToStart_ = false;
  launch(threadsWanted_, allAtOnce);  // or the calling thread goes on alone, with what it has
}

bool ChunkRing::claimQueued() {
  std::size_t n = unclaimed_.load(std::memory_order_relaxed);
  while (n != 0 && !unclaimed_.compare_exchange_weak(n, n - 1, std::memory_order_acquire)) {
  }
  return n != 0;
}

void ChunkRing::launch(unsigned threads, bool allAtOnce) {
  if (!threads_.start(
          threads, allAtOnce, [this] { applyChunks(); }, [this] { work(); })) {
    stop();
    return;
  }
  buffers_.makeAll();
}

Chunk& ChunkRing::acquire() {
  Chunk& chunk = chunks_[taken_ % chunks_.size()];
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  if (threaded()) takeLock(lock);
  if (chunk.state != Chunk::kFree) {
    // Without threads nothing else frees it: the caller holds every chunk.
    if (!threaded()) throw std::logic_error("ChunkRing::acquire: no chunk will be freed");
    waitFor(freed_, lock, [&] { return chunk.state == Chunk::kFree; });
  }
  giveBuffer(chunk, lock);
  chunk.state = Chunk::kTaken;
  ++taken_;
  chunk.begin = chunk.block();
  chunk.size = 0;
  chunk.outOfMemory = false;
  chunk.length = 0;
  chunk.source = nullptr;
  chunk.firstPart = chunk.lastPart = true;
  chunk.filled = false;
  chunk.readFailed = false;
  return chunk;
}

void ChunkRing::giveBuffer(Chunk& chunk, std::unique_lock<std::mutex>& lock) {
  // Only this thread gives a free chunk its buffer; the scanning threads take
  // it away, under the lock, where the stages do not apply bytes.
  if (!chunk.buffer) chunk.buffer = buffers_.takeSpare();
  if (!chunk.buffer && buffers_.mayMakeMore()) {
    // Made when first needed: without threads, or where it was refused before.
    if (lock.owns_lock()) lock.unlock();
    chunk.buffer = buffers_.makeOne();
    if (threaded()) takeLock(lock);
  }
  // No new one, or memory refused: the ring goes on with the buffers it has.
  while (!chunk.buffer) {
    const ChunkBuffers::Lent lent = buffers_.lend(chunk.buffer, chunks_);
    if (lent == ChunkBuffers::Lent::kGiven) break;
    if (lent == ChunkBuffers::Lent::kNone || !threaded()) throw std::bad_alloc();
    // For a chunk with a buffer to be scanned or applied: one scanned gives its
    // buffer back within the time a chunk takes to scan.
    const std::uint32_t seen = freed_.changes.load(std::memory_order_relaxed);
    waitFor(freed_, lock, [&] { return freed_.changes.load(std::memory_order_relaxed) != seen; });
  }
  if (threaded() && buffers_.firstTaken(chunk.buffer.get())) {
    lock.unlock();  // the chunk is free: no other thread looks at it
    ChunkBuffers::touch(chunk.buffer.get(), CHUNK_PREFIX + partSize() + SCAN_PADDING);
    takeLock(lock);
  }
}

void ChunkRing::scanChunk(Chunk& chunk) {
  if (!chunk.source) {
    stages_.scan(chunk);
    return;
  }
  chunk.firstPart = true;
  for (;;) {
    const bool more = chunk.source->fill(chunk);
    chunk.lastPart = !more;
    if (!more && threaded()) {
      std::unique_lock<std::mutex> lock = lockRing();
      markFilled(chunk);  // the next file may be opened
    }
    stages_.scan(chunk);
    if (!more) return;
    chunk.firstPart = false;
  }
}

void ChunkRing::markFilled(Chunk& chunk) {
  if (!chunk.source || chunk.filled) return;
  chunk.filled = true;
  if (--filling_ == 0) {
    filled_.changed();
    filled_.cv.notify_one();  // only the reader waits for this
  }
}

void ChunkRing::waitFilled() {
  if (!threaded()) return;
  std::unique_lock<std::mutex> lock = lockRing();
  waitFor(filled_, lock, [&] { return filling_ == 0; });
}

std::unique_lock<std::mutex> ChunkRing::lockRing() {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  takeLock(lock);
  return lock;
}

bool ChunkRing::turnHasCome(const Chunk& chunk) {
  if (!threaded()) return true;
  std::unique_lock<std::mutex> lock = lockRing();
  return applied_ % chunks_.size() == chunk.index;
}

void ChunkRing::applyStages(Chunk& chunk) {
  chunk.pastTheEnd = chunk.source && !chunk.source->heldAtTurn(chunk);
  stages_.apply(chunk);
}

void ChunkRing::applyScanned(Chunk& chunk) {
  if (!threaded()) {
    applyStages(chunk);
    return;
  }
  {
    // The chunk is scanned, so the one its place held before was applied: the
    // applier is at its place once every chunk before it is applied, and then
    // waits until it is scanned, never applying it meanwhile.
    std::unique_lock<std::mutex> lock = lockRing();
    ++turnWaiters_;
    waitFor(turn_, lock, [&] { return applied_ % chunks_.size() == chunk.index; });
    --turnWaiters_;
  }
  if (!outOfMemory()) applyStages(chunk);
}

void ChunkRing::submit(Chunk& chunk) {
  if (!threaded()) {
    chunk.state = Chunk::kFree;  // whatever the stages throw
    ++submitted_;
    ++applied_;
    if (!chunk.source) chunk.length = chunk.size;
    scanChunk(chunk);
    applyStages(chunk);
    // For the next chunk, at whatever place of the ring.
    buffers_.giveSpare(std::move(chunk.buffer));
    return;
  }
  bool another;  // scanning thread to start
  bool wake;     // a sleeping one to wake
  {
    std::unique_lock<std::mutex> lock = lockRing();
    chunk.state = Chunk::kQueued;
    queue_.push_back(&chunk);
    ++submitted_;
    if (chunk.source) {
      ++filling_;
    } else {
      chunk.length = chunk.size;
    }
    const std::size_t unclaimed = unclaimed_.fetch_add(1, std::memory_order_release) + 1;
    // Every chunk that no thread has claimed has a thread that waits for work,
    // or one starting, as long as more may run.
    another = threads_.needAnother(unclaimed, idle_);
    // A thread that watches for work claims a chunk unwoken, and each watcher
    // takes one: a sleeping thread is woken only for the chunks beyond them,
    // since the wake-up costs this thread about as much as a chunk's hand-off.
    wake = unclaimed > watchers_;
  }
  if (another) threads_.startAnother();
  if (wake) queued_.notify_one();
}

void ChunkRing::stop() {
  if (!threaded()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    stopping_.store(true, std::memory_order_release);
    done_.changed();
  }
  queued_.notify_all();
  done_.cv.notify_all();
  threads_.join();
}

void ChunkRing::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  threads_.begun();
  for (;;) {
    bool claimed = false;
    auto claim = [&] {
      if (!claimed) claimed = claimQueued();
      return claimed;
    };
    ++idle_;
    waitFor(
        queued_, lock, [&] { return claim() || !running_; },
        [&] { return [&] { return claim() || stopping_.load(std::memory_order_acquire); }; },
        &watchers_);
    --idle_;
    if (!claimed) return;  // stopped, and every chunk handed on taken
    Chunk* chunk = queue_.front();
    queue_.pop_front();
    lock.unlock();
    try {
      scanChunk(*chunk);
    } catch (const std::bad_alloc&) {
      chunk->outOfMemory = true;
    }
    takeLock(lock);
    chunk->state = Chunk::kDone;
    done_.changed();
    // Only the applier waits for this, and only for the chunk it applies next.
    if (chunk->index == applied_ % chunks_.size()) done_.cv.notify_one();
    markFilled(*chunk);  // where its scanning ran out of memory before
    if (!appliesBytes_) {
      buffers_.giveSpare(std::move(chunk->buffer));
      freed_.changed();
      freed_.cv.notify_one();  // the reader may wait for it
    }
  }
}

void ChunkRing::applyChunks() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Chunk& chunk = chunks_[applied_ % chunks_.size()];
    waitFor(done_, lock,
            [&] { return chunk.state == Chunk::kDone || (!running_ && applied_ == submitted_); });
    if (chunk.state != Chunk::kDone) break;
    lock.unlock();
    if (chunk.outOfMemory) outOfMemory_.store(true, std::memory_order_release);
    try {
      if (!outOfMemory()) applyStages(chunk);
    } catch (const std::bad_alloc&) {
      outOfMemory_.store(true, std::memory_order_release);
    }
    takeLock(lock);
    chunk.state = Chunk::kFree;
    ++applied_;
    freed_.changed();
    freed_.cv.notify_one();  // only the reader waits for this
    if (turnWaiters_ != 0) {
      turn_.changed();
      turn_.cv.notify_all();
    }
  }
}

}  // namespace kestrum
