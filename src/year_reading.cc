#include "year_reading.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "block_reader.h"
#include "chunk_ring.h"
#include "constituent_pass.h"
#include "day_folder.h"
#include "row_scanner.h"

namespace kestrum {
namespace {

// Where a second reading for the constituents begins: the first year file that
// had a row the first reading dropped, and the start of the chunk that held it.
// The dates that the first reading folded are then left out: all their rows
// were folded, and a date it did not fold has no row before that point.
struct SecondReading {
  std::uint32_t year = 0;
  std::uint64_t offset = 0;
  bool leaveOutFolded = false;  // false: every row of every year file again
};

// From this many processors on, one is left to the reader and the applier,
// threads of their own, where the reading is bound by the memory more than by
// the processors: those two then seldom wait for a processor.
constexpr unsigned PROCESSOR_LEFT_FROM = 12;

// The scanning threads for a machine's processors: one for each, but one fewer
// from PROCESSOR_LEFT_FROM on. (Paired runs on 12 and 15 processors: 4 to 6%
// faster; on 8 the same; on 4 a fifth slower.)
unsigned scanningThreads(unsigned processors) {
  return processors >= PROCESSOR_LEFT_FROM ? processors - 1 : processors;
}

// A large reading starts all its threads at once only where a processor is left
// to the reader and the applier. On fewer, the threads that the chunks do not
// yet need take the processors from those two: paired on 2 and 4 processors,
// all at once took 1.16 to 1.28 and 1.09 to 1.13 times as long.
std::uint64_t allThreadsFrom(const ScanOptions& options, unsigned processors) {
  return processors >= PROCESSOR_LEFT_FROM ? options.allThreadsFrom : UINT64_MAX;
}

// Threads asked for start at once; one per processor once the reading is
// large enough to gain from them (ScanOptions::threadsFrom).
ChunkRing::Start startOf(const ScanOptions& options) {
  return options.threads == 0 && options.threadsFrom > 0 ? ChunkRing::Start::kWhenAsked
                                                         : ChunkRing::Start::kAtOnce;
}

// The year files into the ring: each chunk scanned into rows of its own, and
// applied in file order. The first reading gives the days to the day table and
// the constituent rows to the folder; a second one, once the days are known,
// gives the constituent rows straight to the lowest slot of their date.
class YearReading : public ChunkStages {
 public:
  // days: null for the first reading, which folds into folder; the lowest slot of
  // every date for a second, which leaves out the dates that folder holds when
  // leaveOutFolded.
  YearReading(Platform& platform, const IndexDefinition& definition, const NameTable& names,
              DayTable& table, const ScanOptions& options, DayFolder& folder,
              const detail::SlotLookup* days = nullptr, bool leaveOutFolded = false)
      : platform_(platform),
        definition_(definition),
        names_(names),
        table_(table),
        days_(days),
        leaveOutFolded_(leaveOutFolded),
        heldRows_(options.heldRows),
        folder_(folder),
        processors_(options.threads ? options.threads : platform.processorCount()),
        // Applying takes the scanned rows and where the chunk came from, never
        // its bytes.
        ring_(*this, options.threads ? options.threads : scanningThreads(processors_),
              std::max<std::size_t>(options.chunkSize, 256), /*appliesBytes=*/false,
              startOf(options)),
        scanned_(ring_.size()),
        parts_(ring_.size()),
        heldShareLeft_(options.heldRowsShare ? options.heldRowsShare : HELD_ROWS_SHARE),
        granted_(ring_.size()),
        scanFinished_(ring_.size()),
        // of use only to a ring that starts when asked
        reader_(ring_, options.threadsFrom, allThreadsFrom(options, processors_)) {}

  // The ring's threads use scanned_ and the folder: they end first.
  ~YearReading() override { ring_.stop(); }

  WalkResult readYear(const std::string& name, std::uint64_t from = 0) {
    WalkResult result;
    result.fileName = name;
    std::unique_ptr<InputFile> file = platform_.openFile(name);
    if (!file) {
      result.status = WalkResult::kCannotOpen;
      return result;
    }
    fileNames_.push_back(name);  // a range's failure is told on the applying thread
    // A pipe or device gives its rows once; as in two passes, the constituent
    // pass must then open it anew.
    if (!file->isDiskFile() && !days_) {
      readAllAgain_ = true;
      constituentsNeeded_.store(false, std::memory_order_relaxed);
    }
    if (!reader_.read(*file, from)) result.status = WalkResult::kCannotRead;
    return result;
  }

