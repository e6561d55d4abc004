#include "chunk_buffers.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

namespace kestrum {
namespace {

// The buffers that rings gave back, for the rings after them; never given back
// to the system, which takes them at the process's exit. Freed at the ring's
// end, one after the other, a large reading's buffers held the system up: each
// gave back pages that the ring's threads had used on every processor just
// before (see docs/performance.md, The ring's threads: buffers kept for the
// process). The stock keeps the
// buffers of one size, that of the buffer given back last, and enough of them
// for any ring.
class BufferStock {
 public:
  // Where a buffer starts: on a cache line, and so its block too (CHUNK_PREFIX
  // is a whole number of lines), which the system copies a read into faster
  // (see docs/performance.md, Knobs: BUFFER_ALIGNMENT).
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
  static constexpr std::size_t MAX_STOCKED = MAX_RING_BUFFERS;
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

class ProcessBuffers : public BufferSupply {
 public:
  ChunkBuffer take(std::size_t size) noexcept override { return takeChunkBuffer(size); }
};

}  // namespace

void GiveBufferBack::operator()(char* buffer) const noexcept { bufferStock().give(buffer, size); }

ChunkBuffer takeChunkBuffer(std::size_t size) noexcept {
  return ChunkBuffer(bufferStock().take(size), GiveBufferBack{size});
}

BufferSupply& processBuffers() {
  static ProcessBuffers buffers;
  return buffers;
}

ChunkBuffers::ChunkBuffers(BufferSupply& supply, std::size_t bufferSize, std::size_t most)
    : supply_(supply), bufferSize_(bufferSize), most_(most) {
  untouched_.reserve(most_);
  spares_.reserve(most_);
  first_ = makeOne();
  if (!first_) throw std::bad_alloc();
}

ChunkBuffer ChunkBuffers::made(ChunkBuffer buffer) {
  if (buffer) {
    ++made_;
    untouched_.push_back(buffer.get());
  }
  return buffer;
}

ChunkBuffer ChunkBuffers::makeOne() {
  if (made_ >= most_) return {};
  return made(supply_.take(bufferSize_));
}

void ChunkBuffers::makeAll() {
  for (std::size_t tried = made_; tried < most_; ++tried) {
    if (ChunkBuffer buffer = made(supply_.take(bufferSize_))) giveSpare(std::move(buffer));
  }
}

ChunkBuffer ChunkBuffers::takeSpare() {
  if (spares_.empty()) return {};
  ChunkBuffer buffer = std::move(spares_.back());
  spares_.pop_back();
  return buffer;
}

bool ChunkBuffers::firstTaken(const char* buffer) {
  const auto at = std::find(untouched_.begin(), untouched_.end(), buffer);
  if (at == untouched_.end()) return false;
  untouched_.erase(at);
  return true;
}

}  // namespace kestrum
