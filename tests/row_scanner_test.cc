#include "row_scanner.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <random>

#include "chunk_scanner.h"
#include "constituent_pass.h"
#include "index_definition.h"
#include "line_rules.h"
#include "reference.h"
#include "scan_kernels.h"
#include "year_file_maker.h"

namespace kestrum {
namespace {

// What the rows of one scan make of each date, applied in order.
std::map<std::uint32_t, DaySlot> foldedByDate(const std::vector<ConstituentRow>& rows) {
  std::map<std::uint32_t, DaySlot> days;
  for (const ConstituentRow& row : rows) applyConstituentRow(row, days[row.date]);
  return days;
}

void expectSameFolds(const std::map<std::uint32_t, DaySlot>& got,
                     const std::map<std::uint32_t, DaySlot>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [date, w] : want) {
    SCOPED_TRACE(date);
    const DaySlot& g = got.at(date);
    EXPECT_EQ(g.matchCount, w.matchCount);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(g.maxIndexes),
              std::bit_cast<std::uint32_t>(w.maxIndexes));
    EXPECT_EQ(g.limitName.data(), w.limitName.data());  // the same entry
  }
}

// A scanner made by make (a RowScanner or a ChunkScanner) on a whole file's bytes
// in one buffer, against the reference line cutter with the row rules applied
// line by line. A disk file's final Ctrl-Z is the block reader's to drop, so the
// bytes are handed over without it.
template <typename MakeScanner>
void checkScannerOn(std::string bytes, const IndexDefinition& definition, const NameTable& names,
                    const MakeScanner& make) {
  bytes.resize(withoutFinalCtrlZ(bytes.data(), bytes.size()));
  ScannedRows want;
  FieldSplitter fields;
  for (const std::string& line : testing::referenceLines(bytes, testing::CtrlZRule::kOrdinary)) {
    const std::string_view text(line.data(), std::min(line.find('\0'), line.size()));
    const NameMatch* match = names.find(fields.firstField(text));
    if (!match) continue;
    if (match->isIndex) detail::takeIndexRow(text, definition, fields, want.days);
    if (match->constituent) {
      if (auto row = readConstituentRow(text, *match->constituent, definition.startDate, fields))
        want.rows.push_back(*row);
    }
  }

  std::vector<char> buffer(bytes.size() + SCAN_PADDING);
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  ScannedRows got;
  make().scan(buffer.data(), bytes.size(), got);

  ASSERT_EQ(got.days.size(), want.days.size());
  for (std::size_t d = 0; d < want.days.size(); ++d) {
    EXPECT_EQ(got.days[d].date, want.days[d].date);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.days[d].percentChange),
              std::bit_cast<std::uint32_t>(want.days[d].percentChange));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.days[d].indexValue),
              std::bit_cast<std::uint32_t>(want.days[d].indexValue));
  }
  // The scanner folds rows that cannot replace into the next kept row of their
  // date: fewer rows, the same outcome for every date.
  EXPECT_LE(got.rows.size(), want.rows.size());
  expectSameFolds(foldedByDate(got.rows), foldedByDate(want.rows));

  // With a bound on what it holds, a scan stops after the line that reaches it,
  // and scans on from there once emptied: the same days, the same folds.
  for (std::size_t most : {1u, 3u, 50u}) {
    SCOPED_TRACE(::testing::Message() << "at most " << most);
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    auto scanner = make();
    ScannedRows all, held;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t scanned = scanner.scan(buffer.data() + at, bytes.size() - at, held, most);
      ASSERT_GT(scanned, 0u);
      at += scanned;
      if (at < bytes.size()) {
        ASSERT_EQ(buffer[at - 1], '\n');
        ASSERT_GE(held.rows.size() + held.days.size(), most);
      }
      all.days.insert(all.days.end(), held.days.begin(), held.days.end());
      all.rows.insert(all.rows.end(), held.rows.begin(), held.rows.end());
      held.clear();
    }
    ASSERT_EQ(all.days.size(), want.days.size());
    for (std::size_t d = 0; d < want.days.size(); ++d)
      EXPECT_EQ(all.days[d].date, want.days[d].date);
    expectSameFolds(foldedByDate(all.rows), foldedByDate(want.rows));
  }
}

