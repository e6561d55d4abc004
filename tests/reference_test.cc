// The plain passes, which the single reading is held against: the walk over the
// year files and the index and constituent passes on it.
#include "reference.h"

#include <gtest/gtest.h>

#include <random>

#include "memory_platform.h"
#include "year_file_maker.h"

namespace kestrum::testing {
namespace {

TEST(IndexPass, WalksTheYearsInOrderAndKeepsRowOrder) {
  MemoryPlatform platform;
  platform.files["1997.PRN"].bytes =
      "X,D,19970320,1,2,3,4,5\n"
      "IDX,D,19970314,0,1,1,1\n"
      "IDX,D,19980105,0,1,1,1\n"  // dated in the next year, taken in its place
      "IDX,D,19970315,0,1,1,1\n";
  platform.files["1998.PRN"].bytes = "IDX,D,19970316,0,1,1,1\nIDX,D,19970316,0,1,1,1\n";
  IndexDefinition definition;
  definition.indexName = "IDX";
  // The bound is inclusive: the row of 19970315 is kept and that of 19970314 dropped. The X row is
  // dated later than both, so only its name keeps it out.
  definition.startDate = 19970315;
  DayTable table;
  const YearRange range{1997, 1998};
  ASSERT_TRUE(allocateDayTable(range, table));
  LineBuffer line;
  WalkResult result = runIndexPass(platform, definition, range, line, table);
  EXPECT_EQ(result.status, WalkResult::kOk);
  EXPECT_EQ(platform.opened, (std::vector<std::string>{"1997.PRN", "1998.PRN"}));
  std::vector<std::uint32_t> dates;
  // Days fill the slots from 1 up to and including usedSlots(), so slot 0 is left out here.
  for (std::size_t s = 1; s <= table.usedSlots(); ++s) dates.push_back(table.slots[s].date);
  // The order is that of reading, not of dates: 19980105 comes first because its row does, and the
  // two rows of 19970316 take a slot each.
  EXPECT_EQ(dates, (std::vector<std::uint32_t>{19980105, 19970315, 19970316, 19970316}));
}

TEST(IndexPass, MoreDaysThanTheFirstSizeAreAllKept) {
  MemoryPlatform platform;
  std::string rows;
  // Every row has the same date, so the count comes to 70000 only if a repeated date gets a new
  // slot each time.
  for (int i = 0; i < 70000; ++i) rows += "IDX,D,19970101,0,1,1,1\n";
  platform.files["1997.PRN"].bytes = rows;
  IndexDefinition definition;
  definition.indexName = "IDX";
  DayTable table;
  ASSERT_TRUE(allocateDayTable({1997, 1997}, table));
  LineBuffer line;
  EXPECT_EQ(runIndexPass(platform, definition, {1997, 1997}, line, table).status, WalkResult::kOk);
  EXPECT_EQ(table.usedSlots(), 70000u);
}

TEST(YearFileWalk, StopsAtTheFirstFileThatCannotBeOpenedOrRead) {
  MemoryPlatform platform;
  platform.files["1997.PRN"].bytes = "A\n";
  LineBuffer line;
  int rows = 0;
  // 1999.PRN is absent too, so the name reported shows that the walk ended at 1998; the one row
  // counted is the "A" of 1997.
  WalkResult missing =
      walkYearFiles(platform, {1997, 1999}, line, [&](const LineBuffer&) { ++rows; });
  EXPECT_EQ(missing.status, WalkResult::kCannotOpen);
  EXPECT_EQ(missing.fileName, "1998.PRN");
  EXPECT_EQ(rows, 1);

  // Now the file opens but fails before its 4 bytes are through. Had the walk gone on, it would
  // have ended with kCannotOpen for 1999.PRN instead.
  platform.files["1998.PRN"] = {.bytes = "B\nC\n", .chunk = 1, .failAfter = 2};
  WalkResult broken = walkYearFiles(platform, {1997, 1999}, line, [](const LineBuffer&) {});
  EXPECT_EQ(broken.status, WalkResult::kCannotRead);
  EXPECT_EQ(broken.fileName, "1998.PRN");
}

TEST(ConstituentPass, AYearFileGoneInTheSecondReadingEndsIt) {
  std::mt19937 random(3);
  MemoryPlatform platform;
  platform.files["1997.PRN"].bytes = randomYearFile(random, 200 + random() % 2000);
  // The index pass uses up this single open, so the constituent pass gets through 1997 and fails
  // on 1998.
  platform.files["1998.PRN"] = {.bytes = randomYearFile(random, 200 + random() % 2000),
                                .opensLeft = 1};
  const IndexDefinition definition = sampleDefinition();
  const YearRange range{1997, 1998};
  DayTable table;
  ASSERT_TRUE(allocateDayTable(range, table));
  LineBuffer line;
  // Asserted, since the second pass works on the table that this one fills.
  ASSERT_EQ(runIndexPass(platform, definition, range, line, table).status, WalkResult::kOk);
  const NameTable names(definition);
  WalkResult r = runConstituentPass(platform, definition, names, range, line, table);
  EXPECT_EQ(r.status, WalkResult::kCannotOpen);
  EXPECT_EQ(r.fileName, "1998.PRN");
}

}  // namespace
}  // namespace kestrum::testing
