#include "year_reading.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "block_reader.h"
#include "chunk_ring.h"
#include "constituent_pass.h"
#include "day_folder.h"
#include "row_routing.h"
#include "thread_policy.h"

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
  // With leaveOutFolded, the identity of each year file from year on as the
  // first reading opened it: a file that is not the same when opened again was
  // replaced or written since, and its folded rows and offset mean nothing now.
  std::vector<std::optional<FileIdentity>> identities;
};

// The year files into the ring, each opened in turn and read by the block
// reader; the ring's stages route the rows (row_routing.h).
class YearReading {
 public:
  // days: null for the first reading, which folds into folder; the lowest slot of
  // every date for a second, which leaves out the dates that folder holds when
  // leaveOutFolded.
  YearReading(Platform& platform, const IndexDefinition& definition, const NameTable& names,
              DayTable& table, const ScanOptions& options, DayFolder& folder,
              const detail::SlotLookup* days = nullptr, bool leaveOutFolded = false)
      : platform_(platform),
        leaveOutFolded_(leaveOutFolded),
        table_(table),
        folder_(folder),
        secondReading_(days != nullptr),
        routing_(definition, names, table, folder, days, leaveOutFolded, options.heldRows,
                 options.heldRowsShare),
        plan_(planThreads({options.threads, options.threadsFrom, options.allThreadsFrom},
                          options.threads ? options.threads : platform.processorCount())),
        // Applying takes the scanned rows and where the chunk came from, never
        // its bytes.
        ring_(routing_, plan_.threads, std::max<std::size_t>(options.chunkSize, 256),
              /*appliesBytes=*/false,
              plan_.whenAsked ? ChunkRing::Start::kWhenAsked : ChunkRing::Start::kAtOnce),
        reader_(ring_, plan_) {
    routing_.attach(ring_);
  }

  // The ring's threads use the routing and the folder: they end first.
  ~YearReading() { ring_.stop(); }

  // Reads one year file from byte from. In a second reading that leaves out the
  // folded dates, a file that is not the one the first reading read (expected)
  // is not read: changed() then tells.
  WalkResult readYear(const std::string& name, std::uint64_t from = 0,
                      const std::optional<FileIdentity>& expected = std::nullopt) {
    WalkResult result;
    result.fileName = name;
    std::unique_ptr<InputFile> file = platform_.openFile(name);
    if (!file) {
      result.status = WalkResult::kCannotOpen;
      return result;
    }
    if (secondReading_ && leaveOutFolded_ && file->identity() != expected) {
      changed_ = true;
      return result;
    }
    if (!secondReading_) identities_.push_back(file->identity());
    fileNames_.push_back(name);  // a range's failure is told on the applying thread
    // A pipe or device gives its rows once; as in two passes, the constituent
    // pass must then open it anew.
    if (!file->isDiskFile() && !secondReading_) {
      readAllAgain_ = true;
      routing_.leaveOutConstituents();
    }
    if (!reader_.read(*file, from)) result.status = WalkResult::kCannotRead;
    return result;
  }

  // Waits until every chunk read has been applied, then hands every folded date's
  // state to its lowest slot. Returns where the constituents must be read again,
  // if they must: the first reading began with firstYear.
  std::optional<SecondReading> finish(std::uint32_t firstYear) {
    stop();
    if (routing_.failedFile()) return std::nullopt;
    if (secondReading_) return std::nullopt;  // the rows went to their days as they came
    if (readAllAgain_) return SecondReading{firstYear, 0, false, {}};
    folder_.finish(table_);
    const std::optional<RowRouting::Dropped> dropped = routing_.dropped();
    if (!dropped) return std::nullopt;
    SecondReading again{
        firstYear + static_cast<std::uint32_t>(dropped->fileNumber), dropped->start, true, {}};
    again.identities.assign(identities_.begin() + static_cast<std::ptrdiff_t>(dropped->fileNumber),
                            identities_.end());
    return again;
  }

  // True once a year file of a second reading turned out not to be the one the
  // first reading read: what the second reading applied is then in vain.
  bool changed() const { return changed_; }

