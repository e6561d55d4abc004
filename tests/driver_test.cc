/*
 * Runs the two entry points, runKestrum and runKestrumChart, on an in-memory platform and checks
 * the exit status, the exact output, the order in which files are opened and how often the date is
 * read. Tests take a platform from sample(), change its files or settings, run once and then
 * inspect what the platform recorded, so each run gets a platform of its own. The report and its
 * error messages go to standard output with CRLF line ends; the chart puts its document on
 * standard output and its messages on standard error, both with LF.
 */
#include "driver.h"

#include <gtest/gtest.h>

#include "memory_platform.h"
#include "xml_document.h"

namespace kestrum {
namespace {

using testing::crlf;
using testing::MemoryPlatform;

// The numbers after A and B divide their last prices: the first day gives A 37036.01 / 3 =
// 12345.34 and B 123456.7 / 10 = 12345.67. The smaller one, A's, is reported, cut to 12345.
constexpr char kIndex[] = "IDX,2,19970101\nA,3\nB,10\n";
constexpr char k1997[] =
    "IDX,D,19970102,0,98.5,100,1234.56,0\r\n"
    "A,D,19970102,1,2,3,4,37036.01,0\r\n"
    "B,D,19970102,1,2,3,4,123456.7,0\r\n"
    "IDX,D,19970103,0,100.125,100,987.125,0\r\n";
// 98.5 against 100 gives -1.50. The second day holds two exact ties, 987.125 and 0.125, which must
// print rounded away from zero. It has no rows for A or B, so 900000000, a blank name and 0 stand
// in the last columns.
constexpr char kReport[] =
    "19970102  1234.56    -1.50     12345 A              2\n"
    "19970103   987.13     0.13 900000000                0\n";

// A platform in the year 1998 with the index above, 1997.PRN and an empty 1998.PRN.
MemoryPlatform sample() {
  MemoryPlatform p;
  p.year = 1998;
  p.files["INDEX.CSV"].bytes = kIndex;
  p.files["1997.PRN"].bytes = k1997;
  // Naming the key is enough to create the file: it must exist even without rows, or the run
  // fails.
  p.files["1998.PRN"];
  return p;
}

// On one processor the year files are read in turn; on several, in ranges on
// threads of their own.
TEST(Driver, CompleteRunWritesTheReport) {
  for (unsigned processors : {1u, 3u}) {
    SCOPED_TRACE(::testing::Message() << processors << " processors");
    MemoryPlatform p = sample();
    p.processors = processors;
    EXPECT_EQ(runKestrum(p, {}), 0);
    EXPECT_EQ(p.out, crlf(kReport));
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.opened, (std::vector<std::string>{"INDEX.CSV", "1997.PRN", "1998.PRN"}))
        << "each year file is read once";
    EXPECT_EQ(p.yearReads, 1);
    EXPECT_EQ(p.log.mostOpen, 1);
    EXPECT_EQ(p.log.open, 0);
    EXPECT_FALSE(p.log.readAfterEnd);
  }
}

// The default name is erased, so a run that ignored its argument would fail to open its index.
TEST(Driver, ArgumentNamesTheIndexFile) {
  MemoryPlatform p = sample();
  p.files["my index.csv"] = p.files["INDEX.CSV"];
  p.files.erase("INDEX.CSV");
  EXPECT_EQ(runKestrum(p, {"my index.csv"}), 0);
  EXPECT_EQ(p.out, crlf(kReport));
}

// A null want stands for the message built from the long name at run time. opened lists attempts
// in order, the failed one included.
struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;
  void (*prepare)(MemoryPlatform&);
  const char* want;
  std::vector<std::string> opened;
};