  // Waits until every chunk read has been applied, then hands every folded date's
  // state to its lowest slot. Returns where the constituents must be read again,
  // if they must: the first reading began with firstYear.
  std::optional<SecondReading> finish(std::uint32_t firstYear) {
    stop();
    if (failed_) return std::nullopt;
    if (days_) return std::nullopt;  // the rows went to their days as they came
    if (readAllAgain_) return SecondReading{firstYear, 0, false};
    folder_.finish(table_);
    if (!dropped_) return std::nullopt;
    return SecondReading{firstYear + static_cast<std::uint32_t>(dropped_->fileNumber),
                         dropped_->start, true};
  }

  // Waits for the chunks handed on. Memory refused on a ring thread ends the
  // reading as it would have on the calling thread alone: by std::bad_alloc,
  // whatever came after it (a later year file that cannot be opened included).
  // A range whose reading failed before, and the reading ends as in turn: with
  // that file's failure, before any later one.
  void stop() {
    ring_.stop();
    if (failed_) return;
    if (ring_.outOfMemory()) throw std::bad_alloc();
  }

  // The failure of a range's reading that came first in file order, if any; once
  // the reading has stopped.
  std::optional<WalkResult> rangeFailure() const {
    if (!failed_) return std::nullopt;
    WalkResult result;
    result.status = WalkResult::kCannotRead;
    result.fileName = fileNames_[*failed_];
    return result;
  }

  // True once memory was refused on a ring thread, or a range could not be read:
  // reading on is in vain. May be asked while the threads run.
  bool failing() const {
    return ring_.outOfMemory() || rangeFailed_.load(std::memory_order_acquire);
  }

  void scan(Chunk& chunk) override {
    ScannedRows& rows = scanned_[chunk.index];
    PartsScan& parts = parts_[chunk.index];
    std::size_t& granted = granted_[chunk.index];
    if (chunk.firstPart) {
      rows.clear();  // left by a chunk that was not applied once memory ran out
      // It walks from line to line as the last chunk scanned ended: the lines of
      // one index's year files are much alike from chunk to chunk.
      parts.walk = walk_.load(std::memory_order_relaxed);
      parts.constituents = constituentsNeeded_.load(std::memory_order_relaxed);
      // What a chunk's scanning gives is applied while it is scanned once it is
      // much and the chunk's turn has come: so that the chunks in flight hold
      // few rows each, whatever rows their bytes make. As few rows as real year
      // files make never wait.
      parts.most =
          heldRows_ ? heldRows_ : std::max<std::size_t>(chunk.length / BYTES_PER_HELD_ROW, 4096);
      // The rows and days it may hold before that: FIRST_ROOM and the room that
      // its place in the ring kept, and twice as many at a time up to most as
      // long as the reading's share of held rows lasts. At each step room is
      // made at once for the rows or the days, whichever are more: grown as they
      // come up there, they would leave the memory of each smaller step behind.
      // The others grow as they come.
      parts.room = std::min(parts.most, FIRST_ROOM + granted);
      scanFinished_[chunk.index] = false;
    }
    ScanLoop loop;
    loop.walk = parts.walk;
    RowScanner<NativeKernel> scanner(definition_, names_, parts.constituents, loop);
    char* begin = chunk.begin;
    std::size_t size = chunk.size;
    for (;;) {
      const std::size_t scanned = scanner.scan(begin, size, rows, parts.room);
      if (rows.rows.size() + rows.days.size() >= parts.room &&
          (ring_.turnHasCome(chunk) || !growRoom(parts.room, parts.most, granted, rows))) {
        keepRowsOfDays(rows);
        ring_.applyScanned(chunk);
        rows.clear();  // applied, or in vain once memory ran out
      }
      if (scanned == size) break;
      begin += scanned;
      size -= scanned;
    }
    parts.walk = scanner.nextWalk();
    if (!chunk.lastPart) return;
    walk_.store(parts.walk, std::memory_order_relaxed);
    keepRowsOfDays(rows);
    scanFinished_[chunk.index] = true;
  }

