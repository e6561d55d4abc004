// Where the rows of the year files go: the stages of a reading's ring. Each
// chunk is scanned into rows of its own, and applied in file order. A first
// reading gives the days to the day table and the constituent rows to the
// folder; a second one, once the days are known, gives the constituent rows
// straight to the lowest slot of their date.
#ifndef KESTRUM_ROW_ROUTING_H_
#define KESTRUM_ROW_ROUTING_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "chunk_ring.h"
#include "chunk_scanner.h"
#include "constituent_pass.h"
#include "day_folder.h"
#include "day_table.h"
#include "held_rows.h"
#include "index_definition.h"
#include "name_table.h"

namespace kestrum {

class RowRouting : public ChunkStages {
 public:
  // days: null for the first reading, which folds into folder; the lowest slot of
  // every date for a second, which leaves out the dates that folder holds when
  // leaveOutFolded. heldRows and heldRowsShare as in ScanOptions (held_rows.h).
  RowRouting(const IndexDefinition& definition, const NameTable& names, DayTable& table,
             DayFolder& folder, const detail::SlotLookup* days, bool leaveOutFolded,
             std::size_t heldRows, std::size_t heldRowsShare);
  // The ring whose stages these are, before any chunk is handed on to it.
  void attach(ChunkRing& ring);

  void scan(Chunk& chunk) override;
  void apply(Chunk& chunk) override;

  // From now on the scans may leave the constituent rows out: every one will be
  // read a second time. On the reader's thread, while the scanning threads run.
  void leaveOutConstituents() { constituentsNeeded_.store(false, std::memory_order_relaxed); }

  // True once a read for a chunk failed: reading on is in vain. May be asked
  // while the threads run.
  bool readFailed() const { return readFailed_.load(std::memory_order_acquire); }
  // Once the ring has stopped: the number of the first file, in file order, whose
  // reading failed, if any; and where the chunk began that held the first row the
  // folder dropped.
  std::optional<std::size_t> failedFile() const { return failed_; }
  struct Dropped {
    std::size_t fileNumber;
    std::uint64_t start;
  };
  std::optional<Dropped> dropped() const { return dropped_; }

 private:
  // A second reading looks up the days here, on the scanning threads: the slots
  // and the folded dates no longer change. Only rows for a day remain.
  void keepRowsOfDays(ScannedRows& rows) const;

  const IndexDefinition& definition_;
  const NameTable& names_;
  DayTable& table_;
  DayFolder& folder_;  // the applying thread's, or read by it in a second reading
  const detail::SlotLookup* const days_;
  const bool leaveOutFolded_;
  ChunkRing* ring_ = nullptr;
  HeldRows held_;
  std::vector<ScannedRows> scanned_;  // by the chunk's place in the ring
  // How the scan of a chunk that comes in parts goes on from part to part; on a
  // cache line of its own, as the neighbouring chunks are scanned at once on
  // other threads.
  struct alignas(64) PartsScan {
    LineWalk walk = LineWalk::kTwoLines;
    bool constituents = true;
    std::size_t most = 0;  // rows and days held at most
    std::size_t room = 0;  // rows and days held before they are applied or grow
  };
  std::vector<PartsScan> parts_;  // by the chunk's place, the scanning thread's
  // The first file whose reading failed: the applying thread's until the
  // reading stops; readFailed_ tells it while the threads run.
  std::optional<std::size_t> failed_;
  std::atomic<bool> readFailed_{false};
  std::optional<Dropped> dropped_;  // the applying thread's
  // False once every constituent row will be read a second time: chunks scanned
  // after it may leave their constituent rows out. Set by the reader, read by the
  // scanning threads.
  std::atomic<bool> constituentsNeeded_{true};
  std::atomic<LineWalk> walk_{LineWalk::kTwoLines};  // a hint, shared by the scanning threads
};

}  // namespace kestrum

#endif  // KESTRUM_ROW_ROUTING_H_
