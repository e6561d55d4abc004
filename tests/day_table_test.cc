#include "day_table.h"

#include <gtest/gtest.h>

namespace kestrum {
namespace {

TEST(YearFileName, FourDigitsAtLeast) {
  EXPECT_EQ(yearFileName(1997), "1997.PRN");
  EXPECT_EQ(yearFileName(999), "0999.PRN");
  EXPECT_EQ(yearFileName(0), "0000.PRN");
  // The largest 16-bit year keeps all five digits; the padding sets a minimum width and cuts
  // nothing.
  EXPECT_EQ(yearFileName(65535), "65535.PRN");
}

TEST(StartYear, IsTheDateOverTenThousandCutToSixteenBits) {
  EXPECT_EQ(startYearOf(19970315), 1997);
  EXPECT_EQ(startYearOf(0), 0);
  EXPECT_EQ(startYearOf(4294967295u), 36280);  // 429496 modulo 65536
}

TEST(AllocateDayTable, SizesFromTheYearRange) {
  DayTable table;
  ASSERT_TRUE(allocateDayTable({1997, 1998}, table));
  EXPECT_EQ(table.usedSlots(), 0u);
  // The first block holds 266 days a year: the index pass's days up to there do
  // not move it.
  const DaySlot* first = table.slots.begin();
  table.slots.resize(2 * SLOTS_PER_YEAR);
  // An unchanged begin() means the resize found its room in the first block and moved no slot.
  EXPECT_EQ(table.slots.begin(), first);
  // The same table may be allocated again. Both ends of the range count, so 1998 to 1998 is one
  // year, while a range that ends before it starts is refused.
  EXPECT_TRUE(allocateDayTable({1998, 1998}, table));
  EXPECT_FALSE(allocateDayTable({1999, 1998}, table));
}

struct RowCase {
  const char* row;
  bool claims;
  DaySlot want;  // compared when claims
};

// Sets only the three values that a row supplies. The other fields of a taken day are checked
// against their fixed starting values, not against want.
DaySlot day(std::uint32_t date, float percent = 0, float value = 0) {
  DaySlot s;
  s.date = date;
  s.percentChange = percent;
  s.indexValue = value;
  return s;
}

TEST(IndexRow, QualifyingRowsAndTheirColumns) {
  IndexDefinition definition;
  definition.indexName = "IDX";
  // The start date itself qualifies: the first row below carries it and is taken.
  definition.startDate = 19970315;
  // The percentage is the change from column 6 to column 5, counted from 1: 105 against 100 gives
  // 5, 99.5 gives -0.5, and 1 against 0 gives infinity. Empty columns are skipped rather than
  // counted, so after "IDX,," the date is read from 19970321, and leading commas do not hide the
  // name. A date of -1 wraps to 4294967295 and so passes the start date.
  const RowCase cases[] = {
      {"IDX,D,19970315,0,105,100,1234.5,9\n", true, day(19970315, 5.0f, 1234.5f)},
      {"IDX,D,19970316,0,99.5,100,7\n", true, day(19970316, -0.5f, 7.0f)},
      {"IDX,D,19970314,0,105,100,1\n", false, {}},  // before the start date
      {"IDX,D,19980105\n", true, day(19980105)},    // three columns still make a day
      {"IDX,D,19980105,0,105,100\n", true, day(19980105, 5.0f)},
      {"IDX,D,19980105,0,105\n", true, day(19980105)},  // no column 6: no percentage
      {"IDX,,19970320,19970321,0,105,100,7\n", true, day(19970321, 5.0f, 7.0f)},  // shifted
      {"IDX,D,-1,0,1,1,1\n", true, day(4294967295u, 0, 1)},
      {"idx,D,19980105,0,1,1,1\n", false, {}},
      {"IDX ,D,19980105,0,1,1,1\n", false, {}},
      {"IDX\n", false, {}},
      {"IDX,D\n", false, {}},
      {",,IDX,D,19980105,0,105,100,2\n", true, day(19980105, 5.0f, 2.0f)},
      {"IDX,D,19980105,0,1,0,2\n", true, day(19980105, std::numeric_limits<float>::infinity(), 2)},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.row);
    // A fresh vector for each row, so that its size alone tells whether this row made a day.
    std::vector<DaySlot> days;
    FieldSplitter fields;
    detail::takeIndexRow(c.row, definition, fields, days);
    ASSERT_EQ(days.size(), c.claims ? 1u : 0u);
    if (!c.claims) continue;
    const DaySlot& got = days[0];
    EXPECT_EQ(got.date, c.want.date);
    // Exact comparison works here because 5 and -0.5 have exact float values and infinity equals
    // itself.
    EXPECT_EQ(got.percentChange, c.want.percentChange);
    EXPECT_EQ(got.indexValue, c.want.indexValue);
    EXPECT_EQ(got.maxIndexes, INITIAL_MAX_INDEXES);
    EXPECT_EQ(got.matchCount, 0);
    EXPECT_EQ(got.limitName, "");
  }
}

// Blocks of days of many sizes, one day to more than the table holds: every day
// arrives in order, and past the first size the room stays within 1.5 times the
// days, where doubling would leave up to twice.
TEST(AppendDays, KeepsOrderAndGrowsByHalfAtMost) {
  DayTable table;
  ASSERT_TRUE(allocateDayTable({1997, 1997}, table));
  const std::size_t firstRoom = table.slots.capacity();
  std::vector<DaySlot> block;
  // Runs on through all blocks, so each day's date equals the slot it must land in; a lost,
  // doubled or misplaced day breaks the check after the loop.
  std::uint32_t next = 1;
  for (std::size_t size : {1u, 265u, 1u, 300u, 7u, 5000u, 1u, 1u, 20000u, 3u, 70000u, 9u}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 5; ++round) {
      block.clear();
      for (std::size_t i = 0; i < size; ++i) block.push_back(day(next++));
      appendDays(table, block.data(), block.data() + block.size());
      ASSERT_EQ(table.usedSlots(), next - 1);
      // The bound holds only once the table has outgrown its first block, whose room comes from
      // the year range and may be large beside a few days.
      if (table.slots.capacity() > firstRoom) {
        ASSERT_LE(table.slots.capacity(), table.slots.size() + table.slots.size() / 2);
      }
    }
  }
  // Without this the capacity check above could pass by never being reached. The rounds add 477940
  // days in all.
  EXPECT_GT(table.slots.capacity(), firstRoom);
  for (std::size_t s = 1; s <= table.usedSlots(); ++s) ASSERT_EQ(table.slots[s].date, s);
  // The block still holds its last nine days, but equal begin and end pointers make an empty
  // range.
  appendDays(table, block.data(), block.data());  // nothing to add
  EXPECT_EQ(table.usedSlots(), next - 1);

  DaySlots copy = table.slots;
  ASSERT_EQ(copy.size(), table.slots.size());
  EXPECT_EQ(copy[copy.size() - 1].date, next - 1);
  // Shrinking to 3 keeps slots 0 to 2. Slot 4 held date 4 before, so finding 0 there after growing
  // again shows that old contents do not come back.
  copy.resize(3);
  copy.resize(5);  // the slots added anew start as every day does
  EXPECT_EQ(copy[2].date, 2u);
  EXPECT_EQ(copy[4].date, 0u);
  EXPECT_EQ(copy[4].maxIndexes, INITIAL_MAX_INDEXES);
  const DaySlots moved = std::move(copy);
  EXPECT_EQ(moved.size(), 5u);
  EXPECT_EQ(table.slots.size(), next);  // the original is untouched
}

}  // namespace
}  // namespace kestrum
