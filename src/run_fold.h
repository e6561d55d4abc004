// The constituent rows of a scan, folded date by date before they are handed on:
// a row that cannot replace its day's maximum is only counted, with the next row
// of its date that is kept. Rows of one day mostly stand together, as the year
// files are sorted by date; a file sorted by security has a row of each date in
// turn, and the runs of many dates are held at once, so that in either order most
// rows of a chunk are counted and few kept.
//
// Why a row may be folded: whatever the maximum m before the chunk, m never
// grows, and after a row with a quotient (neither NaN) m is at most the larger of
// its two roundings: a replacement stores the single-precision one, and a row
// that does not replace had a double-precision one of at least m. So among
// the rows of one date, whatever rows of other dates come between them, a row
// whose tested quotient is not below the least such bound so far can only be
// counted.
#ifndef KESTRUM_RUN_FOLD_H_
#define KESTRUM_RUN_FOLD_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "constituent_pass.h"
#include "quotient_bound.h"

namespace kestrum {

class RunFold {
 public:
  // With countsWait, the rows that a run counts wait in it until flush, or until
  // another date takes its place, however many rows of other dates come between:
  // for rows of many dates in turn. Without, a row of another date ends the
  // counting of the run before it, whose bound stays held.
  explicit RunFold(bool countsWait = false) : countsWait_(countsWait) {
    std::fill(std::begin(used_), std::end(used_), std::uint64_t{0});
  }

  // True when a row dated date, of column 8 x and weight w, provably cannot be
  // below its date's bound: it is then counted, without the division. False, and
  // nothing is counted, for a row to go to keep.
  [[gnu::always_inline]] bool counted(std::uint32_t date, double x, float w) {
    if (date != date_ || !current_) [[unlikely]] {
      if (!countsWait_) return false;  // keep ends the counting of the run before
      Run* run = find(date);
      if (!run) return false;
      current_ = run;
      date_ = date;
    }
    if (quotientNotBelow(x, w, current_->bound)) {
      ++current_->rows;
      return true;
    }
    return false;
  }

  // Keeps row at the end of rows, or counts it with the next row kept of its
  // date. A date's run is held beside those of other dates, so that rows of
  // many dates in turn (a file sorted by security) fold as well as rows of one
  // date together; a date that takes the place of another ends that one's run
  // first. Returns the rows added to rows: 0 to 3.
  [[gnu::always_inline]] std::size_t keep(const ConstituentRow& row,
                                          std::vector<ConstituentRow>& rows) {
    std::size_t added = 0;
    if (row.date != date_ || !current_) {
      if (current_ && !countsWait_) added = end(*current_, rows);
      const std::size_t place = placeOf(row.date);
      const std::uint64_t bit = std::uint64_t{1} << (place % 64);
      Run& run = runs_[place];
      if (!(used_[place / 64] & bit) || run.date != row.date) {
        if (used_[place / 64] & bit) added += end(run, rows);
        used_[place / 64] |= bit;
        run = Run{row.date, 0, std::numeric_limits<double>::infinity()};
      }
      current_ = &run;
      date_ = row.date;
    }
    Run& run = *current_;
    if (row.hasQuotient && row.testedQuotient < run.bound) {  // false for NaN
      ConstituentRow& kept = rows.emplace_back(row);
      kept.rows += run.rows;
      run.rows = 0;
      run.bound = std::min(run.bound,
                           std::max(row.testedQuotient, static_cast<double>(row.storedQuotient)));
      return added + 1;
    }
    run.rows += row.rows;  // counted with the next kept row, or at the end of the run
    return added;
  }

  // Ends every run: the rows of each that no kept row has counted go to the end
  // of rows as one row without a constituent. Returns the rows added.
  std::size_t flush(std::vector<ConstituentRow>& rows) {
    std::size_t added = 0;
    for (std::size_t word = 0; word < std::size(used_); ++word) {
      for (std::uint64_t bits = used_[word]; bits != 0; bits &= bits - 1) {
        added += end(runs_[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))], rows);
      }
      used_[word] = 0;
    }
    current_ = nullptr;
    return added;
  }

 private:
  struct Run {
    std::uint32_t date;
    std::uint32_t rows;  // rows of the run counted by no kept row yet
    double bound;        // the least bound of the run's kept rows so far
  };
  // Runs held at once, each date in one place: enough for a year's dates.
  static constexpr std::size_t PLACES = 1024;

  static std::size_t placeOf(std::uint32_t date) {
    return static_cast<std::uint32_t>(date * 0x9E3779B1u) >> 22;  // the top 10 bits
  }
  // The run of date, if it is held.
  Run* find(std::uint32_t date) {
    const std::size_t place = placeOf(date);
    if (!(used_[place / 64] >> (place % 64) & 1) || runs_[place].date != date) return nullptr;
    return &runs_[place];
  }
  // The run's rows counted by no kept row, as one row of its date.
  static std::size_t end(Run& run, std::vector<ConstituentRow>& rows) {
    if (run.rows == 0) return 0;
    ConstituentRow& counted = rows.emplace_back();
    counted.date = run.date;
    counted.rows = run.rows;
    run.rows = 0;
    return 1;
  }

  Run runs_[PLACES];  // where used_ says
  std::uint64_t used_[PLACES / 64];
  Run* current_ = nullptr;  // the run of the last row's date
  std::uint32_t date_ = 0;
  const bool countsWait_;
};

}  // namespace kestrum

#endif  // KESTRUM_RUN_FOLD_H_