  // Twice the room, up to most, out of the reading's share of held rows; false
  // when there is none to be had. Memory refused ends the reading, as when the
  // rows or days grow as they come.
  bool growRoom(std::size_t& room, std::size_t most, std::size_t& granted, ScannedRows& rows) {
    const std::size_t more = std::min(most, 2 * room) - room;
    if (more == 0 || !takeShare(more)) return false;
    try {
      if (rows.rows.size() >= rows.days.size()) {
        rows.rows.reserve(room + more + HELD_ROWS_SLACK);
      } else {
        rows.days.reserve(room + more + HELD_ROWS_SLACK);
      }
    } catch (const std::bad_alloc&) {
      heldShareLeft_.fetch_add(more, std::memory_order_relaxed);
      throw;
    }
    room += more;
    granted += more;
    return true;
  }

  bool takeShare(std::size_t n) {
    std::size_t left = heldShareLeft_.load(std::memory_order_relaxed);
    do {
      if (left < n) {
        shareWanted_.store(true, std::memory_order_relaxed);
        return false;
      }
    } while (!heldShareLeft_.compare_exchange_weak(left, left - n, std::memory_order_relaxed));
    return true;
  }

  // A second reading looks up the days here, on the scanning threads: the slots
  // and the folded dates no longer change. Only rows for a day remain.
  void keepRowsOfDays(ScannedRows& rows) const {
    if (!days_) return;
    std::erase_if(rows.rows, [&](const ConstituentRow& row) {
      return days_->slot(row.date) == 0 || (leaveOutFolded_ && folder_.holds(row.date));
    });
  }

  void apply(Chunk& chunk) override {
    ScannedRows& rows = scanned_[chunk.index];
    if (chunk.readFailed && !failed_) {
      failed_ = chunk.fileNumber;
      rangeFailed_.store(true, std::memory_order_release);
    }
    if (failed_) {  // nothing after a failed reading counts
      rows.clear();
      releaseRoom(chunk);
      return;
    }
    if (days_) {
      for (const ConstituentRow& row : rows.rows)
        applyConstituentRow(row, table_.slots[days_->slot(row.date)]);
    } else {
      appendDays(table_, rows.days.data(), rows.days.data() + rows.days.size());
      if (!folder_.add(rows.rows) && !dropped_) dropped_ = Dropped{chunk.fileNumber, chunk.start};
    }
    rows.clear();
    releaseRoom(chunk);
  }

  // Once a chunk is scanned and applied, its place in the ring keeps the room it
  // took from the share, for the next chunk there, unless another chunk wanted
  // share and found none: then its memory goes, and the share is given back.
  // (Freed and made anew for every chunk, the room cost a third more time on
  // one processor, in page faults.)
  void releaseRoom(const Chunk& chunk) {
    if (!scanFinished_[chunk.index] || granted_[chunk.index] == 0) return;
    if (shareWanted_.exchange(false, std::memory_order_relaxed)) freeRoom(chunk.index);
  }
  void freeRoom(std::size_t place) {
    std::size_t& granted = granted_[place];
    if (granted == 0) return;
    ScannedRows& rows = scanned_[place];
    rows.rows = std::vector<ConstituentRow>();
    rows.days = std::vector<DaySlot>();
    heldShareLeft_.fetch_add(granted, std::memory_order_relaxed);
    granted = 0;
  }

 private:
  struct Dropped {
    std::size_t fileNumber;
    std::uint64_t start;
  };

