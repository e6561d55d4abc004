#include "ring_threads.h"

#include <new>
#include <system_error>
#include <utility>

namespace kestrum {

bool RingThreads::start(unsigned threads, bool allAtOnce, std::function<void()> apply,
                        std::function<void()> scan) {
  scan_ = std::move(scan);
  try {
    applier_ = std::thread(std::move(apply));
    scanners_.reserve(threads);
    starting_ = 1;  // before it runs: no other thread looks yet
    scanners_.emplace_back(scan_);
    most_ = threads;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (scanners_.empty()) return false;
  if (allAtOnce && threads > 1) {
    try {
      starter_ = std::thread([this, threads] { startAll(threads); });
    } catch (const std::system_error&) {  // as the chunks need them, then
    } catch (const std::bad_alloc&) {
    }
  }
  return true;
}

bool RingThreads::startScanner() {
  try {
    scanners_.emplace_back(scan_);  // room reserved: never moves
    return true;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  std::lock_guard<std::mutex> lock(lock_);
  --starting_;
  most_ = scanners_.size();
  return false;
}

void RingThreads::startAll(unsigned threads) {
  for (unsigned started = 1; started < threads; ++started) {
    if (stopping_.load(std::memory_order_acquire)) return;
    {
      std::lock_guard<std::mutex> lock(lock_);
      ++starting_;
    }
    if (!startScanner()) return;
  }
}

void RingThreads::join() {
  stopping_.store(true, std::memory_order_release);
  if (starter_.joinable()) starter_.join();   // before scanners_, which it may still grow
  if (applier_.joinable()) applier_.join();   // once every chunk handed on is applied
  for (std::thread& t : scanners_) t.join();  // once every chunk handed on is scanned
  scanners_.clear();
}

}  // namespace kestrum
