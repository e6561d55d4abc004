// Each year file read once for both passes. The blocks of a file are cut at line
// ends (block_reader.h) and scanned on several threads for index rows and
// constituent rows (row_scanner.h); the rows are then applied in file order
// (chunk_ring.h): index rows claim day slots as the index pass does, constituent
// rows are folded per date (day_folder.h) and handed to the lowest slot of their
// date at the end, as the constituent pass would have done. For files that do
// not change during the run the result is that of the two passes one after the
// other, failures and the files they name included. A pipe or device among the
// year files gives its rows once: then every year file is read again for the
// constituents alone, in the same blocks on the same threads, each row to the
// lowest slot of its date, as the constituent pass would read them after the
// index pass. When too many dates wait for their days, the dates already held go
// on being folded and the rows of others are dropped; the second reading then
// begins at the block of the first row dropped and takes only the dates that
// were not held.
#ifndef KESTRUM_YEAR_READING_H_
#define KESTRUM_YEAR_READING_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "day_table.h"
#include "index_definition.h"
#include "name_table.h"
#include "platform.h"

namespace kestrum {

// How a reading of the year files ended; fileName names the file that failed.
struct WalkResult {
  enum Status { kOk, kCannotOpen, kCannotRead } status = kOk;
  std::string fileName;
};

struct ScanOptions {
  // Bytes read and scanned at a time, at least 256: enough that handing a chunk
  // on costs little beside scanning it (see docs/performance.md, Knobs:
  // chunkSize). A range of a disk file is read at most 128 KiB at a time
  // (ChunkRing::partSize).
  std::size_t chunkSize = 512 * 1024;
  unsigned threads = 0;  // scanning threads; 0: one per processor
  // With threads 0, the bytes of year files read on the calling thread before
  // the ring's threads start: a reading of less gains less from them than their
  // start costs. 0, or threads asked for: they start at once.
  std::uint64_t threadsFrom = std::uint64_t{4} << 20;
  // Where the year file that starts them holds this many bytes or more, they
  // start all at once, by a thread of their own, on 12 processors or more: a
  // reading that large keeps them all busy (ChunkRing::startThreads). A smaller
  // one starts them as its chunks need them, and pays for none it does not use.
  std::uint64_t allThreadsFrom = std::uint64_t{16} << 20;
  // Dates of constituent rows held before their days are known. The rows of
  // further dates are read a second time, from the block of the first of them.
  std::size_t maxPendingDates = std::size_t{1} << 15;
  // Constituent rows and days that a chunk's scanning holds, at most, before it
  // waits for its turn to apply them; 0: one for every 32 bytes of the chunk, and
  // at least 4096.
  std::size_t heldRows = 0;
  // Rows and days that the chunks in flight hold, all together, beyond the first
  // 256 of each; 0: 128 Ki.
  std::size_t heldRowsShare = 0;
};

// Runs the index pass and the constituent pass over the year files of range,
// reading each file once. The day table must be allocated and empty.
WalkResult readYearFiles(Platform& platform, const IndexDefinition& definition,
                         const NameTable& names, const YearRange& range, DayTable& table,
                         const ScanOptions& options = {});

}  // namespace kestrum

#endif  // KESTRUM_YEAR_READING_H_