  Platform& platform_;
  const IndexDefinition& definition_;
  const NameTable& names_;
  DayTable& table_;
  const detail::SlotLookup* const days_;
  const bool leaveOutFolded_;
  // Days and rows that a chunk's scanning holds before it applies them: one per
  // BYTES_PER_HELD_ROW of the chunk when heldRows_ is 0. Real rows are longer, and
  // the rows that a chunk holds then take no more memory than its bytes.
  static constexpr std::size_t BYTES_PER_HELD_ROW = 32;
  // The room of a chunk's rows and days before any is taken from the share: room
  // enough for what real year files make, in each of up to MAX_CHUNKS chunks.
  static constexpr std::size_t FIRST_ROOM = 256;
  // The rows and days that the chunks in flight hold beyond their first room,
  // at most, unless the options say otherwise: of 32 bytes for a row and no more
  // than 80 for the days that may take its place, 14 MiB at most, however deep
  // the ring.
  static constexpr std::size_t HELD_ROWS_SHARE = std::size_t{1} << 17;
  // Room past the bound: the line that reaches it and the end of a scan add a few.
  static constexpr std::size_t HELD_ROWS_SLACK = 64;
  const std::size_t heldRows_;
  DayFolder& folder_;          // the applying thread's, or read by it in a second reading
  const unsigned processors_;  // the machine's, or the threads asked for
  ChunkRing ring_;
  std::vector<ScannedRows> scanned_;  // by the chunk's place in the ring
  // How the scan of a chunk that comes in parts goes on from part to part.
  struct PartsScan {
    LineWalk walk = LineWalk::kTwoLines;
    bool constituents = true;
    std::size_t most = 0;  // rows and days held at most
    std::size_t room = 0;  // rows and days held before they are applied or grow
  };
  std::vector<PartsScan> parts_;  // by the chunk's place, the scanning thread's
  // Of the share, what is left, and what the chunk at each place took; whether
  // its scanning has finished, for the apply that frees its room. A place's are
  // written by the thread that scans its chunk and then by the one that applies
  // it, which the ring hands the chunk to.
  std::atomic<std::size_t> heldShareLeft_;
  std::atomic<bool> shareWanted_{false};  // a chunk found too little of it left
  std::vector<std::size_t> granted_;
  std::vector<char> scanFinished_;
  BlockReader reader_;
  bool readAllAgain_ = false;
  std::vector<std::string> fileNames_;  // of the files read, by number
  // The first file whose range could not be read: the applying thread's until
  // the reading stops; rangeFailed_ tells it while the threads run.
  std::optional<std::size_t> failed_;
  std::atomic<bool> rangeFailed_{false};
  std::optional<Dropped> dropped_;  // the chunk of the first row the folder dropped
  // False once every constituent row will be read a second time: chunks scanned
  // after it may leave their constituent rows out. Set by the reader, read by the
  // scanning threads.
  std::atomic<bool> constituentsNeeded_{true};
  std::atomic<LineWalk> walk_{LineWalk::kTwoLines};  // a hint, shared by the scanning threads
};

// The year files of range from year `from.year` on, the first of them from byte
// `from.offset`, once through reading, in order; the first failure ends it.
WalkResult readEachYear(YearReading& reading, const YearRange& range, SecondReading from) {
  for (std::uint32_t year = from.year; year <= range.currentYear; ++year) {
    if (reading.failing()) {  // the run ends there
      reading.stop();         // throws when memory was refused first
      return *reading.rangeFailure();
    }
    WalkResult result = reading.readYear(yearFileName(static_cast<std::uint16_t>(year)),
                                         year == from.year ? from.offset : 0);
    if (result.status != WalkResult::kOk) return result;
  }
  return {};
}

}  // namespace

WalkResult readYearFiles(Platform& platform, const IndexDefinition& definition,
                         const NameTable& names, const YearRange& range, DayTable& table,
                         const ScanOptions& options) {
  DayFolder folder(options.maxPendingDates);
  std::optional<SecondReading> again;
  {  // its threads and buffers are gone before a second reading has its own
    YearReading reading(platform, definition, names, table, options, folder);
    if (WalkResult result = readEachYear(reading, range, {range.startYear});
        result.status != WalkResult::kOk) {
      reading.stop();  // memory refused, or a range not read, before the failure ends the run first
      return reading.rangeFailure().value_or(result);
    }
    again = reading.finish(range.startYear);
    if (std::optional<WalkResult> failure = reading.rangeFailure()) return *failure;
    if (!again) return {};
  }
  // The constituent pass, read as the first reading was, now that the days are
  // known: the files opened anew, a pipe then empty.
  const detail::SlotLookup days(table);
  YearReading second(platform, definition, names, table, options, folder, &days,
                     again->leaveOutFolded);
  WalkResult result = readEachYear(second, range, *again);
  second.stop();
  return second.rangeFailure().value_or(result);
}

}  // namespace kestrum
