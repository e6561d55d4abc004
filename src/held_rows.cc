/*
 * Lends scanned rows their extra room from one atomic count: what grow takes out of left_ stays
 * noted in the place's granted until applied puts it back.
 */
#include "held_rows.h"

#include <new>

namespace kestrum {

bool HeldRows::grow(std::size_t place, std::size_t& room, std::size_t most, ScannedRows& rows) {
  // Needs room <= most, or the subtraction wraps. With most 4096, room 256 asks for 256 more, 3000
  // for only 1096.
  const std::size_t more = std::min(most, 2 * room) - room;
  if (more == 0 || !take(more)) return false;
  try {
    if (rows.rows.size() >= rows.days.size()) {
      rows.rows.reserve(room + more + SLACK);
    } else {
      rows.days.reserve(room + more + SLACK);
    }
  } catch (const std::bad_alloc&) {
    // Neither room nor granted has changed yet, so only the share needs undoing.
    left_.fetch_add(more, std::memory_order_relaxed);
    throw;
  }
  room += more;
  places_[place].granted += more;
  return true;
}

bool HeldRows::take(std::size_t n) {
  std::size_t left = left_.load(std::memory_order_relaxed);
  do {
    if (left < n) {
      wanted_.store(true, std::memory_order_relaxed);
      return false;
    }
  } while (!left_.compare_exchange_weak(left, left - n, std::memory_order_relaxed));
  if (wanted_.load(std::memory_order_relaxed)) wanted_.store(false, std::memory_order_relaxed);
  return true;
}

void HeldRows::applied(std::size_t place, ScannedRows& rows) {
  Place& p = places_[place];
  if (!p.scanned || p.granted == 0) return;
  if (!wanted_.load(std::memory_order_relaxed) &&
      left_.load(std::memory_order_relaxed) >= share_ / 2)
    return;
  // Assigning new vectors frees the capacity, which clear() would keep.
  rows.rows = std::vector<ConstituentRow>();
  rows.days = std::vector<DaySlot>();
  left_.fetch_add(p.granted, std::memory_order_relaxed);
  p.granted = 0;
}

}  // namespace kestrum
