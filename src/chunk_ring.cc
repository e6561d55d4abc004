#include "chunk_ring.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <new>
#include <stdexcept>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace kestrum {
namespace {

// A pause in a loop that waits for another processor.
inline void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  _mm_pause();
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
  __asm__ __volatile__("yield");
#endif
}

// Takes the ring's lock. Its holders keep it for a few hundred nanoseconds,
// while a thread that goes to sleep for it may take tens of microseconds to
// run again once it is given back (on a virtual machine most of all): so a
// thread that finds it taken tries again first, a thousand times with a pause
// between, some microseconds in all.
void takeLock(std::unique_lock<std::mutex>& lock) {
  constexpr int kTries = 1000;
  for (int i = 0; i < kTries; ++i) {
    if (lock.try_lock()) return;
    relaxProcessor();
  }
  lock.lock();
}

// The buffers that rings gave back, for the rings after them; never given back
// to the system, which takes them at the process's exit. Freed at the ring's end,
// one after the other, a large reading's buffers took the system half a
// millisecond and more here: each gave back pages that the ring's threads had
// used on every processor just before. (Paired runs on 15 processors, with the
// smaller thread stacks of platform_posix.cc: 0.94 and 0.96 of the time on the
// medium and dense sets.) The stock keeps the buffers of one size, that of the
// buffer given back last, and enough of them for any ring.
class BufferStock {
 public:
  // Where a buffer starts: on a cache line, and so its block too (CHUNK_PREFIX
  // is a whole number of lines), which the system copies a read into faster.
  // A plain read loop into 512 KiB on a line took 0.98 to 0.99 of the time it
  // took at 16 bytes past one, where plain new had put the blocks (four sets of
  // 41 pairs); the tool on one core about 0.99, on all about 1.00.
  static constexpr std::align_val_t BUFFER_ALIGNMENT{64};

  char* take(std::size_t size) noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (size == size_ && count_ > 0) return buffers_[--count_];
    }
    return new (BUFFER_ALIGNMENT, std::nothrow) char[size];
  }

  void give(char* buffer, std::size_t size) noexcept {
    std::array<char*, MAX_STOCKED> others;
    std::size_t freed = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (size != size_) {  // the rings now read in blocks of another size
        freed = count_;
        std::copy_n(buffers_.begin(), count_, others.begin());
        count_ = 0;
        size_ = size;
      }
      if (count_ < MAX_STOCKED) {
        buffers_[count_++] = buffer;
        buffer = nullptr;
      }
    }
    for (std::size_t i = 0; i < freed; ++i) ::operator delete[](others[i], BUFFER_ALIGNMENT);
    if (buffer) ::operator delete[](buffer, BUFFER_ALIGNMENT);
  }

 private:
  static constexpr std::size_t MAX_STOCKED = ChunkRing::MAX_BUFFERS;
  std::mutex mutex_;
  std::size_t size_ = 0;
  std::size_t count_ = 0;
  std::array<char*, MAX_STOCKED> buffers_{};
};

// Made in place on first use and never destroyed, so that a buffer let go at any
// time, during the process's exit too, has its stock.
BufferStock& bufferStock() {
  alignas(BufferStock) static unsigned char room[sizeof(BufferStock)];
  static BufferStock* const stock = new (room) BufferStock;
  return *stock;
}

}  // namespace

void GiveBufferBack::operator()(char* buffer) const noexcept { bufferStock().give(buffer, size); }

ChunkBuffer takeChunkBuffer(std::size_t size) noexcept {
  return ChunkBuffer(bufferStock().take(size), GiveBufferBack{size});
}

ChunkRing::ChunkRing(ChunkStages& stages, unsigned threads, std::size_t blockSize,
                     bool appliesBytes, Start start)
    : stages_(stages), blockSize_(blockSize), appliesBytes_(appliesBytes), threadsWanted_(threads) {
  // Enough buffers in flight to keep every thread busy.
  maxBuffers_ = threads > 1 ? std::min<std::size_t>(threads + 4, MAX_BUFFERS) : 1;
  chunks_.resize(appliesBytes_ || threads <= 1
                     ? maxBuffers_
                     : std::min<std::size_t>(8 * threads + 8, MAX_CHUNKS));
  for (std::size_t i = 0; i < chunks_.size(); ++i) chunks_[i].index = i;
  spare_.reserve(maxBuffers_);
  // The first buffer before the threads, whose stacks may take what memory the
  // process may have: the reading needs at least one.
  chunks_[0].buffer = takeChunkBuffer(bufferSize());
  if (!chunks_[0].buffer) throw std::bad_alloc();
  buffersMade_ = 1;
  untouched_.reserve(maxBuffers_);
  untouched_.push_back(chunks_[0].buffer.get());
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
    maxBuffers_ = 1;
  }
}

