// The constituent rows of a scan, folded run by run before they are handed on:
// a row that cannot replace its day's maximum is only counted, with the next row
// of its date that is kept. Rows of one day mostly stand together, as the year
// files are sorted by date, so that most rows of a chunk are counted and few kept.
//
// Why a row may be folded: whatever the maximum m before the chunk, m never
// grows, and after a row with a quotient (neither NaN) m is at most the larger of
// its two roundings: a replacement stores the single-precision one, and a row
// that does not replace had a double-precision one of at least m. So among
// consecutive rows of one date, a row whose tested quotient is not below the
// least such bound so far can only be counted.
#ifndef KESTRUM_RUN_FOLD_H_
#define KESTRUM_RUN_FOLD_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "constituent_pass.h"
#include "quotient_bound.h"

namespace kestrum {

class RunFold {
 public:
  // True when a row of the current run dated date, of column 8 x and weight w,
  // provably cannot be below the run's bound: it is then counted, without the
  // division. False, and nothing is counted, for a row to go to keep.
  [[gnu::always_inline]] bool counted(std::uint32_t date, double x, float w) {
    if (started_ && date == date_ && quotientNotBelow(x, w, bound_)) {
      ++rows_;
      return true;
    }
    return false;
  }

  // Keeps row at the end of rows, or counts it with the next row kept of its
  // date; a row of another date first ends the run (flush). Returns the rows
  // added to rows: 0, 1 or 2.
  [[gnu::always_inline]] std::size_t keep(const ConstituentRow& row,
                                          std::vector<ConstituentRow>& rows) {
    std::size_t added = 0;
    if (row.date != date_ || !started_) {
      added = flush(rows);
      started_ = true;
      date_ = row.date;
      bound_ = std::numeric_limits<double>::infinity();
    }
    if (row.hasQuotient && row.testedQuotient < bound_) {  // false for NaN
      ConstituentRow& kept = rows.emplace_back(row);
      kept.rows += rows_;
      rows_ = 0;
      bound_ =
          std::min(bound_, std::max(row.testedQuotient, static_cast<double>(row.storedQuotient)));
      return added + 1;
    }
    rows_ += row.rows;  // counted with the next kept row, or at the end of the run
    return added;
  }

  // Ends the run: the rows of it that no kept row has counted go to the end of
  // rows as one row without a constituent. Returns the rows added: 0 or 1.
  std::size_t flush(std::vector<ConstituentRow>& rows) {
    started_ = false;
    if (rows_ == 0) return 0;
    ConstituentRow& counted = rows.emplace_back();
    counted.date = date_;
    counted.rows = rows_;
    rows_ = 0;
    return 1;
  }

 private:
  bool started_ = false;  // a run is open: the rows since the last change of date
  std::uint32_t date_ = 0;
  double bound_ = 0;        // the least bound of the run's kept rows so far
  std::uint32_t rows_ = 0;  // rows of the run counted by no kept row yet
};

}  // namespace kestrum

#endif  // KESTRUM_RUN_FOLD_H_
