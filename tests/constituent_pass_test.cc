/*
 * Feeds constituent rows of comma-separated text through the row step of the constituent pass and
 * compares the day slots that result with worked values. The fixture holds an index definition and
 * a table of days; its apply method builds the name and slot look-ups from both and then takes the
 * rows one after another. A matching row raises the day's count, and its quantity divided by the
 * weight may lower the day's maximum and set the limiting name. Separate tests cover duplicate
 * dates, wrapping of the count, a large slot look-up and a table without days.
 */
#include "constituent_pass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <unordered_map>

#include "memory_platform.h"

namespace kestrum {
namespace {

// One index with constituents A (weight 3), B (3), C (10), D (10), Z (0), A
// again (weight 1, never used), and the days 19970102 (twice) and 19970103.
struct Fixture {
  IndexDefinition definition;
  DayTable table;

  Fixture() {
    definition.indexName = "IDX";
    definition.startDate = 19970102;
    definition.constituents = {{"A", 3}, {"B", 3}, {"C", 10}, {"D", 10}, {"Z", 0}, {"A", 1}};
    definition.constituentCount = static_cast<std::uint16_t>(definition.constituents.size());
    // Real days start at slot 1, so the three dates below land in slots 1, 2 and 3.
    table.slots.resize(1);
    for (std::uint32_t date : {19970102u, 19970103u, 19970102u})
      table.slots.emplace_back().date = date;
  }

