#include "driver.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "xml_reader.h"

namespace kestrum {
namespace {

using testing::crlf;
using testing::FakePlatform;

constexpr char kIndex[] = "IDX,2,19970101\nA,3\nB,10\n";
constexpr char k1997[] =
    "IDX,D,19970102,0,98.5,100,1234.56,0\r\n"
    "A,D,19970102,1,2,3,4,37036.01,0\r\n"
    "B,D,19970102,1,2,3,4,123456.7,0\r\n"
    "IDX,D,19970103,0,100.125,100,987.125,0\r\n";
constexpr char kReport[] =
    "19970102  1234.56    -1.50     12345 A              2\n"
    "19970103   987.13     0.13 900000000                0\n";

// A platform in the year 1998 with the index above, 1997.PRN and an empty 1998.PRN.
FakePlatform sample() {
  FakePlatform p;
  p.year = 1998;
  p.files["INDEX.CSV"].bytes = kIndex;
  p.files["1997.PRN"].bytes = k1997;
  p.files["1998.PRN"];
  return p;
}

TEST(Driver, CompleteRunWritesTheReport) {
  FakePlatform p = sample();
  EXPECT_EQ(runKestrum(p, {}), 0);
  EXPECT_EQ(p.out, crlf(kReport));
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.opened, (std::vector<std::string>{"INDEX.CSV", "1997.PRN", "1998.PRN"}))
      << "each year file is read once";
  EXPECT_EQ(p.yearReads, 1);
}

TEST(Driver, ArgumentNamesTheIndexFile) {
  FakePlatform p = sample();
  p.files["my index.csv"] = p.files["INDEX.CSV"];
  p.files.erase("INDEX.CSV");
  EXPECT_EQ(runKestrum(p, {"my index.csv"}), 0);
  EXPECT_EQ(p.out, crlf(kReport));
}

struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;
  void (*prepare)(FakePlatform&);
  const char* want;
  std::vector<std::string> opened;
};

