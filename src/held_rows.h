// How many scanned rows the chunks in flight hold before they are applied. A
// chunk's scanning applies what it has given once it holds its room and its turn
// has come (ChunkRing::applyScanned); until its turn comes its room may grow,
// out of a share that all the chunks of a reading take from. So a ring of many
// chunks, each behind one held up in its scanning, holds a bounded number of
// rows whatever rows their bytes make, while as few rows as real year files make
// never wait.
#ifndef KESTRUM_HELD_ROWS_H_
#define KESTRUM_HELD_ROWS_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "scan_copies.h"

namespace kestrum {

class HeldRows {
 public:
  // Days and rows that a chunk's scanning holds before it applies them: one per
  // BYTES_PER_HELD_ROW of the chunk, at least MIN_MOST. Real rows are longer, and
  // the rows that a chunk holds then take no more memory than its bytes.
  static constexpr std::size_t BYTES_PER_HELD_ROW = 32;
  static constexpr std::size_t MIN_MOST = 4096;
  // The room of a chunk's rows and days before any is taken from the share:
  // room enough for what real year files make, in each of up to
  // ChunkRing::MAX_CHUNKS chunks.
  static constexpr std::size_t FIRST_ROOM = 256;
  // The rows and days that the chunks in flight hold beyond their first room, at
  // most, unless told otherwise: of 32 bytes for a row and no more than 80 for
  // the days that may take its place, 14 MiB at most, however deep the ring.
  static constexpr std::size_t SHARE = std::size_t{1} << 17;
  // Room past the bound: the line that reaches it and the end of a scan add a few.
  static constexpr std::size_t SLACK = 64;

  // mostHeld: the rows and days that a chunk holds at most, 0 for one per
  // BYTES_PER_HELD_ROW; share: the share, 0 for SHARE.
  HeldRows(std::size_t mostHeld, std::size_t share)
      : mostHeld_(mostHeld), share_(share ? share : SHARE), left_(share_) {}
  // The chunks' places in the ring.
  void setPlaces(std::size_t places) { places_.assign(places, Place{}); }

  // The most that a chunk of length bytes holds.
  std::size_t mostFor(std::size_t length) const {
    return mostHeld_ ? mostHeld_ : std::max(length / BYTES_PER_HELD_ROW, MIN_MOST);
  }
  // As the scan of the chunk at place begins: the room it holds at first,
  // FIRST_ROOM and the room that its place kept, up to most.
  std::size_t begin(std::size_t place, std::size_t most) {
    places_[place].scanned = false;
    return std::min(most, FIRST_ROOM + places_[place].granted);
  }
  // Twice the room of the chunk at place, up to most, out of the share, made at
  // once for the rows or the days, whichever are more: grown as they come up
  // there, they would leave the memory of each smaller step behind. False when
  // there is none to be had. Memory refused throws, as when the rows or days
  // grow as they come.
  bool grow(std::size_t place, std::size_t& room, std::size_t most, ScannedRows& rows);
  // As the scan of the chunk at place ends.
  void end(std::size_t place) { places_[place].scanned = true; }
  // Once the chunk at place is applied: its place keeps the room it took from the
  // share, for the next chunk there, unless less than half the share is left, or
  // a chunk wanted share and found none and no room has grown since: then its
  // rows' memory goes, and the share is given back. (Freed and made anew for
  // every chunk, the room would cost page faults on each; kept by every place of
  // a deep ring, it would hold the share away from the chunks being scanned, which
  // then wait for their turn one after the other.)
  void applied(std::size_t place, ScannedRows& rows);

 private:
  // Of the share, what is left; false, and the share marked as wanted, where it
  // is less than n.
  bool take(std::size_t n);

  // What the chunk at a place took from the share, and whether its scanning has
  // finished, for the apply that frees its room: written by the thread that scans
  // its chunk and then by the one that applies it, which the ring hands it to.
  struct Place {
    std::size_t granted = 0;
    bool scanned = false;
  };
  const std::size_t mostHeld_;
  const std::size_t share_;
  std::atomic<std::size_t> left_;
  std::atomic<bool> wanted_{false};  // a chunk found too little of it left
  std::vector<Place> places_;
};

}  // namespace kestrum

#endif  // KESTRUM_HELD_ROWS_H_