  // Waits for the chunks handed on. Memory refused on a ring thread ends the
  // reading as it would have on the calling thread alone: by std::bad_alloc,
  // whatever came after it (a later year file that cannot be opened included).
  // A range whose reading failed before, and the reading ends as in turn: with
  // that file's failure, before any later one.
  void stop() {
    ring_.stop();
    if (routing_.failedFile()) return;
    if (ring_.outOfMemory()) throw std::bad_alloc();
  }

  // The failure of a range's reading that came first in file order, if any; once
  // the reading has stopped.
  std::optional<WalkResult> rangeFailure() const {
    const std::optional<std::size_t> failed = routing_.failedFile();
    if (!failed) return std::nullopt;
    WalkResult result;
    result.status = WalkResult::kCannotRead;
    result.fileName = fileNames_[*failed];
    return result;
  }

  // True once memory was refused on a ring thread, or a range could not be read:
  // reading on is in vain. May be asked while the threads run.
  bool failing() const { return ring_.outOfMemory() || routing_.readFailed(); }

 private:
  Platform& platform_;
  const bool leaveOutFolded_;
  DayTable& table_;
  DayFolder& folder_;
  const bool secondReading_;
  RowRouting routing_;
  const ThreadPlan plan_;
  ChunkRing ring_;
  BlockReader reader_;
  bool readAllAgain_ = false;
  bool changed_ = false;
  std::vector<std::string> fileNames_;                   // of the files read, by number
  std::vector<std::optional<FileIdentity>> identities_;  // of a first reading's files, by number
};

// The year files of range from year `from.year` on, the first of them from byte
// `from.offset`, once through reading, in order; the first failure ends it.
WalkResult readEachYear(YearReading& reading, const YearRange& range, SecondReading from) {
  for (std::uint32_t year = from.year; year <= range.currentYear; ++year) {
    if (reading.failing()) {  // the run ends there
      reading.stop();         // throws when memory was refused first
      return *reading.rangeFailure();
    }
    const std::size_t number = year - from.year;
    WalkResult result = reading.readYear(
        yearFileName(static_cast<std::uint16_t>(year)), year == from.year ? from.offset : 0,
        number < from.identities.size() ? from.identities[number] : std::nullopt);
    if (result.status != WalkResult::kOk || reading.changed()) return result;
  }
  return {};
}

// Every day as no constituent row has touched it.
void forgetConstituentRows(DayTable& table) {
  for (std::size_t slot = 1; slot <= table.usedSlots(); ++slot) {
    DaySlot& day = table.slots[slot];
    day.matchCount = 0;
    day.limitName = {};
    day.maxIndexes = INITIAL_MAX_INDEXES;
  }
}

}  // namespace

WalkResult readYearFiles(Platform& platform, const IndexDefinition& definition,
                         const NameTable& names, const YearRange& range, DayTable& table,
                         const ScanOptions& options) {
  DayFolder folder(options.maxPendingDates);
  std::optional<SecondReading> again;
  {  // its threads and buffers are gone before a second reading has its own
    YearReading reading(platform, definition, names, table, options, folder);
    if (WalkResult result = readEachYear(reading, range, {range.startYear, 0, false, {}});
        result.status != WalkResult::kOk) {
      reading.stop();  // memory refused, or a range not read, before the failure ends the run first
      return reading.rangeFailure().value_or(result);
    }
    again = reading.finish(range.startYear);
    if (std::optional<WalkResult> failure = reading.rangeFailure()) return *failure;
    if (!again) return {};
  }
  // The constituent pass, read as the first reading was, now that the days are
  // known: the files opened anew, a pipe then empty. Where a year file turns out
  // to have been replaced or written since the first reading, the folded rows
  // and the offset it left are of a file that is gone: every day's constituents
  // are then read again from every year file whole, as a constituent pass over
  // the files as they are now would read them.
  const detail::SlotLookup days(table);
  for (;;) {
    YearReading second(platform, definition, names, table, options, folder, &days,
                       again->leaveOutFolded);
    WalkResult result = readEachYear(second, range, *again);
    second.stop();
    if (!second.changed()) return second.rangeFailure().value_or(result);
    if (std::optional<WalkResult> failure = second.rangeFailure()) return *failure;
    forgetConstituentRows(table);
    again = SecondReading{range.startYear, 0, false, {}};
  }
}

}  // namespace kestrum