void ChunkRing::startThreads(bool allAtOnce) {
  if (!threadsToStart_) return;
  threadsToStart_ = false;
  launch(threadsWanted_, allAtOnce);  // or the calling thread goes on alone, with what it has
}

// The lock is taken again after each change, so ready() is only ever asked under
// it; the watching merely puts off the sleep. A thread that watches yields the
// processor at each turn, to the threads that have work where they outnumber the
// processors.
template <typename Ready, typename Watch>
void ChunkRing::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        Ready ready, Watch watch, std::size_t* watching) {
  const auto until = std::chrono::steady_clock::now() + WATCH_TIME;
  while (!ready()) {
    auto changed = watch();
    if (watching) ++*watching;
    lock.unlock();
    bool change = false;
    while (!change && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
      change = changed();
    }
    takeLock(lock);
    if (watching) --*watching;
    if (!change) break;
  }
  cv.wait(lock, ready);
}

template <typename Ready>
void ChunkRing::waitFor(Waited& w, std::unique_lock<std::mutex>& lock, Ready ready) {
  waitFor(w.cv, lock, ready, [&w] {
    const std::uint32_t seen = w.changes.load(std::memory_order_relaxed);
    return [&w, seen] { return w.changes.load(std::memory_order_acquire) != seen; };
  });
}

bool ChunkRing::claimQueued() {
  std::size_t n = unclaimed_.load(std::memory_order_relaxed);
  while (n != 0 && !unclaimed_.compare_exchange_weak(n, n - 1, std::memory_order_acquire)) {
  }
  return n != 0;
}

