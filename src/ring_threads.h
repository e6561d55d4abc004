// The threads of a ring: its applying thread and its scanning threads, and when
// the scanning threads start. They start as the chunks need them: one with the
// applier, and another whenever a chunk handed on leaves more chunks unclaimed
// than threads that wait for work or are starting, up to the most asked for. So
// a small reading starts few, and a large one has them all within its first
// chunks. Or, for a reading known to keep them all busy, all at once: a thread
// of their own starts the others right after the first, one after the other, so
// that the reader's hand-offs do not wait for a thread's start and every thread
// runs early in the first file. Where a process limit or the
// memory leaves fewer threads, the ring goes on with those that could be had.
#ifndef KESTRUM_RING_THREADS_H_
#define KESTRUM_RING_THREADS_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrum {

class RingThreads {
 public:
  // lock: the ring's, under which the threads still starting are counted.
  explicit RingThreads(std::mutex& lock) : lock_(lock) {}
  RingThreads(const RingThreads&) = delete;
  RingThreads& operator=(const RingThreads&) = delete;

  // On the reader's thread: the applying thread, which runs apply, and the first
  // scanning thread, which runs scan, and with allAtOnce the starter of the others,
  // up to `threads` scanning threads in all. False where no scanning thread could
  // be had: the applier may then run, and must be told to end and joined.
  bool start(unsigned threads, bool allAtOnce, std::function<void()> apply,
             std::function<void()> scan);
  bool applying() const { return applier_.joinable(); }
  // The scanning threads that may run: lowered where one could not be had.
  std::size_t most() const { return most_.load(std::memory_order_relaxed); }

  // Under the lock, on the reader's thread, as a chunk is handed on that leaves
  // `unclaimed` chunks that no scanning thread has claimed, while `idle` wait
  // for work: true when one more is to start, counted from then on as starting.
  // Never while a starter starts them all, as it alone grows the threads then.
  bool needAnother(std::size_t unclaimed, std::size_t idle) {
    const bool another = !starter_.joinable() && unclaimed > idle + starting_ &&
                         scanners_.size() < most_.load(std::memory_order_relaxed);
    if (another) ++starting_;
    return another;
  }
  // Starts the one that needAnother asked for, without the lock.
  void startAnother() { startScanner(); }
  // Under the lock, by a scanning thread as it begins to run.
  void begun() { --starting_; }

  // Once the ring has told its threads to end: ends the starting, then waits for
  // the starter, the applier and the scanning threads, in that order.
  void join();

 private:
  // One more scanning thread, on the reader's thread, or on the starter's while
  // there is one; false where it cannot be had.
  bool startScanner();
  // On the starter's thread: the scanning threads after the first, up to
  // threads, until one cannot be had or the ring stops.
  void startAll(unsigned threads);

  std::mutex& lock_;
  std::function<void()> scan_;
  // Grown by the reader's thread alone, or by the starter's alone where there is one.
  std::vector<std::thread> scanners_;
  // Scanning threads to start at most; lowered where one cannot be had, also on
  // the starter's thread.
  std::atomic<std::size_t> most_{0};
  std::size_t starting_ = 0;           // scanning threads started, not yet running; under lock_
  std::atomic<bool> stopping_{false};  // for the starter
  // Set and joined by the reader's thread, so that it tells that thread whether
  // to start any itself.
  std::thread starter_;
  std::thread applier_;
};

}  // namespace kestrum

#endif  // KESTRUM_RING_THREADS_H_
