#include "year_reading.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "block_reader.h"
#include "chunk_ring.h"
#include "constituent_pass.h"
#include "day_folder.h"
#include "row_scanner.h"

namespace kestrum {
namespace {

// The year files into the ring: each chunk scanned into rows of its own, and
// applied in file order. The first reading gives the days to the day table and
// the constituent rows to the folder; a second one, once the days are known,
// gives the constituent rows straight to the lowest slot of their date.
class YearReading : public ChunkStages {
 public:
  // days: null for the first reading; the lowest slot of every date for a second.
  YearReading(Platform& platform, const IndexDefinition& definition, const NameTable& names,
              DayTable& table, const ScanOptions& options, const detail::SlotLookup* days = nullptr)
      : platform_(platform),
        definition_(definition),
        names_(names),
        table_(table),
        days_(days),
        folder_(options.maxPendingDates),
        ring_(*this, options.threads ? options.threads : platform.processorCount(),
              std::max<std::size_t>(options.chunkSize, 256)),
        scanned_(ring_.size()),
        reader_(ring_) {}

  // The ring's threads use scanned_ and the folder: they end first.
  ~YearReading() override { ring_.stop(); }

  WalkResult readYear(const std::string& name) {
    WalkResult result;
    result.fileName = name;
    std::unique_ptr<InputFile> file = platform_.openFile(name);
    if (!file) {
      result.status = WalkResult::kCannotOpen;
      return result;
    }
    // A pipe or device gives its rows once; as in two passes, the constituent
    // pass must then open it anew.
    if (!file->isDiskFile() && !days_) {
      secondReading_ = true;
      constituentsNeeded_.store(false, std::memory_order_relaxed);
    }
    if (!reader_.read(*file)) result.status = WalkResult::kCannotRead;
    return result;
  }

  // Waits until every chunk read has been applied, then hands every date's folded
  // state to its lowest slot. Returns false when the constituent pass must read
  // the files again.
  bool finish() {
    ring_.stop();
    if (ring_.outOfMemory()) throw std::bad_alloc();
    if (days_) return true;  // the rows went to their days as they came
    if (folder_.overflowed() || secondReading_) return false;
    folder_.finish(table_);
    return true;
  }

  void scan(Chunk& chunk) override {
    RowScanner<NativeKernel>(definition_, names_,
                             constituentsNeeded_.load(std::memory_order_relaxed))
        .scan(chunk.begin, chunk.size, scanned_[chunk.index]);
  }

  void apply(Chunk& chunk) override {
    if (chunk.outOfMemory) throw std::bad_alloc();
    ScannedRows& rows = scanned_[chunk.index];
    if (days_) {
      for (const ConstituentRow& row : rows.rows) {
        if (const std::size_t s = days_->slot(row.date)) applyConstituentRow(row, table_.slots[s]);
      }
    } else {
      appendDays(table_, rows.days.data(), rows.days.data() + rows.days.size());
      if (!folder_.overflowed() && !folder_.add(rows.rows)) {
        // The constituents are read again: from here on the days are enough.
        constituentsNeeded_.store(false, std::memory_order_relaxed);
      }
    }
    rows.clear();
  }

 private:
  Platform& platform_;
  const IndexDefinition& definition_;
  const NameTable& names_;
  DayTable& table_;
  const detail::SlotLookup* const days_;
  DayFolder folder_;  // the applying thread's own
  ChunkRing ring_;
  std::vector<ScannedRows> scanned_;  // by the chunk's place in the ring
  BlockReader reader_;
  bool secondReading_ = false;
  // False once the constituents will be read a second time: chunks scanned after
  // it may leave their constituent rows out. Set by the reader or the applier,
  // read by the scanning threads.
  std::atomic<bool> constituentsNeeded_{true};
};

// Every year file of range once through reading, in order; the first failure ends it.
WalkResult readEachYear(YearReading& reading, const YearRange& range) {
  for (std::uint32_t year = range.startYear; year <= range.currentYear; ++year) {
    WalkResult result = reading.readYear(yearFileName(static_cast<std::uint16_t>(year)));
    if (result.status != WalkResult::kOk) return result;
  }
  return {};
}

}  // namespace

WalkResult readYearFiles(Platform& platform, const IndexDefinition& definition,
                         const NameTable& names, const YearRange& range, DayTable& table,
                         const ScanOptions& options) {
  {
    YearReading reading(platform, definition, names, table, options);
    if (WalkResult result = readEachYear(reading, range); result.status != WalkResult::kOk) {
      return result;
    }
    if (reading.finish()) return {};
  }
  // The constituent pass, read as the first reading was, now that the days are
  // known: the files opened anew, a pipe then empty.
  const detail::SlotLookup days(table);
  YearReading again(platform, definition, names, table, options, &days);
  WalkResult result = readEachYear(again, range);
  again.finish();
  return result;
}

}  // namespace kestrum
