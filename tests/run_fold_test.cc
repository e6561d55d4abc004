#include "run_fold.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "constituent_pass.h"
#include "index_definition.h"

namespace kestrum {
namespace {

// A row as the scanner hands it on: counted where it provably cannot lower its
// run's bound, else divided and kept. Returns the rows the fold added.
std::size_t take(RunFold& fold, const ConstituentEntry& entry, std::uint32_t date, double x,
                 std::vector<ConstituentRow>& rows) {
  if (fold.counted(date, x, entry.weight)) return 0;
  return fold.keep(constituentRowOf(entry, date, x), rows);
}

TEST(RunFold, KeepsOnlyRowsThatMayLowerTheBound) {
  const ConstituentEntry a{"A", 1}, b{"B", 2};
  RunFold fold;
  std::vector<ConstituentRow> rows;
  EXPECT_EQ(take(fold, a, 19970102, 10, rows), 1u);  // the run's first row
  EXPECT_EQ(take(fold, b, 19970102, 40, rows), 0u);  // 20, not below 10
  EXPECT_EQ(take(fold, a, 19970102, 10, rows), 0u);  // equal: no replacement
  EXPECT_EQ(take(fold, b, 19970102, 8, rows), 1u);   // 4 may replace
  EXPECT_EQ(take(fold, a, 19970102, NAN, rows), 0u);
  // A new date ends the run: its counted rows go on as a row of their own.
  EXPECT_EQ(take(fold, a, 19970103, 50, rows), 2u);
  EXPECT_EQ(take(fold, a, 19970103, 60, rows), 0u);
  EXPECT_EQ(fold.flush(rows), 1u);
  EXPECT_EQ(fold.flush(rows), 0u);  // nothing left to count

  const struct {
    const ConstituentEntry* entry;
    std::uint32_t date, rows;
  } want[] = {
      {&a, 19970102, 1},      {&b, 19970102, 3},  // with the two before it
      {nullptr, 19970102, 1},                     // the NaN row
      {&a, 19970103, 1},      {nullptr, 19970103, 1},
  };
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(rows[r].entry, want[r].entry);
    EXPECT_EQ(rows[r].date, want[r].date);
    EXPECT_EQ(rows[r].rows, want[r].rows);
  }
}

// Rows of dates that come in turn, as a file sorted by security gives them: each
// date's bound is held while rows of others come between, so only the rows that
// may lower it are kept. Without countsWait a row of another date ends the
// counting of the date before; with it, the counted rows wait until the flush.
TEST(RunFold, HoldsTheBoundsOfDatesInTurn) {
  const ConstituentEntry a{"A", 1};
  for (const bool countsWait : {false, true}) {
    SCOPED_TRACE(countsWait);
    RunFold fold(countsWait);
    std::vector<ConstituentRow> rows;
    std::size_t added = 0;
    for (const double x : {5.0, 6.0, 7.0, 4.0}) {  // each date's first row, then higher, then lower
      for (std::uint32_t date = 19970102; date < 19970105; ++date) {
        added += take(fold, a, date, x, rows);
      }
    }
    added += fold.flush(rows);
    ASSERT_EQ(added, rows.size());
    std::size_t kept = 0;
    std::uint32_t counted = 0;
    for (const ConstituentRow& row : rows) {
      if (row.entry) ++kept;
      counted += row.rows;
    }
    EXPECT_EQ(kept, 6u);  // 5 and 4 of each date
    EXPECT_EQ(counted, 12u);
    // Waiting, the counted rows ride with the kept row that follows them: no
    // row of their own.
    EXPECT_EQ(rows.size(), countsWait ? 6u : 12u);
  }
}

// Rows of a few dates that come back, in runs or a date a row, or of many dates
// whose places in the fold's table collide, with quotients that tie, round to
// the same float, are NaN or have weights of either sign or zero: the folded rows
// make of every date what all the rows make of it, whether counted rows wait or
// not.
TEST(RunFold, FoldsToWhatEveryRowMakesOfItsDay) {
  const ConstituentEntry entries[] = {{"A", 1}, {"B", 3}, {"C", 0.7f}, {"D", -2}, {"E", 0}};
  const double values[] = {1, 2, 3, 7, 10, 1e-3, 1e30, 0, -1, NAN, INFINITY, 0.1, 1.0 / 3};
  const struct {
    unsigned changeOneIn;  // a row changes the date once in so many
    unsigned dates;        // from 19970102 on
  } shapes[] = {{20, 4}, {1, 4}, {1, 300}, {2, 5000}};
  for (const auto& shape : shapes) {
    for (const bool countsWait : {false, true}) {
      for (std::uint32_t seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " one in " << shape.changeOneIn
                                          << " dates " << shape.dates << " wait " << countsWait);
        std::mt19937 random(seed);
        RunFold fold(countsWait);
        std::vector<ConstituentRow> folded;
        std::map<std::uint32_t, DaySlot> want, got;
        std::size_t added = 0;
        std::uint32_t date = 19970102;
        for (int r = 0; r < 400; ++r) {
          if (random() % shape.changeOneIn == 0)
            date = 19970102 + static_cast<std::uint32_t>(random() % shape.dates);
          const ConstituentEntry& entry = entries[random() % std::size(entries)];
          const double x =
              values[random() % std::size(values)] * static_cast<double>(1 + random() % 3);
          applyConstituentRow(constituentRowOf(entry, date, x), want[date]);
          added += take(fold, entry, date, x, folded);
        }
        added += fold.flush(folded);
        ASSERT_EQ(added, folded.size());
        for (const ConstituentRow& row : folded) applyConstituentRow(row, got[row.date]);
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [d, w] : want) {
          SCOPED_TRACE(d);
          EXPECT_EQ(got[d].matchCount, w.matchCount);
          EXPECT_EQ(std::bit_cast<std::uint32_t>(got[d].maxIndexes),
                    std::bit_cast<std::uint32_t>(w.maxIndexes));
          EXPECT_EQ(got[d].limitName.data(), w.limitName.data());
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace kestrum
