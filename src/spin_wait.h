// How the ring's threads wait for each other: its lock taken after a short spin,
// and a condition watched for a while before the waiter sleeps on it. The ring's
// lock is held only briefly, and its chunks follow each other faster than a
// thread woken from sleep runs again, most of all on a virtual machine: so a
// waiter that sleeps at once would lose more time than it waits.
#ifndef KESTRUM_SPIN_WAIT_H_
#define KESTRUM_SPIN_WAIT_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace kestrum {

// A pause in a loop that waits for another processor.
inline void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  _mm_pause();
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
  __asm__ __volatile__("yield");
#endif
}

// Takes the lock, trying again first with a pause between tries while another
// thread holds it: a holder gives it back sooner than a sleeper would run again.
// The tries last longer than a holder keeps it (see docs/performance.md, Knobs:
// LOCK_TRIES).
inline constexpr int LOCK_TRIES = 1000;
inline void takeLock(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < LOCK_TRIES; ++i) {
    if (lock.try_lock()) return;
    relaxProcessor();
  }
  lock.lock();
}

// How long a waiter watches, the lock released, before it sleeps: longer than
// the gap between the chunks of a reading, shorter than a wake-up is worth
// (see docs/performance.md, Knobs: WATCH_TIME).
inline constexpr std::chrono::microseconds WATCH_TIME{300};

// Waits on cv until ready() holds, under the lock: first watching for up to
// WATCH_TIME, then asleep. watch() is asked under the lock and gives what to
// poll without it: true once ready() may hold. The lock is taken again after
// each change, so ready() is only ever asked under it; the watching merely puts
// off the sleep. A waiter that watches yields the processor at each turn, to the
// threads that have work where they outnumber the processors. It is counted in
// *watching, when given, under the lock: a thread that makes a change there
// knows how many will see it unwoken.
template <typename Ready, typename Watch>
void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Ready ready,
             Watch watch, std::size_t* watching = nullptr) {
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

// A condition that threads wait for, and a count of its changes, which a waiter
// can watch without the lock.
struct Waited {
  std::condition_variable cv;
  std::atomic<std::uint32_t> changes{0};
  // Under the lock, after a change that a thread may wait for.
  void changed() { changes.fetch_add(1, std::memory_order_release); }
};

// Waits until ready() holds, watching w's count of changes.
template <typename Ready>
void waitFor(Waited& w, std::unique_lock<std::mutex>& lock, Ready ready) {
  waitFor(w.cv, lock, ready, [&w] {
    const std::uint32_t seen = w.changes.load(std::memory_order_relaxed);
    return [&w, seen] { return w.changes.load(std::memory_order_acquire) != seen; };
  });
}

}  // namespace kestrum

#endif  // KESTRUM_SPIN_WAIT_H_