// Long runs of one date among the constituents whose column 8 falls through each
// run, so that new minima come late and most rows lie just above the least so
// far: the rows that the scanner counts without dividing, those that take the word
// reading of column 8, equal quotients of two names, and the texts that it leaves
// to the rule.
std::string sameDateRuns(std::mt19937& random, std::size_t rows) {
  const char* names[] = {"A", "B", "C", "D", "X", "LONGCONSTITUENT", "IDX", "Y"};
  const char* odd[] = {"1",         "7",        "123456789", "12345678.5", "1.0", "0.99999999",
                       "1e0",       "1E1",      " 1",        "+1",         "-1",  "-0",
                       "NAN",       "inf",      "-inf",      "0",          "1.5", "0.1",
                       "3.0000001", "99999999", "00000001"};
  auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
  std::string file = "IDX,D,19970102,1,1,1,1\n";
  const std::size_t run = 1 + random() % 300;
  for (std::size_t r = 0; r < rows; ++r) {
    file += pick(names);
    file += ",D,";
    file += std::to_string(19970102 + (r / run) % 3);
    file += ",1,2,3,4,";
    if (random() % 40 == 0) {
      file += pick(odd);
    } else {
      std::string q = std::to_string((run - r % run) * 30 + random() % 40);
      switch (random() % 8) {
        case 0:
          q.insert(0, 8 - std::min<std::size_t>(q.size(), 8), '0');  // leading zeros
          break;
        case 1:
          q += random() % 2 ? ".5" : ".";
          break;
      }
      file += q;
    }
    if (random() % 8 == 0) file += random() % 2 ? ",9" : ",";  // column 8 not the last
    file += random() % 2 ? "\r\n" : "\n";
  }
  return file;
}

// make: the scanner for a definition and its names.
template <typename MakeScanner>
void checkScanner(const MakeScanner& makeFor) {
  const IndexDefinition definition = testing::sampleDefinition();
  const NameTable names(definition);
  auto make = [&] { return makeFor(definition, names); };
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    checkScannerOn(testing::randomYearFile(random, 50 + random() % 400), definition, names, make);
    checkScannerOn(sameDateRuns(random, 50 + random() % 2000), definition, names, make);
    if (::testing::Test::HasFailure()) return;
  }
  // Lines that cannot be rows, fewer than two commas each, in runs that fill
  // whole 64-byte windows, next to rows, a zero byte and the end.
  const std::string row = "A,D,19970102,1,2,3,4,5\n", index = "IDX,D,19970102,0,1,1,1\n";
  const std::string cases[] = {
      std::string(1000, '\n') + index + row,
      index + std::string(200, '\n') + row + std::string(63, '\n'),
      index +
          [] {
            std::string lines;
            for (int i = 0; i < 300; ++i) lines += i % 7 == 0 ? "A,\n" : "A\n";
            return lines;
          }() +
          row,
      index + std::string(100, '\n') + std::string("A,D,19970102\0,1,2,3,4,5\n", 25) +
          std::string(100, '\n') + row,
      index + std::string(30, '\n') + std::string("\0", 1) + std::string(30, '\n') + row,
      // A zero byte ends the line's text, not the line: D,x,19970102,... is no row.
      index + std::string(60, '\n') + std::string("A\0,D,x,19970102,1,2,3,4,5\n", 26) + row,
      index + std::string(64, '\n') + "A,D,19970102,1,2,3,4,6",  // the last line without LF
      index + std::string(127, '\n') + "A,D",
      // Rows whose start, first comma and LF fall at every place of the 64 bytes
      // that the scanner looks at, after a line of each length: short and long
      // names, a first field after a comma, other securities, and lines of 126
      // and 127 characters, the second one cut into pieces.
      index +
          [] {
            std::string lines;
            for (int n = 0; n < 140; ++n) {
              const std::string x = std::to_string(n + 1);
              lines += std::string(static_cast<std::size_t>(n), 'y') + "\n";
              lines += "A,D,19970102,1,2,3,4," + x + "\n";
              lines += "LONGCONSTITUENT,D,19970102,1,2,3,4," + x + "\r\n";
              lines += ",C,D,19970102,1,2,3,4," + x + "\n";
              lines += "ZZ,D,19970102,1,2,3,4,5\n";
              lines += "X,D,19970102,1,2,3,4," + std::string(n % 2 ? 104 : 105, '7') + "\n";
              // and ending in CR LF: 126 to 128 characters once the CR is dropped
              lines += "X,D,19970102,1,2,3,4," + std::string(104 + n % 3, '7') + "\r\n";
              // 63 to 69 characters, about the 64 of one word of commas: column 8
              // last, or after a comma at 61 to 66 (on a date of its own, which
              // only these rows limit), or after an empty field
              lines += "X,D,19970102,1,2,3,4," + std::string(41 + n % 4, '7') + "\n";
              lines += "X,D,1997010" + std::to_string(3 + n % 6) + ",1,2,3," +
                       std::string(42 + n % 6, '7') + ",9\n";
              lines += "X,D,19970102,1,,3,4," + std::string(42 + n % 4, '7') + ",5\n";
            }
            return lines;
          }(),
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::escaped(bytes.substr(bytes.size() - 30)));
    checkScannerOn(bytes, definition, names, make);
  }
}