TEST(Driver, EveryFailureEndsWithOneMessageAndStatusOne) {
  const std::string longName(300, 'n');
  const FailureCase cases[] = {
      {"two arguments are a usage request",
       {"INDEX.CSV", "x"},
       [](FakePlatform&) {},
       "\nCalculates theoretical maximum number of traded indexes\n\n"
       "   Usage KESTRUM.EXE <input file, default is INDEX.CSV>\n\n",
       {}},
      {"missing default file",
       {},
       [](FakePlatform& p) { p.files.erase("INDEX.CSV"); },
       "Error: cannot open file INDEX.CSV\n",
       {"INDEX.CSV"}},
      {"missing named file",
       {"no such.csv"},
       [](FakePlatform&) {},
       "Error: cannot open file no such.csv\n",
       {"no such.csv"}},
      {"empty argument", {""}, [](FakePlatform&) {}, "Error: cannot open file \n", {""}},
      {"a long argument is quoted whole", {longName}, [](FakePlatform&) {}, nullptr, {longName}},
      {"no constituents",
       {},
       [](FakePlatform& p) { p.files["INDEX.CSV"].bytes = "IDX,0,19970101\n"; },
       "Error: cannot allocate enough memory\n",
       {"INDEX.CSV"}},
      {"start year after the current year",
       {},
       [](FakePlatform& p) { p.files["INDEX.CSV"].bytes = "IDX,1,19990101\nA,1\n"; },
       "Error: cannot allocate enough memory\n",
       {"INDEX.CSV"}},
      {"missing first year file",
       {},
       [](FakePlatform& p) { p.files.erase("1997.PRN"); },
       "Error: cannot open file 1997.PRN\n",
       {"INDEX.CSV", "1997.PRN"}},
      {"missing current year file",
       {},
       [](FakePlatform& p) { p.files.erase("1998.PRN"); },
       "Error: cannot open file 1998.PRN\n",
       {"INDEX.CSV", "1997.PRN", "1998.PRN"}},
      {"read error in a year file",
       {},
       [](FakePlatform& p) { p.files["1997.PRN"].failAfter = 40; },
       "Error: cannot read file 1997.PRN\n",
       {"INDEX.CSV", "1997.PRN"}},
      {"read error in the index file",
       {},
       [](FakePlatform& p) { p.files["INDEX.CSV"].failAfter = 3; },
       "Error: cannot read file INDEX.CSV\n",
       {"INDEX.CSV"}},
      {"no local date",
       {},
       [](FakePlatform& p) { p.year.reset(); },
       "Error: cannot read the local date\n",
       {"INDEX.CSV"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p = sample();
    c.prepare(p);
    EXPECT_EQ(runKestrum(p, c.arguments), 1);
    const std::string want = c.want ? c.want : "Error: cannot open file " + longName + "\n";
    EXPECT_EQ(p.out, crlf(want));
    EXPECT_EQ(p.opened, c.opened);
    EXPECT_EQ(p.err, "");

    // The chart reads the same files and fails the same way, on standard error.
    FakePlatform chart = sample();
    c.prepare(chart);
    EXPECT_EQ(runKestrumChart(chart, c.arguments), 1);
    EXPECT_EQ(chart.out, "") << "a failed run writes no byte of a picture";
    EXPECT_EQ(chart.err, c.arguments.size() >= 2 ? std::string(CHART_USAGE_TEXT) : want);
    EXPECT_EQ(chart.opened, c.opened);
  }
}

TEST(Driver, YearIsReadOnceAfterTheIndexFileIsOpened) {
  FakePlatform usage = sample();
  runKestrum(usage, {"a", "b"});
  EXPECT_EQ(usage.yearReads, 0);
  FakePlatform missing = sample();
  runKestrum(missing, {"nothing"});
  EXPECT_EQ(missing.yearReads, 0);
}

TEST(Driver, NoIndexRowsWritesNothing) {
  FakePlatform p = sample();
  p.files["1997.PRN"].bytes = "A,D,19970102,1,2,3,4,5\n";
  EXPECT_EQ(runKestrum(p, {}), 0);
  EXPECT_EQ(p.out, "");
}

// 200 days: about 11 KB of report.
FakePlatform manyDays() {
  FakePlatform p = sample();
  std::string rows;
  for (int i = 0; i < 200; ++i) rows += "IDX,D,19970102,0,1,1,1\n";
  p.files["1997.PRN"].bytes = rows;
  return p;
}

TEST(Output, BlocksToAFileLinesToAConsole) {
  FakePlatform file = manyDays();
  EXPECT_EQ(runKestrum(file, {}), 0);
  ASSERT_EQ(file.writes.size(), (file.out.size() + 4095) / 4096);
  for (std::size_t i = 0; i + 1 < file.writes.size(); ++i) EXPECT_EQ(file.writes[i], 4096u);

  FakePlatform console = manyDays();
  console.console = true;
  EXPECT_EQ(runKestrum(console, {}), 0);
  EXPECT_EQ(console.out, file.out);
  EXPECT_EQ(console.writes, std::vector<std::size_t>(200, 55)) << "one write per CR LF line";
}

TEST(Output, FailedWriteEndsWithStatusOne) {
  FakePlatform full = manyDays();
  full.outputRoom = 5000;
  EXPECT_EQ(runKestrum(full, {}), 1);
  EXPECT_EQ(full.writes.size(), 2u) << "nothing more is tried after the failure";
  EXPECT_EQ(full.err, "kestrum: cannot write standard output: No space left on device\n");

  FakePlatform closed = manyDays();
  closed.outputRoom = 0;
  closed.failureStatus = WriteStatus::kClosed;
  EXPECT_EQ(runKestrum(closed, {}), 1);
  EXPECT_EQ(closed.writes.size(), 1u);
  EXPECT_EQ(closed.err, "") << "a reader that left early gets no message";
}

TEST(ChartDriver, CompleteRunWritesOneDocument) {
  FakePlatform p = sample();
  EXPECT_EQ(runKestrumChart(p, {}), 0);
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.opened, (std::vector<std::string>{"INDEX.CSV", "1997.PRN", "1998.PRN"}));
  EXPECT_EQ(p.out.find('\r'), std::string::npos) << "line ends stay LF";
  std::string error;
  const std::optional<testing::XmlElement> svg = testing::readXml(p.out, error);
  ASSERT_TRUE(svg.has_value()) << error;
  EXPECT_EQ(svg->name, "svg");
  ASSERT_FALSE(svg->children.empty());
  EXPECT_EQ(svg->children[0].text,
            "IDX: theoretical maximum number of traded indexes, 2 days, 19970102 to 19970103");
}

TEST(ChartDriver, FailedWriteEndsWithStatusOne) {
  FakePlatform full = sample();
  full.outputRoom = 100;
  EXPECT_EQ(runKestrumChart(full, {}), 1);
  EXPECT_EQ(full.err, "kestrum-chart: cannot write standard output: No space left on device\n");

  FakePlatform closed = sample();
  closed.outputRoom = 0;
  closed.failureStatus = WriteStatus::kClosed;
  EXPECT_EQ(runKestrumChart(closed, {}), 1);
  EXPECT_EQ(closed.err, "") << "a reader that left early gets no message";
}

}  // namespace
}  // namespace kestrum