  // Both look-ups are built here from the current members, so a test that edits the definition or
  // the table must do so before this call. Row order matters, since each row is compared with what
  // earlier ones left.
  void apply(const std::vector<std::string>& rows) {
    const NameTable names(definition);
    const detail::SlotLookup slots(table);
    FieldSplitter fields;
    for (const std::string& row : rows) {
      detail::takeConstituentRow(row, definition, names, slots, fields, table);
    }
  }
};

// The date stands in column 3 and the quantity in column 8. With quantity 30 and A's weight of 3
// the quotient is 10.
std::string row(const char* name, const char* date, const char* quantity) {
  return std::string(name) + ",D," + date + ",1,2,3,4," + quantity + ",9\n";
}

struct SequenceCase {
  const char* name;
  std::vector<std::string> rows;
  float wantMax;
  const char* wantLimit;
  std::uint16_t wantCount;
};

// What the first day (slot 1) ends with after the rows.
TEST(ConstituentPass, ReplacementRule) {
  const float kInitial = INITIAL_MAX_INDEXES;
  // The expected values follow from comparing a quotient in double with a maximum stored as float.
  // 1/3 is stored as about 0.33333334, so a second 1/3 is smaller and replaces it; 7/10 is stored
  // as about 0.69999999, so a second 0.7 is larger and does not. In the last case the empty column
  // is skipped, which makes 19970102 the third column and 60 the eighth: 60 / 3 = 20.
  const SequenceCase cases[] = {
      {"one row sets the day", {row("A", "19970102", "30")}, 10.0f, "A", 1},
      {"the smaller quotient wins",
       {row("A", "19970102", "30"), row("C", "19970102", "50")},
       5.0f,
       "C",
       2},
      {"a larger quotient does not replace",
       {row("C", "19970102", "50"), row("A", "19970102", "30")},
       5.0f,
       "C",
       2},
      {"equal quotient stored exactly keeps the first",
       {row("C", "19970102", "2500"), row("D", "19970102", "2500")},
       250.0f,
       "C",
       2},
      {"1/3 rounds up in float: the equal quotient replaces",
       {row("A", "19970102", "1"), row("B", "19970102", "1")},
       0x1.555556p-2f,
       "B",
       2},
      {"7/10 rounds down in float: the equal quotient does not",
       {row("C", "19970102", "7"), row("D", "19970102", "7")},
       0x1.666666p-1f,
       "C",
       2},
      {"10/3 rounds down in float: the equal quotient does not",
       {row("A", "19970102", "10"), row("B", "19970102", "10")},
       0x1.aaaaaap+1f,
       "A",
       2},
      {"a slightly larger quotient below the stored float replaces",
       {row("A", "19970102", "1"), row("B", "19970102", "1.0000000001")},
       0x1.555556p-2f,
       "B",
       2},
      {"exactly the initial maximum does not replace",
       {row("C", "19970102", "9000000000")},
       kInitial,
       "",
       1},
      {"zero replaces, a later zero does not",
       {row("A", "19970102", "0"), row("B", "19970102", "0")},
       0.0f,
       "A",
       2},
      {"negative quantities give negative quotients",
       {row("A", "19970102", "0"), row("B", "19970102", "-3")},
       -1.0f,
       "B",
       2},
      {"NaN never replaces", {row("A", "19970102", "NAN")}, kInitial, "", 1},
      {"zero weight counts but never replaces", {row("Z", "19970102", "1")}, kInitial, "", 1},
      {"the first entry of a name is used",
       {row("A", "19970102", "3"), row("B", "19970102", "3")},
       1.0f,
       "A",
       2},
      {"seven columns count without a quotient", {"A,D,19970102,1,2,3,4\n"}, kInitial, "", 1},
      {"rows of other days, names and dates change nothing",
       {row("A", "19970104", "1"), row("IDX", "19970102", "1"), row("a", "19970102", "1"),
        row("A", "19970101", "1"), "A,D\n", "A\n", ",,\n"},
       kInitial,
       "",
       0},
      {"an empty column shifts the rest", {"A,,19970101,19970102,2,3,4,5,60,90\n"}, 20.0f, "A", 1},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps counts and maxima from carrying over.
    Fixture f;
    f.apply(c.rows);
    const DaySlot& day = f.table.slots[1];
    // The comparison is exact because the rounding itself is under test; hexfloat shows the last
    // bit on a failure.
    EXPECT_EQ(day.maxIndexes, c.wantMax) << std::hexfloat << day.maxIndexes;
    EXPECT_EQ(day.limitName, c.wantLimit);
    EXPECT_EQ(day.matchCount, c.wantCount);
  }
}

TEST(ConstituentPass, OnlyTheLowestSlotOfADateIsUpdated) {
  Fixture f;
  f.apply({row("A", "19970102", "30"), row("A", "19970103", "60")});
  EXPECT_EQ(f.table.slots[1].matchCount, 1);
  EXPECT_EQ(f.table.slots[2].matchCount, 1);
  EXPECT_EQ(f.table.slots[2].maxIndexes, 20.0f);
  // Slot 3 repeats the date of slot 1, so it must keep its starting values.
  EXPECT_EQ(f.table.slots[3].matchCount, 0);
  EXPECT_EQ(f.table.slots[3].maxIndexes, INITIAL_MAX_INDEXES);
  EXPECT_EQ(f.table.slots[3].limitName, "");
}

TEST(ConstituentPass, MatchCountWrapsAtSixteenBits) {
  Fixture f;
  // 65537 is 65536 + 1, so the count passes zero and ends at 1. Three columns are enough to count
  // a row.
  std::vector<std::string> rows(65537, "A,D,19970102\n");
  f.apply(rows);
  EXPECT_EQ(f.table.slots[1].matchCount, 1);
}

// The look-up of the second reading over many days, in no order, most dates on
// one day, some on two or three, among them 0, the largest date and dates that
// differ only in their high bits: each found at its lowest slot, a date of no day
// at none, in at most 16 bytes a day.
TEST(ConstituentPass, SlotLookupFindsTheLowestSlotOfEveryDate) {
  DayTable table;
  table.slots.resize(1);
  std::unordered_map<std::uint32_t, std::size_t> lowest;
  auto addDay = [&](std::uint32_t date) {
    table.slots.emplace_back().date = date;
    // The slot is appended first, so usedSlots() is its own index; try_emplace keeps the earlier,
    // lower slot when a date repeats.
    lowest.try_emplace(date, table.usedSlots());
  };
  std::uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    // Every fifth date is a multiple of 2^20, leaving only its top 12 bits to vary; the others lie
    // from 19970102 to 20120101.
    addDay(i % 5 == 0 ? (x >> 8) << 20 : 19970102u + (x >> 12) % 150000u);
  }
  for (std::uint32_t date : {0u, UINT32_MAX, 19970102u, 0u, UINT32_MAX}) addDay(date);
  const detail::SlotLookup slots(table);
  for (const auto& [date, slot] : lowest) ASSERT_EQ(slots.slot(date), slot) << date;
  std::size_t absent = 0;
  // No day has a date in this range: it ends below 19970102 and contains no multiple of 2^20. The
  // sum stays 0 only if every look-up gives 0.
  for (std::uint32_t date = 19000000u; date < 19100000u; ++date) absent += slots.slot(date);
  EXPECT_EQ(absent, 0u);
  EXPECT_EQ(slots.slot(1u << 19), 0u);
  EXPECT_LE(slots.bucketBytes(), 16 * table.usedSlots());
  EXPECT_EQ(detail::SlotLookup(DayTable{}).slot(0), 0u);  // no slots at all
}

// Slot 0 is never a day: not even a row of its date 0 may change it.
TEST(ConstituentPass, NoDaysChangeNothing) {
  Fixture f;
  f.table.slots.resize(1);
  // A row of date 0 is then not before the start date, so that cannot be why slot 0 stays
  // unchanged.
  f.definition.startDate = 0;
  f.apply({row("A", "19970102", "1"), row("A", "0", "1")});
  EXPECT_EQ(f.table.usedSlots(), 0u);
  EXPECT_EQ(f.table.slots[0].matchCount, 0);
  EXPECT_EQ(f.table.slots[0].limitName, "");
  EXPECT_EQ(f.table.slots[0].maxIndexes, INITIAL_MAX_INDEXES);
}

}  // namespace
}  // namespace kestrum
