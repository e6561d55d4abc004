/*
 * Checks the text of the daily report at two levels. The table of cases passes single slots to
 * detail::appendReportLine and compares the line, which ends in a bare LF. The second test sends a
 * whole DayTable through writeReport and an Output into a MemoryPlatform, where the lines must
 * arrive with CR LF. The output has to be flushed before platform.out is compared.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "memory_platform.h"

namespace kestrum {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct LineCase {
  const char* name;
  DaySlot slot;
  const char* want;
};

DaySlot slot(std::uint32_t date, float value, float percent, float max, std::string_view name,
             std::uint16_t count) {
  DaySlot s;
  s.date = date;
  s.indexValue = value;
  s.percentChange = percent;
  s.maxIndexes = max;
  s.limitName = name;
  s.matchCount = count;
  return s;
}

TEST(ReportLine, ColumnsWidthsAndRenderings) {
  // Widths are minimums: 8, 8, 8, 9, 10 and 5 characters with a space between, so a longer field
  // pushes the rest right and is never cut. The values 987.125 and 0.125 are exact ties in binary
  // and round away from zero, to 987.13 and 0.13. The maximum loses its fraction and prints as
  // unsigned 32-bit: -1.5 becomes -1, which shows as 4294967295, while values below the signed
  // 32-bit range show as 2147483648.
  const LineCase cases[] = {
      {"ordinary day", slot(19970102, 1234.56f, -1.5f, 12345.67f, "ABC", 7),
       "19970102  1234.56    -1.50     12345 ABC            7\n"},
      {"day no constituent lowered", slot(19970103, 987.125f, 0.125f, 900000000.0f, "", 0),
       "19970103   987.13     0.13 900000000                0\n"},
      {"wide date pushes the rest", slot(4294967295u, 0, 0, 1, "A", 1),
       "4294967295     0.00     0.00         1 A              1\n"},
      {"wide value pushes the rest", slot(1, 123456.78f, -0.0f, 0, "A", 65535),
       "       1 123456.78    -0.00         0 A          65535\n"},
      {"infinities and NaNs", slot(1, kInf, -kInf, 1, "A", 0),
       "       1 infinity -infinity         1 A              0\n"},
      {"NaN signs", slot(1, kNaN, -kNaN, 1, "A", 0),
       "       1      nan     -nan         1 A              0\n"},
      {"negative maximum wraps", slot(1, 0, 0, -1.5f, "A", 0),
       "       1     0.00     0.00 4294967295 A              0\n"},
      {"maximum out of range", slot(1, 0, 0, -3000000000.0f, "A", 0),
       "       1     0.00     0.00 2147483648 A              0\n"},
      {"infinite maximum", slot(1, 0, 0, -kInf, "A", 0),
       "       1     0.00     0.00 2147483648 A              0\n"},
      {"ten-character name fills its column", slot(1, 0, 0, 1, "ABCDEFGHIJ", 3),
       "       1     0.00     0.00         1 ABCDEFGHIJ     3\n"},
      {"eleven-character name pushes the count", slot(1, 0, 0, 1, "ABCDEFGHIJK", 3),
       "       1     0.00     0.00         1 ABCDEFGHIJK     3\n"},
      {"the widest fields",
       slot(4294967295u, FLT_MAX, -FLT_MAX, -kInf, "ABCDEFGHIJKLMNOPQRST", 65535),
       "4294967295 340282346638528859811704183484516925440.00 "
       "-340282346638528859811704183484516925440.00 2147483648 ABCDEFGHIJKLMNOPQRST 65535\n"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    detail::appendReportLine(c.slot, line);
    EXPECT_EQ(line, c.want);
  }
}

TEST(WriteReport, OneCrLfLinePerSlotFromSlotOne) {
  testing::MemoryPlatform platform;
  DayTable table;
  // Slot 0 is never reported, so a table holding only that slot counts as empty, and the slots
  // pushed later land at 1 and 2.
  table.slots.resize(1);
  {
    Output out(platform);
    writeReport(out, table);
    out.flush();
  }
  EXPECT_EQ(platform.out, "") << "an empty table writes nothing";

  table.slots.push_back(slot(19970102, 1, 2, 3, "X", 4));
  table.slots.push_back(slot(19970103, 5, 6, 7, "Y", 8));
  Output out(platform);
  writeReport(out, table);
  out.flush();
  EXPECT_EQ(platform.out, testing::crlf("19970102     1.00     2.00         3 X              4\n"
                                        "19970103     5.00     6.00         7 Y              8\n"));
}

}  // namespace
}  // namespace kestrum