TEST(Driver, EveryFailureEndsWithOneMessageAndStatusOne) {
  const std::string longName(300, 'n');
  // When 1998.PRN is missing, 1997.PRN has already been read, yet the message is the whole
  // expected output: no report line may come before a failure.
  const FailureCase cases[] = {
      {"two arguments are a usage request",
       {"INDEX.CSV", "x"},
       [](MemoryPlatform&) {},
       "\nCalculates theoretical maximum number of traded indexes\n\n"
       "   Usage KESTRUM.EXE <input file, default is INDEX.CSV>\n\n",
       {}},
      {"missing default file",
       {},
       [](MemoryPlatform& p) { p.files.erase("INDEX.CSV"); },
       "Error: cannot open file INDEX.CSV\n",
       {"INDEX.CSV"}},
      {"missing named file",
       {"no such.csv"},
       [](MemoryPlatform&) {},
       "Error: cannot open file no such.csv\n",
       {"no such.csv"}},
      {"empty argument", {""}, [](MemoryPlatform&) {}, "Error: cannot open file \n", {""}},
      {"a long argument is quoted whole", {longName}, [](MemoryPlatform&) {}, nullptr, {longName}},
      {"no constituents",
       {},
       [](MemoryPlatform& p) { p.files["INDEX.CSV"].bytes = "IDX,0,19970101\n"; },
       "Error: cannot allocate enough memory\n",
       {"INDEX.CSV"}},
      {"start year after the current year",
       {},
       [](MemoryPlatform& p) { p.files["INDEX.CSV"].bytes = "IDX,1,19990101\nA,1\n"; },
       "Error: cannot allocate enough memory\n",
       {"INDEX.CSV"}},
      {"missing first year file",
       {},
       [](MemoryPlatform& p) { p.files.erase("1997.PRN"); },
       "Error: cannot open file 1997.PRN\n",
       {"INDEX.CSV", "1997.PRN"}},
      {"missing current year file",
       {},
       [](MemoryPlatform& p) { p.files.erase("1998.PRN"); },
       "Error: cannot open file 1998.PRN\n",
       {"INDEX.CSV", "1997.PRN", "1998.PRN"}},
      {"read error in a year file",
       {},
       [](MemoryPlatform& p) { p.files["1997.PRN"].failAfter = 40; },
       "Error: cannot read file 1997.PRN\n",
       {"INDEX.CSV", "1997.PRN"}},
      {"read error in the index file",
       {},
       [](MemoryPlatform& p) { p.files["INDEX.CSV"].failAfter = 3; },
       "Error: cannot read file INDEX.CSV\n",
       {"INDEX.CSV"}},
      {"no local date",
       {},
       [](MemoryPlatform& p) { p.year.reset(); },
       "Error: cannot read the local date\n",
       {"INDEX.CSV"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform p = sample();
    c.prepare(p);
    EXPECT_EQ(runKestrum(p, c.arguments), 1);
    const std::string want = c.want ? c.want : "Error: cannot open file " + longName + "\n";
    EXPECT_EQ(p.out, crlf(want));
    EXPECT_EQ(p.opened, c.opened);
    EXPECT_EQ(p.err, "");

    // The chart reads the same files and fails the same way, on standard error.
    MemoryPlatform chart = sample();
    c.prepare(chart);
    EXPECT_EQ(runKestrumChart(chart, c.arguments), 1);
    EXPECT_EQ(chart.out, "") << "a failed run writes no byte of a picture";
    // The table holds the report's usage text, so the chart's own is chosen here by the argument
    // count; the other messages are shared.
    EXPECT_EQ(chart.err, c.arguments.size() >= 2 ? std::string(CHART_USAGE_TEXT) : want);
    EXPECT_EQ(chart.opened, c.opened);
  }
}

// The local date is read once, right after the index file is opened: not for a
// usage request, nor when the index file cannot be opened.
TEST(Driver, YearIsReadOnceAfterTheIndexFileIsOpened) {
  const struct {
    std::vector<std::string> arguments;
    int yearReads;
  } cases[] = {{{"a", "b"}, 0}, {{"nothing"}, 0}, {{"INDEX.CSV"}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    MemoryPlatform p = sample();
    runKestrum(p, c.arguments);
    EXPECT_EQ(p.yearReads, c.yearReads);
  }
}

// A row for A without any index row makes no day to report, which is a success and not an error.
TEST(Driver, NoIndexRowsWritesNothing) {
  MemoryPlatform p = sample();
  p.files["1997.PRN"].bytes = "A,D,19970102,1,2,3,4,5\n";
  EXPECT_EQ(runKestrum(p, {}), 0);
  EXPECT_EQ(p.out, "");
}

TEST(ChartDriver, CompleteRunWritesOneDocument) {
  MemoryPlatform p = sample();
  EXPECT_EQ(runKestrumChart(p, {}), 0);
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.opened, (std::vector<std::string>{"INDEX.CSV", "1997.PRN", "1998.PRN"}));
  EXPECT_EQ(p.out.find('\r'), std::string::npos) << "line ends stay LF";
  // The checks above still count without an XML reader; only those on the document's structure are
  // skipped.
  if (!testing::xmlReaderAvailable()) GTEST_SKIP() << "no XML library for this target";
  std::string error;
  const std::optional<testing::XmlElement> svg = testing::readXml(p.out, error);
  ASSERT_TRUE(svg.has_value()) << error;
  EXPECT_EQ(svg->name, "svg");
  // This has to stop the test, since the next check reads the first child.
  ASSERT_FALSE(svg->children.empty());
  EXPECT_EQ(svg->children[0].text,
            "IDX: theoretical maximum number of traded indexes, 2 days, 19970102 to 19970103");
}

// Room for 100 bytes makes the write fail part way, with a message; a closed reader gives the same
// status in silence.
TEST(ChartDriver, FailedWriteEndsWithStatusOne) {
  MemoryPlatform full = sample();
  full.outputRoom = 100;
  EXPECT_EQ(runKestrumChart(full, {}), 1);
  EXPECT_EQ(full.err, "kestrum-chart: cannot write standard output: No space left on device\n");

  MemoryPlatform closed = sample();
  closed.outputRoom = 0;
  closed.failureStatus = WriteStatus::kClosed;
  EXPECT_EQ(runKestrumChart(closed, {}), 1);
  EXPECT_EQ(closed.err, "") << "a reader that left early gets no message";
}

}  // namespace
}  // namespace kestrum