// The scanning threads start as they are needed: one with the ring, and another
// whenever a chunk handed on leaves more chunks unclaimed than threads that wait
// for work or are starting, up to `threads`. So a small reading starts few, and a
// large one has them all within its first chunks. Where a process limit or the
// memory leaves fewer threads, the ring goes on with those that could be had,
// and on the calling thread alone when not even one scanning thread could be
// started.
//
// With allAtOnce, for a reading known to keep them all busy, a thread of their
// own starts the others right after the first, one after the other: a thread's
// start takes the starting thread 50 to 150 us here, which the reader's hand-offs
// then do not wait for, and every thread runs within the first file's first
// milliseconds. It stops once the ring does.
void ChunkRing::launch(unsigned threads, bool allAtOnce) {
  try {
    applier_ = std::thread([this] { applyChunks(); });
    workers_.reserve(threads);
    starting_ = 1;  // before it runs: no other thread looks yet
    workers_.emplace_back([this] { work(); });
    maxWorkers_ = threads;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (workers_.empty()) {
    stop();
    return;
  }
  if (allAtOnce && threads > 1) {
    try {
      starter_ = std::thread([this, threads] { startAll(threads); });
    } catch (const std::system_error&) {  // as the chunks need them, then
    } catch (const std::bad_alloc&) {
    }
  }
  // The other buffers before the threads read any range: made while they read
  // into the first ones, each new mapping would hold up their page faults. One
  // that is refused is tried again when first needed, or done without; pages
  // never touched take no memory.
  for (std::size_t made = buffersMade_; made < maxBuffers_; ++made) {
    ChunkBuffer buffer = takeChunkBuffer(bufferSize());
    if (!buffer) continue;
    ++buffersMade_;
    untouched_.push_back(buffer.get());
    spare_.push_back(std::move(buffer));
  }
}

bool ChunkRing::startWorker() {
  try {
    workers_.emplace_back([this] { work(); });  // room reserved: never moves
    return true;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  --starting_;
  maxWorkers_ = workers_.size();
  return false;
}

void ChunkRing::startAll(unsigned threads) {
  for (unsigned started = 1; started < threads; ++started) {
    if (stopping_.load(std::memory_order_acquire)) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++starting_;
    }
    if (!startWorker()) return;
  }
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
  // Only this thread gives a free chunk its buffer; the scanning threads take
  // it away, under the lock, where the stages do not apply bytes.
  if (!chunk.buffer && !spare_.empty()) {
    chunk.buffer = std::move(spare_.back());
    spare_.pop_back();
  }
  if (!chunk.buffer && buffersMade_ < maxBuffers_) {
    // Made when first needed: without threads, or where it was refused before.
    if (lock.owns_lock()) lock.unlock();
    chunk.buffer = takeChunkBuffer(bufferSize());
    if (chunk.buffer) {
      ++buffersMade_;
      untouched_.push_back(chunk.buffer.get());
    }
    if (threaded()) takeLock(lock);
  }
  // No new one, or memory refused: the ring goes on with the buffers it has.
  while (!chunk.buffer) {
    Chunk* donor = nullptr;
    bool any = !spare_.empty();
    for (Chunk& c : chunks_) {
      if (!c.buffer) continue;
      any = true;
      if (c.state == Chunk::kFree) donor = &c;
    }
    if (!spare_.empty()) {
      chunk.buffer = std::move(spare_.back());
      spare_.pop_back();
    } else if (donor) {
      chunk.buffer = std::move(donor->buffer);
    } else if (!any || !threaded()) {
      throw std::bad_alloc();
    } else {
      // For a chunk with a buffer to be scanned or applied: one scanned gives
      // its buffer back within the time a range takes to scan.
      const std::uint32_t seen = freed_.changes.load(std::memory_order_relaxed);
      waitFor(freed_, lock, [&] { return freed_.changes.load(std::memory_order_relaxed) != seen; });
    }
  }
  if (threaded()) touchIfNew(chunk, lock);
  chunk.state = Chunk::kTaken;
  ++taken_;
  chunk.begin = chunk.block();
  chunk.size = 0;
  chunk.outOfMemory = false;
  chunk.range = false;
  chunk.rangeRead = false;
  chunk.readFailed = false;
  return chunk;
}

// A new buffer's first range is read into pages that nothing has touched yet
// (one from the stock, a ring before this one used). The reader touches them
// here, where its own thread starts hold it up anyway: a scanning thread that
// faulted them in would wait behind those starts, which change the address space
// that each fault looks up, so the first ranges took several times as long as
// the others.
void ChunkRing::touchIfNew(Chunk& chunk, std::unique_lock<std::mutex>& lock) {
  const auto at = std::find(untouched_.begin(), untouched_.end(), chunk.buffer.get());
  if (at == untouched_.end()) return;
  untouched_.erase(at);
  lock.unlock();  // the chunk is free: no other thread looks at it
  char* const buffer = chunk.buffer.get();
  const std::size_t used = CHUNK_PREFIX + partSize() + SCAN_PADDING;
  for (std::size_t i = 0; i < used; i += PAGE_STRIDE) buffer[i] = 0;
  takeLock(lock);
}

void ChunkRing::rangeRead(Chunk& chunk) {
  if (!threaded()) return;
  std::unique_lock<std::mutex> lock = lockRing();
  markRangeRead(chunk);
}

void ChunkRing::markRangeRead(Chunk& chunk) {
  if (!chunk.range || chunk.rangeRead) return;
  chunk.rangeRead = true;
  if (--unread_ == 0) {
    rangesRead_.changed();
    rangesRead_.cv.notify_one();  // only the reader waits for this
  }
}

void ChunkRing::waitRangesRead() {
  if (!threaded()) return;
  std::unique_lock<std::mutex> lock = lockRing();
  waitFor(rangesRead_, lock, [&] { return unread_ == 0; });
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

void ChunkRing::applyScanned(Chunk& chunk) {
  if (!threaded()) {
    stages_.apply(chunk);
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
  if (!outOfMemory()) stages_.apply(chunk);
}

void ChunkRing::submit(Chunk& chunk) {
  if (!threaded()) {
    chunk.state = Chunk::kFree;  // whatever the stages throw
    ++submitted_;
    ++applied_;
    stages_.scan(chunk);
    stages_.apply(chunk);
    // For the next chunk, at whatever place of the ring.
    spare_.push_back(std::move(chunk.buffer));
    return;
  }
  bool another;  // scanning thread to start
  bool wake;     // a sleeping one to wake
  {
    std::unique_lock<std::mutex> lock = lockRing();
    chunk.state = Chunk::kQueued;
    queue_.push_back(&chunk);
    ++submitted_;
    if (chunk.range) ++unread_;
    const std::size_t unclaimed = unclaimed_.fetch_add(1, std::memory_order_release) + 1;
    // Every chunk that no thread has claimed has a thread that waits for work,
    // or one starting, as long as more may run: none started here while a
    // starter starts them all, as it alone grows workers_ then.
    another =
        !starter_.joinable() && unclaimed > idle_ + starting_ && workers_.size() < maxWorkers_;
    if (another) ++starting_;
    // A thread that watches for work claims a chunk unwoken, and each watcher
    // takes one: a sleeping thread is woken only for the chunks beyond them,
    // since the wake-up costs this thread about as much as a chunk's hand-off.
    wake = unclaimed > watchers_;
  }
  if (another) startWorker();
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
  if (starter_.joinable()) starter_.join();  // before workers_, which it may still grow
  applier_.join();                           // once every chunk handed on is applied
  for (std::thread& t : workers_) t.join();  // once every block given out is read
  workers_.clear();
}

void ChunkRing::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  --starting_;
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
      stages_.scan(*chunk);
    } catch (const std::bad_alloc&) {
      chunk->outOfMemory = true;
    }
    takeLock(lock);
    chunk->state = Chunk::kDone;
    done_.changed();
    // Only the applier waits for this, and only for the chunk it applies next.
    if (chunk->index == applied_ % chunks_.size()) done_.cv.notify_one();
    markRangeRead(*chunk);  // if its scanning did not tell it before
    if (!appliesBytes_) {
      spare_.push_back(std::move(chunk->buffer));  // never beyond its reserve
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
      if (!outOfMemory()) stages_.apply(chunk);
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
