#include "day_folder.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "constituent_pass.h"

namespace kestrum {
namespace {

// Rows of a few dates folded before the days are known give each day what the
// plain rule gives: every row applied in order to the lowest slot of its date.
TEST(DayFolder, GivesTheLowestSlotOfEachDateWhatThePlainRuleGives) {
  const ConstituentEntry entries[] = {{"A", 3}, {"B", 0.5f}, {"C", 0}};
  const char* quantities[] = {"1", "7", "0", "NAN", "-2", "", "1e30", "0.3333333"};
  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::vector<ConstituentRow> rows;
    for (int i = 0; i < 200; ++i) {
      rows.push_back(constituentRowOf(entries[random() % 3],
                                      static_cast<std::uint32_t>(20000101 + random() % 6),
                                      quantities[random() % std::size(quantities)]));
    }
    // Days with duplicate dates, and a date that no row has.
    DayTable plain;
    plain.slots.resize(1);
    for (std::uint32_t date : {20000102u, 20000101u, 20000102u, 20000109u, 20000104u}) {
      plain.slots.emplace_back().date = date;
    }
    DayTable folded = plain;
    for (const ConstituentRow& row : rows) {
      for (std::size_t s = 1; s < plain.slots.size(); ++s) {
        if (plain.slots[s].date == row.date) {
          applyConstituentRow(row, plain.slots[s]);
          break;
        }
      }
    }
    DayFolder folder(6);
    // Handed over in pieces, as chunks come.
    for (std::size_t at = 0; at < rows.size(); at += 37) {
      const std::vector<ConstituentRow> piece(rows.begin() + at,
                                              rows.begin() + std::min(at + 37, rows.size()));
      ASSERT_TRUE(folder.add(piece));
    }
    folder.finish(folded);
    for (std::size_t s = 1; s < plain.slots.size(); ++s) {
      SCOPED_TRACE(::testing::Message() << "slot " << s);
      EXPECT_EQ(folded.slots[s].matchCount, plain.slots[s].matchCount);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(folded.slots[s].maxIndexes),
                std::bit_cast<std::uint32_t>(plain.slots[s].maxIndexes));
      EXPECT_EQ(folded.slots[s].limitName.data(), plain.slots[s].limitName.data());
    }
    EXPECT_EQ(folded.slots[3].matchCount, 0) << "the second slot of a date gets nothing";
  }
}

TEST(DayFolder, StopsBeyondItsDates) {
  const ConstituentEntry entry{"A", 1};
  std::vector<ConstituentRow> rows;
  for (std::uint32_t date : {1u, 2u, 1u, 3u}) rows.push_back(constituentRowOf(entry, date, "1"));
  DayFolder roomy(3);
  EXPECT_TRUE(roomy.add(rows));
  EXPECT_FALSE(roomy.overflowed());
  DayFolder tight(2);
  EXPECT_FALSE(tight.add(rows));
  EXPECT_TRUE(tight.overflowed());
  EXPECT_FALSE(tight.add({rows[0]}));
}

// Once full, the dates held go on being folded and the others are dropped; the
// dates are still held after finish, and each went to its lowest slot once.
TEST(DayFolder, FoldsTheDatesItHoldsOnceFull) {
  const ConstituentEntry entry{"A", 1};
  std::vector<ConstituentRow> rows;
  for (std::uint32_t date : {1u, 2u, 3u, 1u, 2u, 3u, 4u, 1u}) {
    rows.push_back(constituentRowOf(entry, date, "5"));
  }
  DayFolder folder(2);
  EXPECT_FALSE(folder.add(rows));
  DayTable table;
  table.slots.resize(1);
  for (std::uint32_t date : {1u, 2u, 3u, 1u}) table.slots.emplace_back().date = date;
  folder.finish(table);
  const struct {
    std::uint32_t date;
    bool held;
    std::uint16_t matchCount;  // of its lowest slot
  } cases[] = {{1, true, 3}, {2, true, 2}, {3, false, 0}, {4, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(folder.holds(c.date), c.held);
    EXPECT_EQ(table.slots[c.date].matchCount, c.matchCount);
  }
  EXPECT_EQ(table.slots[4].matchCount, 0) << "the second slot of a date gets nothing";
}

}  // namespace
}  // namespace kestrum