// Each kernel by each walk from line to line, in this file's instructions.
template <typename Kernel, typename Walk>
void checkRowScanner() {
  checkScanner([](const IndexDefinition& definition, const NameTable& names) {
    return RowScanner<Kernel, Walk>(definition, names);
  });
}

TEST(RowScanner, ScalarAgreesWithTheLineReader) {
  checkRowScanner<ScalarKernel, OneLineWalk>();
  checkRowScanner<ScalarKernel, TwoLineWalk>();
}
TEST(RowScanner, NativeAgreesWithTheLineReader) {
  checkRowScanner<NativeKernel, OneLineWalk>();
  checkRowScanner<NativeKernel, TwoLineWalk>();
}

// Every compiled copy of the loop that this processor runs, as the reading
// calls it: by each walk the copy has, held, and as the lines choose it.
TEST(RowScanner, EveryCopyAgreesWithTheLineReader) {
  for (const ScanCopy* copy : runnableScanCopies()) {
    for (LineWalk walk : {LineWalk::kOneLine, LineWalk::kTwoLines}) {
      for (bool byTheLines : {false, true}) {
        if (!copy->twoLines && (walk == LineWalk::kTwoLines || byTheLines)) continue;
        SCOPED_TRACE(::testing::Message()
                     << copy->name << ", by two lines " << (walk == LineWalk::kTwoLines)
                     << ", chosen by the lines " << byTheLines);
        checkScanner([&](const IndexDefinition& definition, const NameTable& names) {
          return ChunkScanner({definition, names}, walk, *copy, byTheLines);
        });
      }
    }
  }
}

// The walk that a scan leaves for the next one, in a copy that has both: by two
// lines while fewer than one line in TWO_LINE_WALK_BYTES is heavy.
TEST(RowScanner, WalksByTwoLinesWhereFewLinesAreHeavy) {
  const ScanCopy* copy = runnableScanCopies().back();
  if (!copy->twoLines) GTEST_SKIP() << "no copy of the loop here walks by two lines";
  const IndexDefinition definition = testing::sampleDefinition();
  const NameTable names(definition);
  // Lines of 48 bytes of another security, and one line in every that is heavy:
  // a constituent's row, a line of 83 bytes, or 48 LFs.
  const std::string other = "ZZ,D,19970102,1,2,3,4,5555555555555555555555555\n";
  const std::string row = "A,D,19970102,1,2,3,4,55555555555555555555555555\n";
  const std::string longLine = "ZZ,D,19970102,1,2,3,4," + std::string(60, '5') + "\n";
  const std::string bare(48, '\n');
  const struct {
    const std::string& heavy;
    int every;
    LineWalk want;
  } cases[] = {
      {row, 1, LineWalk::kOneLine},       {row, 3, LineWalk::kTwoLines},
      {row, 50, LineWalk::kTwoLines},     {longLine, 1, LineWalk::kOneLine},
      {longLine, 4, LineWalk::kTwoLines}, {bare, 1, LineWalk::kOneLine},
      {bare, 4, LineWalk::kTwoLines},
  };
  for (const auto& c : cases) {
    for (LineWalk first : {LineWalk::kOneLine, LineWalk::kTwoLines}) {
      SCOPED_TRACE(::testing::Message()
                   << testing::escaped(c.heavy.substr(0, 4)) << " every " << c.every << " lines");
      std::string bytes = "IDX,D,19970102,1,1,1,1\n";
      for (int i = 0; i < 1000; ++i) bytes += i % c.every == 0 ? c.heavy : other;
      std::vector<char> buffer(bytes.size() + SCAN_PADDING);
      std::memcpy(buffer.data(), bytes.data(), bytes.size());
      ChunkScanner scanner({definition, names}, first, *copy);
      ScannedRows out;
      EXPECT_EQ(scanner.scan(buffer.data(), bytes.size(), out), bytes.size());
      EXPECT_EQ(scanner.nextWalk(), c.want);
      // A scan that takes nothing tells nothing.
      EXPECT_EQ(scanner.scan(buffer.data(), bytes.size(), out, 0), 0u);
      EXPECT_EQ(scanner.nextWalk(), c.want);
    }
  }
}

}  // namespace
}  // namespace kestrum
