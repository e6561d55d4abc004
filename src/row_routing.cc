#include "row_routing.h"

#include <algorithm>
#include <memory>

namespace kestrum {

RowRouting::RowRouting(const IndexDefinition& definition, const NameTable& names, DayTable& table,
                       DayFolder& folder, const detail::SlotLookup* days, bool leaveOutFolded,
                       std::size_t heldRows, std::size_t heldRowsShare)
    : definition_(definition),
      names_(names),
      table_(table),
      folder_(folder),
      days_(days),
      leaveOutFolded_(leaveOutFolded),
      held_(heldRows, heldRowsShare) {}

void RowRouting::attach(ChunkRing& ring) {
  ring_ = &ring;
  scanned_.resize(ring.size());
  parts_.resize(ring.size());
  held_.setPlaces(ring.size());
}

void RowRouting::scan(Chunk& chunk) {
  ScannedRows& rows = scanned_[chunk.index];
  PartsScan& parts = parts_[chunk.index];
  if (chunk.firstPart) {
    rows.clear();  // left by a chunk that was not applied once memory ran out
    rows.runs.reset();
    // It walks from line to line as the last chunk scanned ended: the lines of
    // one index's year files are much alike from chunk to chunk.
    parts.walk = walk_.load(std::memory_order_relaxed);
    parts.constituents = constituentsNeeded_.load(std::memory_order_relaxed);
    parts.most = held_.mostFor(chunk.length);
    parts.room = held_.begin(chunk.index, parts.most);
  }
  ChunkScanner scanner({definition_, names_, parts.constituents}, parts.walk);
  const std::size_t most = parts.most;
  std::size_t room = parts.room;
  char* begin = chunk.begin;
  std::size_t size = chunk.size;
  for (;;) {
    const std::size_t scanned = scanner.scan(begin, size, rows, room);
    // What it holds is applied once it is much and the chunk's turn has come;
    // before that, its room grows while the share lasts.
    if (rows.rows.size() + rows.days.size() >= room && !rows.runs && parts.constituents) {
      // Rows that outgrow the room at first are mostly of many dates in turn: the
      // runs of their dates then go on from scan to scan, rather than begin anew at
      // each, so that as many rows fold as where the dates come one by one.
      rows.runs = std::make_unique<RunFold>(/*countsWait=*/true);
    }
    if (rows.rows.size() + rows.days.size() >= room &&
        (ring_->turnHasCome(chunk) || !held_.grow(chunk.index, room, most, rows))) {
      keepRowsOfDays(rows);
      ring_->applyScanned(chunk);
      rows.clear();  // applied, or in vain once memory ran out
    }
    if (scanned == size) break;
    begin += scanned;
    size -= scanned;
  }
  parts.room = room;
  parts.walk = scanner.nextWalk();
  if (!chunk.lastPart) return;
  walk_.store(parts.walk, std::memory_order_relaxed);
  if (rows.runs) {
    rows.runs->flush(rows.rows);
    rows.runs.reset();
  }
  keepRowsOfDays(rows);
  held_.end(chunk.index);
}

void RowRouting::keepRowsOfDays(ScannedRows& rows) const {
  if (!days_) return;
  std::erase_if(rows.rows, [&](const ConstituentRow& row) {
    return days_->slot(row.date) == 0 || (leaveOutFolded_ && folder_.holds(row.date));
  });
}

void RowRouting::apply(Chunk& chunk) {
  ScannedRows& rows = scanned_[chunk.index];
  if (chunk.readFailed && !failed_) {
    failed_ = chunk.fileNumber;
    readFailed_.store(true, std::memory_order_release);
  }
  // Nothing after a failed reading counts, nor what was read of a file past
  // where it came to an end while it was read.
  if (failed_ || chunk.pastTheEnd) {
    rows.clear();
  } else if (days_) {
    for (const ConstituentRow& row : rows.rows)
      applyConstituentRow(row, table_.slots[days_->slot(row.date)]);
  } else {
    appendDays(table_, rows.days.data(), rows.days.data() + rows.days.size());
    if (!folder_.add(rows.rows) && !dropped_) dropped_ = Dropped{chunk.fileNumber, chunk.start};
  }
  rows.clear();
  held_.applied(chunk.index, rows);
}

}  // namespace kestrum
